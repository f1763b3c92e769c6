// SPDX-License-Identifier: MIT
// The MAG writer's front end: its failure table case by case, the choice of
// the encoder, the encoding of pixels held in memory, and the palette scan.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "magimage_internal.h"
#include "picture_fixtures.h"
#include "writer_test_support.h"

namespace {

class Writer : public ScratchDirTest {};

std::string header(int width, int height)
{
    return {static_cast<char>(width >> 8), static_cast<char>(width & 0xFF),
            static_cast<char>(height >> 8), static_cast<char>(height & 0xFF)};
}

// n distinct colours, one per pixel of an n x 1 picture, then `repeat`
// pixels of the first colour again.
std::string distinct_colours(int n, int repeat = 0)
{
    return make_raw(n + repeat, 1, [n](int x, int) -> rgb {
        const int i = x < n ? x : 0;
        return {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7};
    });
}

TEST_F(Writer, FailureTable)
{
    const struct {
        const char *what;
        std::string raw;
        result_code result;
        int16_t width, height;
    } cases[] = {
        {"empty file", "", RES_EMPTY_FILE, 0, 0},
        {"1 byte", std::string(1, '\0'), RES_READ_ERROR, 0, 0},
        {"2 bytes", std::string("\x00\x05", 2), RES_READ_ERROR, 5, 0},
        {"3 bytes", std::string("\x00\x05\x00", 3), RES_READ_ERROR, 5, 0},
        {"width 0", header(0, 1) + "abc", RES_DATA_SIZE_ERROR, 0, 1},
        {"height 0", header(1, 0) + "abc", RES_DATA_SIZE_ERROR, 1, 0},
        {"width 0x8000", header(0x8000, 1) + "abc", RES_DATA_SIZE_ERROR, -32768, 1},
        {"height 0xFFFF", header(1, 0xFFFF) + "abc", RES_DATA_SIZE_ERROR, 1, -1},
        {"header only", header(2, 3), RES_DATA_ERROR, 2, 3},
        {"header and 1 byte", header(2, 3) + "a", RES_DATA_ERROR, 2, 3},
        {"header and 2 bytes", header(2, 3) + "ab", RES_DATA_ERROR, 2, 3},
        {"257 colours", distinct_colours(257), RES_DATA_ERROR, 257, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const encoding e = encode_raw(c.raw);
        EXPECT_EQ(e.result, c.result);
        EXPECT_EQ(e.width, c.width);
        EXPECT_EQ(e.height, c.height);
        EXPECT_EQ(e.colours, 0);
        EXPECT_EQ(e.mag, "");
    }
    EXPECT_TRUE(entries().empty());
}

TEST_F(Writer, AbsentRawStreamGivesReadError)
{
    FILE *mag = std::tmpfile();
    int16_t width = 9, height = 9, colours = 9;
    EXPECT_EQ(raw_to_mag(nullptr, mag, &width, &height, &colours), RES_READ_ERROR);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(colours, 0);
    EXPECT_EQ(all_of(mag), "");
    std::fclose(mag);
}

TEST_F(Writer, TheNumberOfColoursChoosesTheEncoder)
{
    const struct {
        int colours;
        uint8_t screen_mode;
        size_t palette_bytes;
    } cases[] = {{1, 0x00, 48}, {16, 0x00, 48}, {17, 0x80, 768}, {256, 0x80, 768}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.colours);
        const encoding e = encode_raw(distinct_colours(c.colours, 3));
        ASSERT_EQ(e.result, RES_SUCCESS);
        EXPECT_EQ(e.colours, c.colours);
        EXPECT_EQ(e.width, c.colours + 3);
        EXPECT_EQ(e.height, 1);
        EXPECT_EQ(static_cast<uint8_t>(e.mag[34 + 3]), c.screen_mode);
        EXPECT_EQ(field32(e.mag, 34 + 12), 32 + c.palette_bytes);
    }
}

TEST_F(Writer, PaletteInOrderOfFirstAppearanceUnusedEntriesZero)
{
    // White first, then black: white is entry 0, black entry 1.
    const encoding e = encode_raw(make_raw(8, 2, [](int x, int y) -> rgb {
        return x == 0 && y == 0 ? rgb{0xFF, 0xFE, 0xFD} : rgb{0, 0, 0};
    }));
    ASSERT_EQ(e.result, RES_SUCCESS);
    std::string palette("\xFE\xFF\xFD", 3);
    palette += std::string(45, '\0');
    EXPECT_EQ(e.mag.substr(66, 48), palette);
    // Unit 0 of line 0 holds indexes 0 1 1 1.
    EXPECT_EQ(e.mag.substr(34 + field32(e.mag, 34 + 24), 2), "\x01\x11");
}

TEST_F(Writer, AbsentPointersAreSkipped)
{
    const std::string raw = distinct_colours(20, 5);
    const encoding with = encode_raw(raw);
    FILE *in = stream_with(raw);
    FILE *mag = std::tmpfile();
    EXPECT_EQ(raw_to_mag(in, mag, nullptr, nullptr, nullptr), RES_SUCCESS);
    EXPECT_EQ(all_of(mag), with.mag);
    std::fclose(in);
    std::fclose(mag);
}

TEST_F(Writer, ColoursBehindThePictureCount)
{
    // A 1 x 1 picture of one colour with the pixels of 16 more colours
    // behind it in the file is written as a 256-colour picture.
    std::string raw = header(1, 1) + distinct_colours(17).substr(4);
    const encoding e = encode_raw(raw);
    ASSERT_EQ(e.result, RES_SUCCESS);
    EXPECT_EQ(e.colours, 17);
    EXPECT_EQ(static_cast<uint8_t>(e.mag[34 + 3]), 0x80);
}

// The pixels of a raw image file held in memory give the file that
// raw_to_mag writes of that file, its result and its colours, however the
// pixels end: whole, cut short, with more behind the picture, with too many
// colours; and a size no raw image file may have is refused alike.
TEST_F(Writer, PixelsInMemoryGiveTheFileOfTheirRawImage)
{
    const auto pattern = [](int colours) {
        return [colours](int x, int y) -> rgb {
            const int i = (x * 7 + y * 3) % colours;
            return {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i), 9};
        };
    };
    const std::string sixteen = make_raw(40, 30, pattern(16)).substr(4);
    const std::string many = make_raw(40, 30, pattern(200)).substr(4);
    const struct {
        const char *what;
        int16_t width, height;
        std::string pixels;
        result_code result;
    } cases[] = {
        {"16 colours", 40, 30, sixteen, RES_SUCCESS},
        {"200 colours", 40, 30, many, RES_SUCCESS},
        {"cut inside a pixel", 40, 30, sixteen.substr(0, 1000), RES_READ_ERROR},
        {"colours behind the picture", 20, 30, many, RES_SUCCESS},
        {"257 colours", 257, 1, distinct_colours(257).substr(4), RES_DATA_ERROR},
        {"no pixel", 2, 2, "ab", RES_DATA_ERROR},
        {"width 0", 0, 3, sixteen, RES_DATA_SIZE_ERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const encoding from_file = encode_raw(header(c.width, c.height) + c.pixels);
        EXPECT_EQ(from_file.result, c.result);
        // Room behind the pixels for what the colour lookup reads.
        std::vector<uint8_t> held(c.pixels.begin(), c.pixels.end());
        held.resize(held.size() + RAW_PIXELS_SLACK, 0x5A);
        FILE *mag = std::tmpfile();
        int16_t colours = -1;
        EXPECT_EQ(raw_pixels_to_mag(held.data(), static_cast<int64_t>(c.pixels.size()), c.width,
                                    c.height, mag, &colours),
                  from_file.result);
        EXPECT_EQ(colours, from_file.colours);
        EXPECT_EQ(all_of(mag), from_file.mag);
        std::fclose(mag);
    }
    EXPECT_TRUE(entries().empty());
}

// ---------------------------------------------------------------------------
// collect_palette

struct scan {
    int16_t count;
    std::string palette;   // the entries found, as held
    long position;         // of the stream afterwards
};

scan collect(const std::string &bytes, int16_t limit, long start = 4)
{
    uint8_t palette[768];
    std::fill(palette, palette + 768, 0xAA);
    FILE *stream = stream_with(bytes);
    std::fseek(stream, start, SEEK_SET);
    scan s;
    s.count = collect_palette(stream, limit, palette);
    s.position = std::ftell(stream);
    const int found = std::max(0, std::min<int>({s.count, limit, 256}));
    s.palette.assign(reinterpret_cast<char *>(palette), 3 * found);
    if (found < 256) {
        EXPECT_EQ(palette[3 * found], 0xAA);   // nothing stored behind them
    }
    std::fclose(stream);
    return s;
}

TEST(CollectPalette, DistinctTriplesInOrderOfFirstAppearance)
{
    const std::string bytes = "HEAD" + std::string("abcxyzabcabcxyz123xyz12");
    const scan s = collect(bytes, 256);
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.palette, "abcxyz123");   // the last 2 bytes are no triple
    EXPECT_EQ(s.position, 0);             // rewound
}

