// SPDX-License-Identifier: MIT
// The meaning of a picture's stored pixels, its colours and its shown size.
#include "mag_pixels.h"

namespace {

// The bytes of a line: the stored values themselves at 256 colours, two
// 4-bit values a byte below.
int32_t line_bytes(const mag_facts &facts)
{
    // Rounds up so that an odd last value still gets a byte: a width of 5 gives 3 bytes.
    return facts.colours == 256 ? facts.width : (facts.width + 1) / 2;
}

// Rebuilds byte i of the line as it was before its values were spread one to an element of
// `indexes`; i must stay below line_bytes.
uint8_t line_byte(const mag_facts &facts, const uint8_t *indexes, int32_t i)
{
    if (facts.colours == 256)
        return indexes[i];
    const int32_t left = 2 * i;
    // The width check keeps the read inside the line: at width 5, byte 2 takes value 4 as its high
    // half and 0 as its low half, since there is no value 5.
    const uint8_t low = left + 1 < facts.width ? uint8_t(indexes[left + 1] & 0x0F) : uint8_t(0);
    return uint8_t((indexes[left] & 0x0F) << 4 | low);
}

// A 6-bit two's complement value.
int signed_6(int bits)
{
    // 0 to 31 stay as they are, and 32 to 63 become -32 to -1.
    return bits >= 32 ? bits - 64 : bits;
}

uint8_t widened_5(int v)
{
    // Clamping comes first because YJK sums can leave 0 to 31. Repeating the top bits below then
    // makes 31 reach 255 while 0 stays 0.
    v = v < 0 ? 0 : v > 31 ? 31 : v;
    return uint8_t(v << 3 | v >> 2);
}

void put_entry(const mag_facts &facts, int entry, uint8_t *rgb)
{
    const uint8_t *colour = facts.palette + 3 * entry;
    rgb[0] = colour[0];
    rgb[1] = colour[1];
    rgb[2] = colour[2];
}

void yjk_row(const mag_facts &facts, const uint8_t *indexes, bool palette_pixels, uint8_t *rgb)
{
    const int32_t bytes = line_bytes(facts);
    for (int32_t group = 0; group < bytes; group += 4) {
        // Zeroed so that k and j are computed from defined values even in a short group, which
        // then leaves them unused.
        uint8_t b[4] = {};
        const int32_t count = bytes - group < 4 ? bytes - group : 4;
        for (int32_t i = 0; i < count; ++i)
            b[i] = line_byte(facts, indexes, group + i);
        const int k = signed_6((b[0] & 7) | (b[1] & 7) << 3);
        const int j = signed_6((b[2] & 7) | (b[3] & 7) << 3);
        for (int32_t i = 0; i < count; ++i) {
            uint8_t *out = rgb + 3 * (group + i);
            const int y = b[i] >> 3;
            // Bit 0 of y is bit 3 of the byte: 0x5A gives y = 11, so the pixel is entry 5. The
            // byte's low 3 bits still count towards its group's J or K. This test precedes the one
            // for a short group, so palette pixels keep their colour there too.
            if (palette_pixels && (y & 1) != 0) {
                put_entry(facts, b[i] >> 4, out);
            } else if (count < 4) {
                out[0] = out[1] = out[2] = widened_5(y);
            } else {
                out[0] = widened_5(y + j);
                out[1] = widened_5(y + k);
                // With y = 16, j = 4 and k = -6, red is 20, green is 10 and blue is ((86 >> 1) -
                // 4) >> 1 = 19.
                out[2] = widened_5((((5 * y - k) >> 1) - j) >> 1);
            }
        }
    }
}

void screen6_row(const mag_facts &facts, const uint8_t *indexes, uint8_t *rgb)
{
    const int32_t bytes = line_bytes(facts);
    for (int32_t i = 0; i < bytes; ++i) {
        const uint8_t byte = line_byte(facts, indexes, i);
        // The leftmost pixel sits in the top two bits: 0x1B gives entries 0, 1, 2, 3.
        for (int p = 0; p < 4; ++p)
            put_entry(facts, byte >> (6 - 2 * p) & 3, rgb + 3 * (4 * i + p));
    }
}

}  // namespace

