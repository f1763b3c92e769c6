// SPDX-License-Identifier: MIT
// Round trips: the raw image file that mag_to_raw makes of what raw_to_mag
// wrote is the raw image file encoded, byte for byte.
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "magimage_internal.h"
#include "picture_fixtures.h"
#include "writer_test_support.h"

namespace {

class RoundTrip : public ScratchDirTest {
protected:
    // Encodes and decodes `raw`; expects the same bytes back and the number
    // of colours found to be `colours`.
    void expect_round_trip(const std::string &raw, int colours)
    {
        const encoding e = encode_raw(raw);
        ASSERT_EQ(e.result, RES_SUCCESS);
        EXPECT_EQ(e.colours, colours);
        EXPECT_EQ(static_cast<uint8_t>(e.mag.at(34 + 3)), colours <= 16 ? 0x00 : 0x80);
        int16_t result = -1;
        const std::string decoded = decode_mag(e.mag, &result);
        EXPECT_EQ(result, RES_SUCCESS);
        EXPECT_TRUE(decoded == raw) << "the decoded picture differs";
        EXPECT_TRUE(entries().empty());
    }
};

// `n` distinct colours, drawn at random.
std::vector<rgb> random_colours(int n, std::mt19937 &random)
{
    std::set<uint32_t> taken;
    std::vector<rgb> colours;
    while (static_cast<int>(colours.size()) < n) {
        const uint32_t c = random() & 0xFFFFFF;
        if (taken.insert(c).second)
            colours.push_back({static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                               static_cast<uint8_t>(c)});
    }
    return colours;
}

// Pictures of palette indexes below n, each showing other copy positions;
// index (x, y) of a picture of width w.
typedef std::function<int(int x, int y, int n, std::mt19937 &random)> pattern;

const struct {
    const char *name;
    pattern index;
} PATTERNS[] = {
    {"noise", [](int, int, int n, std::mt19937 &r) { return int(r() % n); }},
    {"runs",
     [](int, int, int n, std::mt19937 &r) {
         static int last = 0;
         if (r() % 8 == 0)
             last = int(r() % n);
         return last % n;
     }},
    {"blocks", [](int x, int y, int n, std::mt19937 &) { return (x / 8 * 5 + y / 5 * 3) % n; }},
    {"columns", [](int x, int, int n, std::mt19937 &) { return (x / 3) % n; }},
    {"lines", [](int, int y, int n, std::mt19937 &) { return (y * 7) % n; }},
    {"checker", [](int x, int y, int n, std::mt19937 &) { return (x / 2 + y / 3) % 2 % n; }},
    {"diagonal", [](int x, int y, int n, std::mt19937 &) { return (x + y) % n; }},
    {"period 16 down",
     [](int x, int y, int n, std::mt19937 &) { return (x * 3 + (y % 16) * 11) % n; }},
};

// The picture of `pattern` with every one of the n colours used at least
// once (the first n pixels cycle through them in a random order).
std::string picture(int width, int height, int n, const pattern &index, std::mt19937 &random)
{
    const std::vector<rgb> colours = random_colours(n, random);
    std::vector<int> first(n);
    for (int i = 0; i < n; ++i)
        first[i] = i;
    std::shuffle(first.begin(), first.end(), random);
    return make_raw_indexed(width, height, colours.data(), [&](int x, int y) {
        const int i = y * width + x;
        return i < n ? first[i] : index(x, y, n, random);
    });
}

TEST_F(RoundTrip, PatternsOfEveryKindOfColourCount)
{
    std::mt19937 random(20240601);
    const int colour_counts[] = {1, 2, 3, 8, 15, 16, 17, 18, 64, 200, 255, 256};
    const int heights[] = {1, 2, 3, 16, 17, 18, 33, 70, 130, 409};
    int h = 0;
    for (const int n : colour_counts)
        for (const auto &p : PATTERNS) {
            const int grid = n <= 16 ? 8 : 4;
            const int width = grid * (1 + static_cast<int>(random() % 12));
            const int height = std::max(heights[h++ % 10], (n + width - 1) / width);
            SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(n) + " colours, " +
                         std::to_string(width) + " x " + std::to_string(height));
            expect_round_trip(picture(width, height, n, p.index, random), n);
        }
}

TEST_F(RoundTrip, LargestPictures)
{
    std::mt19937 random(5);
    // 640 x 409 at 256 colours fills the flag table to 65,440 bytes.
    expect_round_trip(picture(640, 409, 256, PATTERNS[2].index, random), 256);
    expect_round_trip(picture(640, 409, 16, PATTERNS[0].index, random), 16);
    // The widest lines the unit ring allows.
    expect_round_trip(picture(7704, 2, 16, PATTERNS[6].index, random), 16);
    expect_round_trip(picture(3852, 2, 256, PATTERNS[0].index, random), 256);
}

TEST_F(RoundTrip, WidthsOffTheUnitGrid)
{
    std::mt19937 random(11);
    for (const int n : {2, 16, 17, 256})
        for (const int width : {1, 2, 3, 5, 7, 12, 17, 30, 33}) {
            const int height = std::max(5, (n + width - 1) / width);
            SCOPED_TRACE(std::to_string(n) + " colours, width " + std::to_string(width));
            expect_round_trip(picture(width, height, n, PATTERNS[1].index, random), n);
        }
}

} // namespace
