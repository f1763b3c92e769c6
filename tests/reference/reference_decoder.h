// SPDX-License-Identifier: MIT
// reference_decoder.h - a second, deliberately plain MAG decoder for the
// tests.  It shares no code with the library's reader: the whole file is held
// in memory, every area is taken from the offset stored in the MAG header,
// the flags of the whole picture are kept line by line, and the whole picture
// is decoded into a grid of palette indexes before the raw image file is
// built from it.  It is meant to be right for well-formed files only and
// refuses everything else, saying why.
#ifndef REFERENCE_DECODER_H
#define REFERENCE_DECODER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct reference_picture {
    size_t header_at = 0;    // file position of the header start byte 0x00
    int screen_mode = 0;     // the header's screen mode byte
    int colours = 0;         // 8, 16 or 256
    int x_start = 0, y_start = 0, x_end = 0, y_end = 0;
    int width = 0, height = 0;              // x end - x start + 1, likewise
    int covered_left = 0;    // x start rounded down to the flag byte grid
    int flag_bytes_per_line = 0;
    int units_per_line = 0;
    int pixels_per_unit = 0;                // 4 (8 and 16 colours) or 2 (256)
    std::vector<std::array<uint8_t, 3>> palette;   // red, green, blue
    // The flag of every unit, line by line: unit k of line y at
    // y * units_per_line + k.
    std::vector<uint8_t> flags;
    // Palette index of every decoded pixel, line by line, from covered_left
    // on: pixel x of line y at y * pixels_per_line + x - covered_left.
    int pixels_per_line = 0;                // units_per_line * pixels_per_unit
    std::vector<uint8_t> indexes;
    // How often each flag 0..15 occurs in the picture.
    std::array<long, 16> flag_counts{};
    // Bytes of each area that the picture used.
    size_t flag_a_bits_used = 0, flag_b_bytes_used = 0, pixel_bytes_used = 0;
    // The raw image file: width x height pixels from x start to x end.
    std::vector<uint8_t> raw;
};

// Decodes the MAG file `mag` into `picture`.  Returns null on success, else
// a short text naming what makes the file unacceptable to this decoder.
const char *reference_decode(const std::vector<uint8_t> &mag, reference_picture *picture);

#endif
