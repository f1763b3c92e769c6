// SPDX-License-Identifier: MIT
// choose_pixels.h - a frame's pixels chosen between the layer and the
// background by the bits of its mask.
#ifndef CHOOSE_PIXELS_H
#define CHOOSE_PIXELS_H

#include <cstddef>
#include <cstdint>

// Every pixel (3 bytes) from `layer` where its mask bit is 1, else from
// `back`, into `out`: 8 pixels a mask byte, the most significant bit the
// first pixel.
void choose_pixels(const uint8_t *mask, size_t mask_bytes, const uint8_t *back,
                   const uint8_t *layer, uint8_t *out);

#endif
