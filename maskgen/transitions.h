// SPDX-License-Identifier: MIT
// transitions.h - the frames of a mask data file for the compositor, made
// from a named transition.
//
// A mask data file is a sequence of frames of 32000 bytes, one bit per pixel
// of a 640 x 400 frame, rows top to bottom, each row left to right, the most
// significant bit first; 1 takes the pixel from the layer, 0 from the
// background.
//
// Every transition gives each pixel a place in an order: a number below the
// transition's span.  Frame k of n shows the layer at the pixels whose number
// is below span * k / (n - 1), so frame 0 is all background, frame n - 1 all
// layer, and every frame shows the layer wherever the one before it did.
#ifndef TRANSITIONS_H
#define TRANSITIONS_H

#include <cstdint>

enum : int32_t {
    MASK_WIDTH = 640,
    MASK_HEIGHT = 400,
    MASK_PIXELS = MASK_WIDTH * MASK_HEIGHT,
    MASK_ROW_BYTES = MASK_WIDTH / 8,
    MASK_FRAME_BYTES = MASK_PIXELS / 8,    // 32000
    // The compositor numbers its pictures with at most three hexadecimal
    // digits and keeps one number for the frame it begins when the mask data
    // ends: it writes at most 4095 frames.
    MASK_MAX_FRAMES = 4095,
};

struct transition {
    const char *name;
    const char *description;
};

// The transitions, in the order of the help text; TRANSITION_COUNT of them.
extern const transition TRANSITIONS[];
extern const int TRANSITION_COUNT;

// Index of the transition called `name` in TRANSITIONS, or -1.
int find_transition(const char *name);

struct transition_settings {
    int32_t size = 40;     // slat width (blinds), square side (checkerboard)
    uint64_t seed = 1;     // the random dissolve's order
};

// The place of every pixel (MASK_PIXELS numbers, row by row) in the order of
// transition `index`; returns the span (every number lies below it).
uint32_t transition_order(int index, const transition_settings &settings,
                          uint32_t *order);

// Frame `k` of `frames` (2 or more) of an order with its span: the
// MASK_FRAME_BYTES bytes of the frame.
void mask_frame(const uint32_t *order, uint32_t span, int32_t k,
                int32_t frames, uint8_t *frame);

#endif
