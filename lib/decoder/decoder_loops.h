// SPDX-License-Identifier: MIT
// decoder_loops.h - the decoder's inner loops over a line, at each of the
// codec's instruction set levels (codec_levels.h), one table of them a
// level: the flag line from flag A and flag B, its count of new units, its
// units, and a decoded row's pixels as red, green, blue.
#ifndef DECODER_LOOPS_H
#define DECODER_LOOPS_H

#include <cstddef>
#include <cstdint>

#include "codec_levels.h"
#include "mag_format.h"

// Bytes behind the buffers of flag A, flag B and the flag line that the
// loops may read (and, in the flag line, write).
enum : int { DECODER_LOOP_SLACK = 64 };

// Where the units of a line copy from: per copy flag, where the position of
// unit 0 lies in the ring, and the first unit for which the position is
// inside the picture (flag 0: a new unit, never outside).
struct line_copies {
    const uint8_t *source[MAG_FLAGS];
    int32_t first_inside[MAG_FLAGS];
};

// What decoding a line's units took from the pixel data, and its copies
// from outside the picture.
struct line_units_taken {
    int64_t new_bytes = 0;
    int64_t outside = 0;
};

// A picture's palette as the pixel loops take it.
struct rgb_tables {
    int colours;               // 8, 16 or 256
    uint8_t one[256][4];       // red, green, blue (and 0) by a pixel's index
    uint8_t pair[256][8];      // by a row byte of two 4-bit pixels: both
    uint8_t planes[3][256];    // red, green and blue by a pixel's index
};

// From a palette of 256 entries (red, green, blue).
void make_rgb_tables(const uint8_t *palette, int colours, rgb_tables *tables);

// Bytes behind the pixels that row_to_rgb may write.
enum : size_t { RGB_SLACK = 8 };

// The decoder's loops at one level.
struct decoder_loops {
    // XORs into line[0, count) the flag B bytes from `flag_b` on, one for
    // each flag byte whose flag A bit (from bit `a` of `flag_a` on, bit 7 of
    // a byte first) is 1; gives the number of flag B bytes taken.  All of
    // them must be held, with DECODER_LOOP_SLACK readable bytes behind flag
    // A's and flag B's and behind the line.
    int64_t (*apply_flag_changes)(const uint8_t *flag_a, int64_t a, const uint8_t *flag_b,
                                  int32_t count, uint8_t *line);

    // The new units (flags of 0) of a line of `flag_bytes` flag bytes (with
    // DECODER_LOOP_SLACK readable bytes behind them).
    int64_t (*count_new_units)(const uint8_t *line, int32_t flag_bytes);

    // Decodes the 2 x flag_bytes units of a line (with DECODER_LOOP_SLACK
    // readable bytes behind the flag line) into `row`: flag 0 takes the
    // next two bytes from `next_new` on, the copy flags the unit at
    // copies.source[f] + 2k.  The new units must all lie at `next_new`, with
    // two bytes more readable behind them; a line without new units may
    // give `row` as `next_new`.
    line_units_taken (*decode_line_units)(const uint8_t *line, int32_t flag_bytes,
                                          const line_copies &copies, const uint8_t *next_new,
                                          uint8_t *row);

    // `count` pixels of a decoded row from pixel `first` on, as red, green,
    // blue to `out`, which has RGB_SLACK bytes behind them.
    void (*row_to_rgb)(const rgb_tables &tables, const uint8_t *row, int32_t first,
                       int32_t count, uint8_t *out);
};

// The decoder's loops at `level`; null for a level this machine lacks.
const decoder_loops *decoder_loops_at(codec_level level);
// The decoder's loops at the level in use.
const decoder_loops &decoder_loops_in_use();

#endif