mag_pixel_kind mag_pixel_kind_of(uint8_t machine_code, uint8_t machine_flags)
{
    if (machine_code != MAG_MACHINE_MSX)
        return MAG_KIND_PALETTE;
    // The masked flags must match a case exactly, so a further bit, as in 0x50, makes the picture
    // plain palette indexes.
    switch (machine_flags & MAG_MSX_FLAGS_MASK) {
    case MAG_MSX_YJK_PALETTE:
    case MAG_MSX_YJK_PALETTE | MAG_MSX_NON_INTERLACED:
        return MAG_KIND_YJK_PALETTE;
    case MAG_MSX_YJK:
    case MAG_MSX_YJK | MAG_MSX_NON_INTERLACED:
        return MAG_KIND_YJK;
    case MAG_MSX_SCREEN6:
    case MAG_MSX_SCREEN6 | MAG_MSX_NON_INTERLACED:
        return MAG_KIND_SCREEN6;
    default:
        return MAG_KIND_PALETTE;
    }
}

// Chooses by the same kind as mag_rgb_row, so a buffer of 3 times this width holds all that the
// row call writes.
int32_t mag_rgb_width(const mag_facts &facts)
{
    switch (mag_pixel_kind_of(facts.machine_code, facts.machine_flags)) {
    case MAG_KIND_YJK:
    case MAG_KIND_YJK_PALETTE:
        return line_bytes(facts);
    case MAG_KIND_SCREEN6:
        return 4 * line_bytes(facts);
    case MAG_KIND_PALETTE:
        break;
    }
    return facts.width;
}

void mag_rgb_row(const mag_facts &facts, const uint8_t *indexes, uint8_t *rgb)
{
    switch (mag_pixel_kind_of(facts.machine_code, facts.machine_flags)) {
    case MAG_KIND_YJK:
        yjk_row(facts, indexes, false, rgb);
        return;
    case MAG_KIND_YJK_PALETTE:
        yjk_row(facts, indexes, true, rgb);
        return;
    case MAG_KIND_SCREEN6:
        screen6_row(facts, indexes, rgb);
        return;
    case MAG_KIND_PALETTE:
        break;
    }
    // Here `indexes` already has one element a pixel at any colour count, so no bytes are rebuilt.
    for (int32_t x = 0; x < facts.width; ++x)
        put_entry(facts, indexes[x], rgb + 3 * x);
}

mag_shown_scale mag_shown_scale_of(uint8_t machine_code, uint8_t machine_flags,
                                   uint8_t screen_mode)
{
    mag_shown_scale scale;
    switch (machine_code) {
    case MAG_MACHINE_MSX:
        // Flags are again matched whole: 0x14 or 0x24 reaches the default and stays at 1 by 1.
        switch (machine_flags & MAG_MSX_FLAGS_MASK) {
        case MAG_MSX_NON_INTERLACED:
        case MAG_MSX_SCREEN6 | MAG_MSX_NON_INTERLACED:
            scale.rows = 2;
            break;
        case MAG_MSX_WIDE_DOTS:
        case MAG_MSX_YJK | MAG_MSX_WIDE_DOTS:   // SCREEN 8
        case MAG_MSX_YJK_PALETTE:
        case MAG_MSX_YJK:
            scale.columns = 2;   // an interlaced frame of a 256-dot screen
            break;
        default:
            break;
        }
        break;
    case MAG_MACHINE_PC98XA:
    case MAG_MACHINE_PC9821:
    case MAG_MACHINE_X68000:
    case MAG_MACHINE_MACINTOSH:
        break;
    case MAG_MACHINE_PC80:
        scale.rows = 2;
        break;
    default:   // the PC-98 and PC-88 code 0x00, the PC-88VA and the rest
        scale.rows = (screen_mode & MAG_MODE_200_LINES) != 0 ? 2 : 1;
        break;
    }
    return scale;
}
