// SPDX-License-Identifier: MIT
// encoder_loops.h - the encoder's inner loops over a line, at each of the
// codec's instruction set levels (codec_levels.h), one table of them a
// level: the copy trials that give
// every unit its flag, and the flag bytes' changes from the line above that
// make flag A and flag B.
#ifndef ENCODER_LOOPS_H
#define ENCODER_LOOPS_H

#include <cstddef>
#include <cstdint>

#include "codec_levels.h"
#include "mag_format.h"

// A copy trial of a line: its flag, the first unit it can hold for (-dx),
// and the ring row of the line it copies from (unit k's candidate at
// from_row[k - first_unit]).
struct line_trial {
    int flag;
    int32_t first_unit;
    const uint16_t *from_row;
};

// Bytes the loops may write past the end of what they give.
enum : int { ENCODER_LOOP_SLACK = 64 };

// The units a ring row holds in front of its unit 0: the trials of the
// first units read there (and take no match from it).
enum : int { ENCODER_RING_MARGIN = MAG_FURTHEST_COPY_LEFT };

// Flag A's bits, written from bit 7 down into a block of bytes.
struct flag_a_writer {
    uint8_t *out = nullptr;   // the next whole byte goes here
    uint64_t pending = 0;     // the low `count` bits, the first one highest
    int count = 0;
};

// Puts the `n` (at most 32) low bits of `bits`, the first one highest.
inline void put_flag_a_bits(flag_a_writer *w, uint32_t bits, int n)
{
    w->pending = w->pending << n | (bits & (n == 32 ? ~0u : (1u << n) - 1));
    w->count += n;
    while (w->count >= 8) {
        w->count -= 8;
        *w->out++ = static_cast<uint8_t>(w->pending >> w->count);
    }
}

// The encoder's loops at one level.
struct encoder_loops {
    // The `units` units of a line of `width` indexes (below 16 at 16
    // colours) into its ring row: each unit's indexes from the high bits
    // down, filler pixels of index 0 past the line's end.
    void (*pack_line_units)(const uint8_t *indexes, int32_t width, int colours, int32_t units,
                            uint16_t *row);

    // The flags of the `units` units of `row` (an even number), which has
    // ENCODER_RING_MARGIN units in front of it, as do the trials' rows: each
    // unit's flag is the first of the `count` trials whose position holds an
    // equal unit, else 0.  The flag bytes (two units each, the first one's
    // flag in the high nibble) go to `flag_bytes`, the units of flag 0 to
    // `new_bytes` (high byte first); gives the number of new bytes.  Both
    // may be written up to ENCODER_LOOP_SLACK bytes past what they get.
    size_t (*code_line_units)(const line_trial *trials, int count, const uint16_t *row,
                              int32_t units, uint8_t *flag_bytes, uint8_t *new_bytes);

    // The `count` flag bytes of a line against `above`, the line above's
    // (all 0 for the first line), which then become the line's own: a flag
    // A bit for each, 1 where it differs, and for each of those its
    // exclusive or with the byte above to *flag_b, which moves on.  *flag_b
    // may be written up to ENCODER_LOOP_SLACK bytes past what it gets.
    void (*put_flag_changes)(const uint8_t *flag_bytes, uint8_t *above, int32_t count,
                             flag_a_writer *flag_a, uint8_t **flag_b);
};

// The encoder's loops at `level`; null for a level this machine lacks.
const encoder_loops *encoder_loops_at(codec_level level);
// The encoder's loops at the level in use.
const encoder_loops &encoder_loops_in_use();

#endif
