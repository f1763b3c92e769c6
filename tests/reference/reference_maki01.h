// SPDX-License-Identifier: MIT
// reference_maki01.h - a plain whole-picture decoder of MAKI01A and MAKI01B
// files for the tests, sharing no code with the library: the virtual screen
// of the whole picture first (one bit a byte, from flag A and flag B), then
// its bytes from the pixel data, then the rows undone from the rows above,
// then the indexes.  Right for well-formed files only; it refuses the rest,
// saying why.
#ifndef REFERENCE_MAKI01_H
#define REFERENCE_MAKI01_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct reference_maki01 {
    bool b = false;                 // MAKI01B
    int width = 0, height = 0;      // x end - x start, y end - y start
    int x_start = 0, y_start = 0;
    unsigned extension = 0;
    size_t flag_a_bytes = 0;        // as stored
    std::vector<std::array<uint8_t, 3>> palette;   // 16 entries: red, green, blue
    std::vector<uint8_t> indexes;   // width x height, row by row
};

// Null on success, else why the file is refused.
const char *reference_decode_maki01(const std::vector<uint8_t> &file, reference_maki01 *picture);

#endif
