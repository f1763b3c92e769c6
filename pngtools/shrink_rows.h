// SPDX-License-Identifier: MIT
// shrink_rows.h - pictures shrunk row by row as their rows come: a picture
// of palette indexes to a smaller size, every pixel of the result the mean
// colour of the pixels of the picture that its area covers; a picture of
// colours and alpha by a whole factor.  Only one row of sums is held.
#ifndef SHRINK_ROWS_H
#define SHRINK_ROWS_H

#include <cstdint>
#include <memory>

// The size of a width x height picture shrunk, in its proportions, to fit a
// square of `side` pixels: the longer side becomes `side` (the other
// rounded, at least 1).  A picture that fits keeps its size: nothing is
// enlarged.
void fit_within(int32_t width, int32_t height, int32_t side, int32_t *fit_width,
                int32_t *fit_height);

// The next row of the picture (width pixels of red, green, blue).
typedef const uint8_t *(*rgb_row_source)(void *context);

struct row_shrinker {
    int32_t width = 0, height = 0;           // the picture
    int32_t out_width = 0, out_height = 0;   // the result
    rgb_row_source source = nullptr;
    void *context = nullptr;
    int32_t rows_taken = 0;                  // rows of the picture so far
    int32_t next_out_row = 0;
    std::unique_ptr<uint64_t[]> sums;        // red, green, blue of each result pixel
    std::unique_ptr<int32_t[]> column_of;    // the result column of each picture column
    std::unique_ptr<uint32_t[]> columns;     // picture columns of each result column
};

// Prepares `shrinker` for a width x height picture whose rows `source` gives,
// shrunk to out_width x out_height (each at least 1 and no larger than the
// picture's).  False when memory is short.
bool shrink_begin(row_shrinker *shrinker, int32_t width, int32_t height,
                  int32_t out_width, int32_t out_height, rgb_row_source source,
                  void *context);

// The next row of the result into `rgb` (red, green, blue, out_width pixels),
// taking from the source the rows that it covers.
void shrink_next_row(row_shrinker *shrinker, uint8_t *rgb);

// A picture of red, green, blue and alpha rows shrunk to 1/shrink of its
// width and height (rounded up): every pixel of the result is the mean of
// its block of shrink x shrink picture pixels (fewer at the right and bottom
// edges), each laid over a grey background by its alpha.  Only one row of
// sums is held.
struct block_shrinker {
    int32_t width = 0, height = 0;           // the picture
    int32_t shrink = 1;
    int32_t out_width = 0, out_height = 0;   // the result
    uint8_t background = 0;
    std::unique_ptr<uint32_t[]> sums;        // red, green, blue of each result pixel
};

// Prepares `shrinker` for a width x height picture (each at least 1) shrunk
// by `shrink` (at least 1) over `background`.  False when memory is short.
bool block_shrink_begin(block_shrinker *shrinker, int32_t width, int32_t height,
                        int32_t shrink, uint8_t background);

// Takes row y of the picture (rows in order, 4 bytes a pixel); the row that
// ends a block writes result row y / shrink into `rgb` (red, green, blue,
// out_width pixels a row, out_height rows).
void block_shrink_row(block_shrinker *shrinker, int32_t y, const uint8_t *rgba, uint8_t *rgb);

#endif
