// SPDX-License-Identifier: MIT
// mag_pixels.h - what a picture's stored pixels mean and how its machine
// showed them.
//
// Most MAG pictures hold palette indexes.  MSX pictures (machine code 0x03)
// say in their model flags what the decoded bytes are: palette indexes, the
// V9958's YJK bytes (SCREEN 12), YJK bytes with palette pixels among them
// (SCREEN 10 and 11), or SCREEN 6's four pixels of 2 bits a byte.  The
// decoder gives the stored values alone (mag_decode_line); mag_rgb_row turns
// such a line into colours for every kind, and mag_shown_scale_of tells
// whether the machine showed the rows or the columns twice.
//
// The bytes of a line: at 256 colours each index is a byte; at 16 (and 8)
// colours the header's width counts 4-bit values, two to a byte, the left
// one in the high bits (an odd last value pairs with 0).
//
// YJK: four bytes side by side (from a multiple of 4) share one J and K:
//     Y = byte >> 3   K = (b0 & 7) | (b1 & 7) << 3   J = (b2 & 7) | (b3 & 7) << 3
// J and K are 6-bit two's complement values; with a flooring shift,
//     R = Y + J   G = Y + K   B = (((5Y - K) >> 1) - J) >> 1
// each clamped to 0..31 and widened to 8 bits as (v << 3) | (v >> 2).  A
// group cut short by the line's end has no J and K: its pixels are the grey
// of their Y.  With palette pixels, a byte with bit 3 set is palette entry
// byte >> 4 instead.
#ifndef MAG_PIXELS_H
#define MAG_PIXELS_H

#include <cstdint>

#include "mag_codec.h"
#include "magimage_export.h"

enum : uint8_t {
    MAG_MACHINE_PC98 = 0x00,
    MAG_MACHINE_MSX = 0x03,
    MAG_MACHINE_PC98XA = 0x62,
    MAG_MACHINE_X68000 = 0x68,
    MAG_MACHINE_PC9821 = 0x70,
    MAG_MACHINE_PC80 = 0x80,
    MAG_MACHINE_PC88 = 0x88,
    MAG_MACHINE_MACINTOSH = 0x99,
};

// MSX model flags, bits 2 to 7 (bits 0 and 1 tell an alignment that changes
// nothing here).
enum : uint8_t {
    MAG_MSX_FLAGS_MASK = 0xFC,
    MAG_MSX_NON_INTERLACED = 0x04,   // 212 lines: shown with rows twice
    MAG_MSX_WIDE_DOTS = 0x10,        // a 256-dot screen
    MAG_MSX_YJK_PALETTE = 0x20,      // SCREEN 10 and 11
    MAG_MSX_YJK = 0x40,              // SCREEN 12
    MAG_MSX_SCREEN6 = 0x60,
    MAG_MSX_KIND_BITS = 0x60,
};

// What the stored values of a picture are.
enum mag_pixel_kind : int {
    MAG_KIND_PALETTE = 0,        // palette indexes
    MAG_KIND_YJK = 1,            // YJK bytes
    MAG_KIND_YJK_PALETTE = 2,    // YJK bytes and palette pixels
    MAG_KIND_SCREEN6 = 3,        // 2-bit palette indexes, four to a byte
};

// The kind of a picture of the header's machine code and model flags: MSX
// pictures by their model flags, every other picture palette indexes.
MAGIMAGE_API mag_pixel_kind mag_pixel_kind_of(uint8_t machine_code, uint8_t machine_flags);

// Pixels of a line of colours (width >= 1): the width at palette indexes, the
// bytes of a line at YJK, four pixels a byte at SCREEN 6.
MAGIMAGE_API int32_t mag_rgb_width(const mag_facts &facts);

// Turns a line that mag_decode_line gave for `facts` into mag_rgb_width
// pixels of red, green and blue at `rgb`.
MAGIMAGE_API void mag_rgb_row(const mag_facts &facts, const uint8_t *indexes, uint8_t *rgb);

// How the machine showed the picture's pixels: each column and each row 1 or
// 2 times.
struct mag_shown_scale {
    int columns = 1;
    int rows = 1;
};

MAGIMAGE_API mag_shown_scale mag_shown_scale_of(uint8_t machine_code, uint8_t machine_flags,
                                                uint8_t screen_mode);

#endif
