// SPDX-License-Identifier: MIT
// colour_reduction.h - pictures of more colours than a MAG picture is to
// hold brought down to 16 or 256 colours, the palette on the colour grid of
// the machine that shows it.  The reduction itself is libimagequant's where
// png2mag is built with it; without it reduce_colours says so.
#ifndef COLOUR_REDUCTION_H
#define COLOUR_REDUCTION_H

#include <cstddef>
#include <cstdint>

// The machine a palette is for, by the bits a channel it shows.
enum colour_machine {
    MACHINE_PC98,     // 4 bits a channel (4096 colours)
    MACHINE_X68000,   // 5 bits a channel
    MACHINE_ANY,      // 8 bits a channel: the MAG palette's own
};

// The bits a channel of `machine`: 4, 5 or 8.
int machine_channel_bits(colour_machine machine);

// The 8-bit value of the channel level nearest to `value` on a grid of
// `bits` bits a channel: the level's bits repeated down into the low bits
// (4 bits: level * 17, 0xF0..0xFF -> 0xFF; 5 bits: level << 3 | level >> 2),
// so that a reader taking the stored byte as it is and one taking its top
// bits see the same colour.
uint8_t posterized_channel(uint8_t value, int bits);

// True when every channel of the `colours` palette entries (red, green,
// blue) is on the grid of `machine`.
bool palette_on_grid(const uint8_t *palette, int colours, colour_machine machine);

// The mean of the squared differences between each channel (red, green,
// blue) of the `count` pixels `rgba` and of their palette colours
// `palette`[`indexes`[i]], in 8-bit values.
double mean_square_error(const uint8_t *rgba, size_t count, const uint8_t *palette,
                         const uint8_t *indexes);

// What a reduction is asked to do.
struct colour_reduction {
    int colours = 0;                       // 16 or 256; 0: no reduction
    colour_machine machine = MACHINE_PC98;
    bool dither = false;                   // remapped with error diffusion
};

// How near the reduced picture came to the picture.
struct reduction_quality {
    int quality = 0;                       // 0 (worst) to 100 (exact)
    double mean_square_error = 0;          // as mean_square_error gives it
};

enum reduction_status {
    REDUCED,
    REDUCTION_NO_MEMORY,
    REDUCTION_FAILED,                      // the quantizer refused the picture
    REDUCTION_MISSING,                     // built without colour reduction
};

// True when this build holds colour reduction.
bool colour_reduction_available();

// Reduces the opaque picture of `width` x `height` pixels (red, green, blue,
// alpha; row after row) to at most reduction.colours colours: their palette
// in `palette` (red, green, blue, at most 256 entries; entries behind the
// last are 00 00 00), their number in *colours, one index a pixel in
// `indexes`, and how near it came in *quality.
reduction_status reduce_colours(const uint8_t *rgba, int32_t width, int32_t height,
                                const colour_reduction &reduction, uint8_t *palette,
                                int *colours, uint8_t *indexes, reduction_quality *quality);

#endif
