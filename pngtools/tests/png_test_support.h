// SPDX-License-Identifier: MIT
// png_test_support.h - PNG files for the tests of the PNG tools and the mask
// generator: made from rows in memory, read back as pixels.
#ifndef PNG_TEST_SUPPORT_H
#define PNG_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "png_files.h"
#include "test_support.h"

// A run that must fail: the files it starts with, its arguments, its exit
// status and the whole of its standard error.
struct failure_case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    int status;
    std::string err;
};

// A test whose programs run in a scratch directory of their own.
class ScratchDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    program_run run(const std::string &tool, const std::vector<std::string> &args);
    std::string file(const std::string &name);
    void put(const std::string &name, const std::string &bytes);
    std::vector<std::string> files();
    void remove_all_files();
    // `tool` run in an address space of at most `bytes` (under prlimit; a
    // sanitized build, whose run-time library reserves more than that for
    // itself, runs it without the limit).
    program_run run_within(size_t bytes, const std::string &tool,
                           const std::vector<std::string> &args);

    // Runs `tool` for the case in the directory holding only the case's
    // files and expects its status and message, nothing on standard output,
    // and the directory as it was (no output, no work file, the inputs
    // unchanged).  The directory is emptied afterwards.  With
    // `address_space`, the tool runs within that many bytes (run_within).
    void expect_failure(const std::string &tool, const failure_case &c,
                        size_t address_space = 0);

    std::string dir;
};


// Equal byte strings; a difference is told by the sizes and the first
// offset at which they differ, not by printing whole pictures.
::testing::AssertionResult same_bytes(const std::string &actual,
                                      const std::string &expected);

// The bytes of a PNG of `layout` with the rows in `rows` (packed as PNG
// stores them, row_bytes apart); empty when `rows` is too short or writing
// fails.
std::string png_bytes(const png_layout &layout, const std::string &rows,
                      size_t row_bytes);

// An 8-bit palette PNG of two entries whose header claims width x height
// pixels and whose pixel data holds only its first `rows` rows, of index 0:
// a few kilobytes that a reader taking the header at its word decompresses
// into a picture of width x height.
std::string png_claiming(int32_t width, int32_t height, int32_t rows);

// An 8-bit RGB PNG (no palette) of width x height pixels, given as the
// pixel bytes of a raw image file (three a pixel).
std::string rgb_png(int32_t width, int32_t height, const std::string &rgb);

// The same with alpha: four bytes a pixel, red, green, blue, alpha.
std::string rgba_png(int32_t width, int32_t height, const std::string &rgba);

// The pixels of a PNG file as red, green, blue bytes (the pixel part of a raw
// image file) and its size; false when it cannot be read.
bool png_pixels(const std::string &path, std::string *rgb, int32_t *width,
                int32_t *height);

// The raw image file of a PNG file's pixels ("" when it cannot be read).
std::string png_as_raw(const std::string &path);

// Colour type and bit depth of a PNG file's header (-1 when it has none).
int png_color_type(const std::string &png);
int png_bit_depth(const std::string &png);

// The entries of a PNG file's palette as red, green, blue bytes ("" when it
// has none).
std::string png_palette(const std::string &png);

// A PNG with a chunk of `type` and `data` put in right behind its header
// chunk, with its CRC.
std::string with_chunk(const std::string &png, const char *type,
                       const std::string &data);

#endif
