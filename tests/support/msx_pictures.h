// SPDX-License-Identifier: MIT
// msx_pictures.h - MSX pictures for the tests, the fuzz seeds and the
// benchmarks: colours coded into the V9958's YJK bytes and SCREEN 6 bytes,
// and those bytes stored as a MAG file by the library's encoder.
//
// The YJK coder keeps every colour that the YJK formula can give: a row
// whose groups of four pixels were made with yjk_colour from one J and K
// each (and whose last short group holds greys) decodes to exactly its
// colours.  Other colours come out near, not equal.
#ifndef MSX_PICTURES_H
#define MSX_PICTURES_H

#include <cstdint>
#include <string>
#include <vector>

struct msx_colour {
    uint8_t r, g, b;
};

// The colour of a pixel of Y (0..31) in a group of J and K (-32..31), by the
// formula, each value widened from 5 bits to 8.
msx_colour yjk_colour(int y, int j, int k);
// The grey of a pixel of Y that has no J and K.
msx_colour yjk_grey(int y);

// A pixel to be coded: a colour, or (YJK with palette pixels) palette entry
// `entry` (0..15) when it is 0 or more.
struct msx_pixel {
    msx_colour colour;
    int entry = -1;
};

// The YJK bytes of a row of pixels (one byte a pixel); with palette pixels
// the colours' Y is taken even, so that bit 3 is clear.
std::vector<uint8_t> yjk_bytes(const std::vector<msx_pixel> &row, bool palette_pixels);

// SCREEN 6 bytes of a row of 2-bit indexes, four to a byte from the high
// bits on (a short last byte filled with 0).
std::vector<uint8_t> screen6_bytes(const std::vector<uint8_t> &indexes);

// The MAG file of an MSX picture whose rows of `bytes_per_row` stored bytes
// follow each other in `bytes`: machine code 0x03 with `flags`, at
// `colours` 16 (two 4-bit values a byte, so the header's width is twice the
// bytes) or 256 (a value a byte), with `palette` (16 entries of red, green,
// blue; the rest black) and the 200-line bit of `screen_mode`.
std::string msx_mag(const std::vector<uint8_t> &bytes, int32_t bytes_per_row, uint8_t flags,
                    int colours, const msx_colour *palette, uint8_t screen_mode = 0);

#endif
