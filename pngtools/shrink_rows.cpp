// SPDX-License-Identifier: MIT
#include "shrink_rows.h"

#include <cstring>
#include <new>

namespace {

// The first picture row or column of result row or column `i` of `out`
// over `in`: result pixel i covers [first(i), first(i + 1)).
int32_t first_covered(int32_t i, int32_t in, int32_t out)
{
    // The product is taken in 64 bits because i * in can pass the 32-bit range. Since i = out
    // gives exactly `in`, the spans join without gap or overlap: 10 columns shrunk to 4 start at
    // 0, 2, 5 and 7, and end at 10.
    return static_cast<int32_t>(static_cast<int64_t>(i) * in / out);
}

} // namespace

void fit_within(int32_t width, int32_t height, int32_t side, int32_t *fit_width,
                int32_t *fit_height)
{
    *fit_width = width;
    *fit_height = height;
    const int32_t longer = width > height ? width : height;
    if (longer <= side)
        return;
    auto scaled = [&](int32_t length) {
        // Adding half the divisor rounds to nearest: 1000 x 300 into 128 gives 128 x 38. A very
        // thin side would round to 0, so it is raised to 1.
        const int64_t rounded = (static_cast<int64_t>(length) * side + longer / 2) / longer;
        return static_cast<int32_t>(rounded > 0 ? rounded : 1);
    };
    *fit_width = scaled(width);
    *fit_height = scaled(height);
}

bool shrink_begin(row_shrinker *s, int32_t width, int32_t height, int32_t out_width,
                  int32_t out_height, rgb_row_source source, void *context)
{
    s->width = width;
    s->height = height;
    s->out_width = out_width;
    s->out_height = out_height;
    s->source = source;
    s->context = context;
    s->rows_taken = 0;
    s->next_out_row = 0;
    s->sums.reset(new (std::nothrow) uint64_t[3 * static_cast<size_t>(out_width)]);
    s->column_of.reset(new (std::nothrow) int32_t[width]);
    s->columns.reset(new (std::nothrow) uint32_t[out_width]);
    if (!s->sums || !s->column_of || !s->columns)
        return false;
    for (int32_t x = 0; x < out_width; ++x) {
        const int32_t from = first_covered(x, width, out_width);
        const int32_t to = first_covered(x + 1, width, out_width);
        // With out_width no larger than width this is at least 1; a zero here would make
        // shrink_next_row divide by zero.
        s->columns[x] = static_cast<uint32_t>(to - from);
        for (int32_t column = from; column < to; ++column)
            s->column_of[column] = x;
    }
    return true;
}

void shrink_next_row(row_shrinker *s, uint8_t *rgb)
{
    // The previous call stopped where this result row starts, so only the end has to be computed.
    // More than out_height calls would ask the source for rows beyond the picture.
    const int32_t last = first_covered(s->next_out_row + 1, s->height, s->out_height);
    const uint32_t rows = static_cast<uint32_t>(last - s->rows_taken);
    std::memset(s->sums.get(), 0, 3 * static_cast<size_t>(s->out_width) * sizeof s->sums[0]);
    for (; s->rows_taken < last; ++s->rows_taken) {
        const uint8_t *colours = s->source(s->context);
        for (int32_t x = 0; x < s->width; ++x) {
            const uint8_t *colour = colours + 3 * x;
            uint64_t *sum = s->sums.get() + 3 * s->column_of[x];
            sum[0] += colour[0];
            sum[1] += colour[1];
            sum[2] += colour[2];
        }
    }
    for (int32_t x = 0; x < s->out_width; ++x) {
        const uint64_t covered = static_cast<uint64_t>(s->columns[x]) * rows;
        for (int c = 0; c < 3; ++c)
            rgb[3 * x + c] = static_cast<uint8_t>((s->sums[3 * x + c] + covered / 2) / covered);
    }
    ++s->next_out_row;
}

bool block_shrink_begin(block_shrinker *s, int32_t width, int32_t height, int32_t shrink,
                        uint8_t background)
{
    s->width = width;
    s->height = height;
    s->shrink = shrink;
    // Rounded up so that leftover columns get a block of their own: width 10 by 4 gives 3, the
    // last block covering 2 columns.
    s->out_width = (width + shrink - 1) / shrink;
    s->out_height = (height + shrink - 1) / shrink;
    s->background = background;
    const size_t sums = 3 * static_cast<size_t>(s->out_width);
    s->sums.reset(new (std::nothrow) uint32_t[sums]);
    if (!s->sums)
        return false;
    // Cleared only here; afterwards block_shrink_row zeroes each sum as it writes it out.
    std::memset(s->sums.get(), 0, sums * sizeof s->sums[0]);
    return true;
}

void block_shrink_row(block_shrinker *s, int32_t y, const uint8_t *rgba, uint8_t *rgb)
{
    for (int32_t x = 0; x < s->width; ++x) {
        const uint8_t *p = rgba + 4 * static_cast<size_t>(x);
        uint32_t *sum = s->sums.get() + 3 * static_cast<size_t>(x / s->shrink);
        // The two weights add up to 255, so the result stays within a byte: colour 200 at alpha
        // 128 over 40 gives 30680 / 255 = 120.
        for (int c = 0; c < 3; ++c)
            sum[c] += (p[c] * p[3] + s->background * (255 - p[3])) / 255;
    }
    // The last row closes a block even when it is short: with height 10 and shrink 4, rows 3, 7
    // and 9 write, and row 9 averages 2 rows.
    if ((y + 1) % s->shrink != 0 && y + 1 != s->height)
        return;
    const int32_t out_y = y / s->shrink;
    const uint32_t rows = static_cast<uint32_t>(y + 1 - out_y * s->shrink);
    uint8_t *out = rgb + 3 * static_cast<size_t>(out_y) * s->out_width;
    for (int32_t x = 0; x < s->out_width; ++x) {
        const int32_t first = x * s->shrink;
        const int32_t last = first + s->shrink < s->width ? first + s->shrink : s->width;
        const uint32_t count = static_cast<uint32_t>(last - first) * rows;
        for (int c = 0; c < 3; ++c) {
            uint32_t &sum = s->sums[3 * static_cast<size_t>(x) + c];
            out[3 * x + c] = static_cast<uint8_t>((sum + count / 2) / count);
            // The next block adds into the same sums, so they must start again from zero.
            sum = 0;
        }
    }
}
