// SPDX-License-Identifier: MIT
// colour_loops.h - the colour lookup of many pixels at once, at each of the
// codec's instruction set levels (codec_levels.h), one table a level, for the palette scan and
// the encoders over raw image files.
#ifndef COLOUR_LOOPS_H
#define COLOUR_LOOPS_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "codec_levels.h"
#include "colour_lookup.h"

enum : int {
    COLOUR_LOOKUP_PIXELS = 256,   // the most pixels of one lookup
    COLOUR_LOOKUP_SLACK = 16,     // bytes behind the pixels that it reads
};

// The pixels of one lookup that it did not find, bit i for pixel i.
struct missed_pixels {
    uint64_t bits[COLOUR_LOOKUP_PIXELS / 64];
};

// The colour lookup at one level.
struct colour_loops {
    // Looks up `count` (at most COLOUR_LOOKUP_PIXELS) pixels of three bytes
    // at `rgb`, which has COLOUR_LOOKUP_SLACK readable bytes behind them: the
    // index of each pixel that `table` holds goes to indexes[i]; each of the
    // others (and, at the SIMD levels, each whose colour is not among the
    // first two whose probe sequence starts where its own does) is marked in
    // *missed instead, and its indexes[i] may be anything.
    void (*look_up_colours)(const colour_table &table, const uint8_t *rgb, int count,
                            uint8_t *indexes, missed_pixels *missed);
};

// The colour lookup at `level`; null for a level this machine lacks.
const colour_loops *colour_loops_at(codec_level level);
// The colour lookup at the level in use.
const colour_loops &colour_loops_in_use();

// The indexes of `count` pixels at `rgb` (with COLOUR_LOOKUP_SLACK readable
// bytes behind them) to `indexes` (null: nowhere), in pieces through
// the lookup of the level in use.  Each pixel it misses goes, in order, to
// `miss(table, pixel)`, which gives the pixel's index (and may add colours
// to the table), or -1 to stop there.  Gives the number of pixels done:
// `count`, or the one at which `miss` stopped.
template <class Miss>
size_t look_up_pixels(const colour_table &table, const uint8_t *rgb, size_t count,
                      uint8_t *indexes, Miss miss)
{
    const colour_loops &loops = colour_loops_in_use();
    uint8_t scratch[COLOUR_LOOKUP_PIXELS];
    for (size_t done = 0; done < count; done += COLOUR_LOOKUP_PIXELS) {
        const int n = count - done < size_t(COLOUR_LOOKUP_PIXELS) ? int(count - done)
                                                                  : COLOUR_LOOKUP_PIXELS;
        const uint8_t *const pixels = rgb + 3 * done;
        uint8_t *const out = indexes != nullptr ? indexes + done : scratch;
        missed_pixels missed;
        loops.look_up_colours(table, pixels, n, out, &missed);
        for (int word = 0; word * 64 < n; ++word)
            for (uint64_t bits = missed.bits[word]; bits != 0; bits &= bits - 1) {
                const int i = 64 * word + std::countr_zero(bits);
                const int index = miss(table, pixels + 3 * i);
                if (index < 0)
                    return done + size_t(i);
                out[i] = static_cast<uint8_t>(index);
            }
    }
    return count;
}

#endif
