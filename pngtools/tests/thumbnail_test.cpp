// SPDX-License-Identifier: MIT
// Tests of mag2png --thumbnail SIZE: the sizes it gives (200-line pictures
// in their proportions, small pictures not enlarged), the mean colours of
// the pixels shrunk together, and a damaged picture converted as --salvage
// converts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_fixtures.h"
#include "png_test_support.h"
#include "test_support.h"

namespace {

const std::string MAG2PNG = MAG2PNG_PATH;

// Where the MAG header's screen mode byte lies in a file of this library.
const size_t SCREEN_MODE_AT = 34 + 3;

class Thumbnail : public ScratchDirTest {};

// A picture of stripes in two colours, one a column.
const rgb STRIPES[] = {{0xFF, 0x00, 0x40}, {0x01, 0x80, 0x00}};

// The columns alternate between the two STRIPES colours, so a shrunk column mixes both. The flag
// is set in the encoded bytes, which leaves the pixels and the other bits of the mode byte as
// encode_mag wrote them: the same picture is merely declared to have 200 lines.
std::string striped_mag(int width, int height, bool lines_200)
{
    std::string mag = encode_mag(
        make_raw_indexed(width, height, STRIPES, [](int x, int) { return x % 2; }));
    if (lines_200)
        mag[SCREEN_MODE_AT] = static_cast<char>(mag[SCREEN_MODE_AT] | 0x01);
    return mag;
}

TEST_F(Thumbnail, ShrinksToFitTheSquareInTheProportionsShown)
{
    // The longer side decides the scale, after 200-line pictures have had their lines doubled. 640
    // x 200 with the flag counts as 640 x 400, and 128 / 640 = 1/5 gives 128 x 80; without the
    // flag the same fifth gives 128 x 40. Into a square of 1 the height would be 400 / 640 = 0.625
    // and comes out as 1, so neither side reaches zero.
    struct size_case {
        const char *what;
        int width, height;
        bool lines_200;
        const char *size;
        int32_t expected_width, expected_height;
    } cases[] = {
        {"640 x 400", 640, 400, false, "128", 128, 80},
        {"640 x 200 of 200 lines", 640, 200, true, "128", 128, 80},
        {"640 x 200 without the flag", 640, 200, false, "128", 128, 40},
        {"taller than wide", 40, 400, false, "100", 10, 100},
        {"640 x 400 into 1", 640, 400, false, "1", 1, 1},
        {"as large as the square", 256, 16, false, "256", 256, 16},
        {"smaller: not enlarged", 24, 10, false, "256", 24, 10},
        {"smaller, 200 lines: doubled only", 24, 10, true, "256", 24, 20},
    };
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.what);
        put("pic.mag", striped_mag(c.width, c.height, c.lines_200));
        // The cases share one output name, so from the second on thumb.png is already there and -f
        // is needed to replace it.
        program_run r = run(MAG2PNG, {"--thumbnail", c.size, "-f", "-o", "thumb.png", "--",
                                      "pic.mag"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        int32_t width = 0, height = 0;
        std::string pixels;
        ASSERT_TRUE(png_pixels(dir + "/thumb.png", &pixels, &width, &height));
        EXPECT_EQ(width, c.expected_width);
        EXPECT_EQ(height, c.expected_height);
    }
}

// 24 x 10 with the flag becomes 24 x 20, which lies within 64, so nothing is shrunk. The two files
// are compared byte for byte, not just their pixels: a picture that fits must take the same way
// through the encoder as one converted with --double-lines.
TEST_F(Thumbnail, APictureThatFitsIsWrittenAsWithoutIt)
{
    put("pic.mag", striped_mag(24, 10, true));
    ASSERT_EQ(run(MAG2PNG, {"--thumbnail=64", "-o", "thumb.png", "pic.mag"}).status, 0);
    ASSERT_EQ(run(MAG2PNG, {"--double-lines", "-o", "plain.png", "pic.mag"}).status, 0);
    EXPECT_TRUE(same_bytes(file("thumb.png"), file("plain.png")));
}

TEST_F(Thumbnail, ShrinksByTheMeanOfTheCoveredPixels)
{
    // 6 x 4 pixels into 3 x 2: each 2 x 2 block's mean, rounded.  A 200-line
    // picture of 6 x 2 gives the same blocks from each line written twice.
    const rgb colours[] = {{0, 0, 0}, {255, 255, 255}, {10, 20, 30}, {11, 21, 31}};
    // The entries index `colours`, and each 2 x 2 square of them becomes one output pixel. The top
    // left square holds one black and three whites. The top middle one has a red mean of 41 / 4 =
    // 10.25, which goes down to 10, and the bottom right one 42 / 4 = 10.5, which goes up to 11,
    // so plain truncation would fail here.
    const int blocks[4][6] = {{0, 1, 2, 2, 3, 0},
                              {1, 1, 3, 2, 3, 3},
                              {0, 0, 1, 1, 2, 3},
                              {0, 0, 1, 1, 3, 2}};
    put("pic.mag", encode_mag(make_raw_indexed(6, 4, colours,
                                               [&](int x, int y) { return blocks[y][x]; })));
    // Without -o the output is named after the input, hence pic.png below.
    ASSERT_EQ(run(MAG2PNG, {"--thumbnail", "3", "pic.mag"}).status, 0);
    std::string pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(png_pixels(dir + "/pic.png", &pixels, &width, &height));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    // The length of 18 has to be given: the fourth pixel is black, and a string built without a
    // length would end at its first zero byte, after 9 bytes.
    EXPECT_TRUE(same_bytes(pixels, std::string("\xBF\xBF\xBF"   // (3 x 255 + 2) / 4
                                               "\x0A\x14\x1E"   // (10 + 10 + 11 + 10 + 2) / 4 ...
                                               "\x08\x10\x17"   // (11 + 0 + 11 + 11 + 2) / 4 ...
                                               "\x00\x00\x00"
                                               "\xFF\xFF\xFF"
                                               "\x0B\x15\x1F",  // (10 + 11 + 11 + 10 + 2) / 4 ...
                                               18)));
}

TEST_F(Thumbnail, ADamagedPictureIsShrunkAsSalvageGivesIt)
{
    // Dropping the last 200 bytes leaves the header and the start of the file in place, so the
    // picture's size is still known while its later areas are short.
    const std::string whole = striped_mag(640, 400, false);
    const std::string cut = whole.substr(0, whole.size() - 200);
    put("cut.mag", cut);
    // This run writes cut.png, which the comparison below reads, and its warning is the one both
    // thumbnail runs must repeat.
    program_run salvaged = run(MAG2PNG, {"--salvage", "cut.mag"});
    ASSERT_EQ(salvaged.status, 0);
    EXPECT_EQ(salvaged.err, "mag2png: warning: cut.mag: damaged: pixel data is missing 128000 "
                            "bytes, flag A is missing 117 bytes, flag B is missing 81 bytes, 3 "
                            "areas are stored past the end of the file\n");
    // A square of 640 holds the 640 x 400 picture unshrunk, so the file must equal the salvaged
    // one byte for byte, though --salvage is not given.
    program_run r = run(MAG2PNG, {"--thumbnail", "640", "-f", "-o", "same.png", "cut.mag"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, salvaged.err);
    EXPECT_TRUE(same_bytes(file("same.png"), file("cut.png")));

    // Now the picture really shrinks, by 10 to 64 x 40. The damage must be reported in the same
    // words, counted on the full picture and not on the thumbnail.
    r = run(MAG2PNG, {"--thumbnail", "64", "-f", "-o", "small.png", "cut.mag"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, salvaged.err);
    std::string pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(png_pixels(dir + "/small.png", &pixels, &width, &height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 40);
}

// A file of 114 bytes whose header claims 8192 x 8192 pixels: its thumbnail
// is the missing pixel data's colour (entry 15 of a palette of zeros),
// within the default --max-pixels; below it, refused.
TEST_F(Thumbnail, AHeaderClaimingALargePicture)
{
    // 8192 x 8192 is 67108864 pixels; the 33554432 missing bytes are half of that, four bits a
    // pixel, so none of the pixel data is there.
    put("large.mag", mag_claiming(8192, 8192));
    program_run r = run(MAG2PNG, {"--thumbnail", "256", "-o", "thumb.png", "large.mag"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mag2png: warning: large.mag: damaged: pixel data is missing 33554432 bytes, "
                     "flag A is missing 1048573 bytes\n");
    std::string pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(png_pixels(dir + "/thumb.png", &pixels, &width, &height));
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 256);
    EXPECT_TRUE(pixels == std::string(256 * 256 * 3, '\0'));

    // The limit of 16777216 is 4096 x 4096, a quarter of what the header claims, so the picture is
    // refused with status 1 instead of being salvaged.
    const failure_case refused = {
        "more than --max-pixels", {{"large.mag", mag_claiming(8192, 8192)}},
        {"--thumbnail", "256", "--max-pixels=16777216", "-o", "thumb.png", "large.mag"}, 1,
        "mag2png: large.mag: its header claims 8192 x 8192 pixels, more than "
        "--max-pixels=16777216\n"};
    // The first run left its thumb.png behind; the refused run, which has no -f, must not meet it.
    remove_all_files();
    expect_failure(MAG2PNG, refused);
}

// "0" is a number below the range and "big" is no number, yet both get the same message and status
// 2. The two cases also cover both spellings, the value after '=' and the value as the next
// argument.
TEST_F(Thumbnail, SizesOutsideOneTo32767AreRefused)
{
    const failure_case cases[] = {
        {"0", {{"a.mag", striped_mag(8, 2, false)}}, {"--thumbnail=0", "a.mag"}, 2,
         "mag2png: --thumbnail wants a number from 1 to 32767, not \"0\"\n"},
        {"no number", {{"a.mag", striped_mag(8, 2, false)}}, {"--thumbnail", "big", "a.mag"}, 2,
         "mag2png: --thumbnail wants a number from 1 to 32767, not \"big\"\n"},
    };
    for (const failure_case &c : cases)
        expect_failure(MAG2PNG, c);
}

} // namespace