TEST(CollectPalette, MoreColoursThanTheLimit)
{
    const std::string bytes = "HEAD" + std::string("aaabbbcccaaadddeee");
    const scan s = collect(bytes, 3);
    EXPECT_EQ(s.count, 4);
    EXPECT_EQ(s.palette, "aaabbbccc");
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(collect(bytes, 4).count, 5);
    EXPECT_EQ(collect(bytes, 5).count, 5);
    EXPECT_EQ(collect(bytes, 5).palette, "aaabbbcccdddeee");
}

TEST(CollectPalette, TheWholePaletteAndOneColourMore)
{
    const scan all = collect(distinct_colours(256, 2), 256);
    EXPECT_EQ(all.count, 256);
    EXPECT_EQ(all.palette.substr(3 * 255), std::string("\xFF\x00\x07", 3));
    // A limit above what the palette block holds counts as 256.
    EXPECT_EQ(collect(distinct_colours(300), 1000).count, 257);
}

TEST(CollectPalette, NothingToScan)
{
    uint8_t palette[768];
    EXPECT_EQ(collect_palette(nullptr, 256, palette), 0);
    FILE *stream = stream_with("HEADabc");
    std::fseek(stream, 4, SEEK_SET);
    EXPECT_EQ(collect_palette(stream, 256, nullptr), 0);
    EXPECT_EQ(std::ftell(stream), 4);   // untouched
    std::fclose(stream);
    EXPECT_EQ(collect("HEAD", 256).count, 0);
}

} // namespace
