// SPDX-License-Identifier: MIT
// Tests of png2mag's colour reduction: photo-like pictures brought down to
// 16 or 256 colours on the grid of the machine's palette, decoded by the
// reference decoder, their error beside pngquant's at the same colour count;
// dithering; pictures that need no reduction kept exactly; the grid's
// values; the options' error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <set>

#include "colour_reduction.h"
#include "picture_fixtures.h"
#include "png_test_support.h"
#include "reference_decoder.h"
#include "test_support.h"

namespace {

const std::string PNG2MAG = PNG2MAG_PATH;
const std::string PNGQUANT = PNGQUANT_PATH;

class ColourReduction : public ScratchDirTest {};

const int WIDTH = 160, HEIGHT = 100;

// A photo-like picture of true colour: every channel a smooth field of its
// own plus a little noise (a fixed generator: the same picture every run).
std::string photo_rgb()
{
    std::string rgb;
    uint32_t seed = 12345;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const double fields[3] = {
                128 + 100 * std::sin(x / 23.0) * std::cos(y / 31.0),
                128 + 110 * std::cos((x + y) / 41.0),
                40 + 180.0 * y / HEIGHT * (0.5 + 0.5 * std::sin(x / 17.0)),
            };
            for (double field : fields) {
                seed = seed * 1103515245 + 12345;
                const double noise = static_cast<int>(seed >> 16 & 15) - 7.5;
                rgb.push_back(static_cast<char>(std::lround(std::fmin(255, std::fmax(0, field + noise)))));
            }
        }
    return rgb;
}

// The metric: the mean of the squared differences of every channel (red,
// green, blue) of every pixel, in 8-bit values.
double mean_square_error(const std::string &a, const std::string &b)
{
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]);
        sum += d * d;
    }
    return a.empty() ? 0 : sum / static_cast<double>(a.size());
}

// A MAG file decoded by the reference decoder; its pixels as red, green,
// blue (the raw image file less its 4 bytes of size).
struct decoded {
    reference_picture picture;
    std::string rgb;
};

decoded reference_of(const std::string &mag)
{
    decoded d;
    const char *refused =
        reference_decode(std::vector<uint8_t>(mag.begin(), mag.end()), &d.picture);
    EXPECT_EQ(refused, nullptr) << refused;
    if (refused == nullptr)
        d.rgb.assign(d.picture.raw.begin() + 4, d.picture.raw.end());
    return d;
}

// True when every channel of every palette entry lies on the grid of
// `bits` bits a channel (each level's bits repeated down into the low bits).
bool palette_on(const reference_picture &picture, int bits)
{
    for (const auto &entry : picture.palette)
        for (uint8_t value : entry) {
            const int level = value >> (8 - bits);
            int grid = 0;
            for (int shift = 8 - bits; shift > -bits; shift -= bits)
                grid |= shift >= 0 ? level << shift : level >> -shift;
            if ((grid & 0xFF) != value)
                return false;
        }
    return true;
}

TEST_F(ColourReduction, PhotoTo16Pc98ColoursNearPngquant)
{
    const std::string photo = photo_rgb();
    put("photo.png", rgb_png(WIDTH, HEIGHT, photo));
    program_run r = run(PNG2MAG, {"--colours=16", "photo.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const decoded mag = reference_of(file("photo.mag"));
    ASSERT_EQ(mag.picture.colours, 16);
    ASSERT_EQ(mag.picture.palette.size(), 16u);
    for (const auto &entry : mag.picture.palette)
        for (uint8_t value : entry)
            EXPECT_EQ(value % 17, 0) << static_cast<int>(value);
    const double ours = mean_square_error(photo, mag.rgb);

    // pngquant's own at 16 colours, posterized to 4 bits a channel the same
    // way, without dithering as png2mag without --dither.
    ASSERT_FALSE(PNGQUANT.empty()) << "pngquant is missing (scripts/ensure-tools test)";
    program_run q = run(PNGQUANT, {"--nofs", "--posterize", "4", "--output", "quant.png",
                                   "16", "photo.png"});
    ASSERT_EQ(q.status, 0) << q.err;
    std::string theirs_rgb;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(png_pixels(dir + "/quant.png", &theirs_rgb, &width, &height));
    const double theirs = mean_square_error(photo, theirs_rgb);
    EXPECT_LE(ours, theirs * 1.10) << "png2mag " << ours << ", pngquant " << theirs;
    EXPECT_GT(ours, 0);
}

struct machine_case {
    const char *machine;   // null: the default
    int bits;              // of the palette's grid
    int coarser_bits;      // a grid the palette is not all on (0: none)
};

const machine_case MACHINES[] = {
    {nullptr, 4, 0},
    {"pc98", 4, 0},
    {"x68000", 5, 4},
    {"any", 8, 5},
};

TEST_F(ColourReduction, PaletteOnTheMachinesGridAtBothDepths)
{
    const std::string photo = photo_rgb();
    put("photo.png", rgb_png(WIDTH, HEIGHT, photo));
    for (const int colours : {16, 256})
        for (const machine_case &m : MACHINES) {
            SCOPED_TRACE(std::to_string(colours) + " " + (m.machine ? m.machine : "default"));
            std::vector<std::string> args = {"-f", "--colours", std::to_string(colours)};
            if (m.machine != nullptr)
                args.push_back(std::string("--machine=") + m.machine);
            args.push_back("photo.png");
            program_run r = run(PNG2MAG, args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            const decoded mag = reference_of(file("photo.mag"));
            EXPECT_EQ(mag.picture.colours, colours);
            EXPECT_TRUE(palette_on(mag.picture, m.bits));
            if (m.coarser_bits != 0) {
                EXPECT_FALSE(palette_on(mag.picture, m.coarser_bits));
            }
            // Every pixel one of the palette's colours.
            std::set<std::string> palette;
            for (const auto &entry : mag.picture.palette)
                palette.insert(std::string(entry.begin(), entry.end()));
            for (size_t i = 0; i < mag.rgb.size(); i += 3)
                ASSERT_TRUE(palette.count(mag.rgb.substr(i, 3))) << i / 3;
        }
}

TEST_F(ColourReduction, DitherChangesThePixels)
{
    const std::string photo = photo_rgb();
    put("photo.png", rgb_png(WIDTH, HEIGHT, photo));
    ASSERT_EQ(run(PNG2MAG, {"--colours", "16", "-o", "plain.mag", "photo.png"}).status, 0);
    ASSERT_EQ(run(PNG2MAG, {"--colours", "16", "--dither", "-o", "dithered.mag", "photo.png"})
                  .status,
              0);
    const decoded plain = reference_of(file("plain.mag"));
    const decoded dithered = reference_of(file("dithered.mag"));
    EXPECT_TRUE(palette_on(dithered.picture, 4));
    size_t differing = 0;
    for (size_t i = 0; i < plain.rgb.size() && i < dithered.rgb.size(); i += 3)
        differing += plain.rgb.compare(i, 3, dithered.rgb, i, 3) != 0;
    EXPECT_GT(differing, static_cast<size_t>(WIDTH * HEIGHT / 20));
}

TEST_F(ColourReduction, VerboseTellsTheQualityAndTheErrorOfThePicture)
{
    const std::string photo = photo_rgb();
    put("photo.png", rgb_png(WIDTH, HEIGHT, photo));
    program_run r = run(PNG2MAG, {"-v", "--colours=16", "photo.png"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.err, m, std::regex("png2mag: photo\\.png: reduced to 16 "
                                                      "colours, quality ([0-9]+), mean square "
                                                      "error ([0-9]+\\.[0-9][0-9])\n")))
        << r.err;
    EXPECT_LE(std::stoi(m[1]), 100);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.2f",
                  mean_square_error(photo, reference_of(file("photo.mag")).rgb));
    EXPECT_EQ(m[2].str(), expected);
}

// A picture of `colours` colours, all on the 4-bit grid: the first pixels
// take them in turn.
std::string grid_picture_raw(int colours)
{
    return make_raw(40, 12, [=](int x, int y) {
        const int n = (y * 40 + x) % colours;
        return rgb{static_cast<uint8_t>(n % 16 * 17), static_cast<uint8_t>(n / 16 * 17),
                   static_cast<uint8_t>((n * 7) % 16 * 17)};
    });
}

struct exact_case {
    const char *what;
    std::string raw;
    std::vector<std::string> options;
    std::string err;   // with -v
};

TEST_F(ColourReduction, PicturesThatNeedNoReductionStayExact)
{
    // Off the 4-bit grid: kept exactly only without --colours or for "any".
    const std::string off_grid = make_raw(30, 10, [](int x, int y) {
        const int n = (y * 30 + x) % 200;
        return rgb{static_cast<uint8_t>(n), static_cast<uint8_t>(255 - n),
                   static_cast<uint8_t>(n * 3)};
    });
    const exact_case cases[] = {
        {"200 colours, no --colours", off_grid, {}, "png2mag: pic.png: 200 colours, kept exactly\n"},
        {"200 colours, --colours 256 --machine any", off_grid,
         {"--colours=256", "--machine", "any"}, "png2mag: pic.png: 200 colours, kept exactly\n"},
        {"12 colours of the grid, --colours 16", grid_picture_raw(12), {"--colours=16"},
         "png2mag: pic.png: 12 colours, kept exactly\n"},
        {"256 colours of the grid, --colours 256 --dither", grid_picture_raw(256),
         {"--colours=256", "--dither"}, "png2mag: pic.png: 256 colours, kept exactly\n"},
    };
    for (const exact_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string raw = c.raw;
        const int width = static_cast<uint8_t>(raw[0]) << 8 | static_cast<uint8_t>(raw[1]);
        const int height = static_cast<uint8_t>(raw[2]) << 8 | static_cast<uint8_t>(raw[3]);
        put("pic.png", rgb_png(width, height, raw.substr(4)));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-v", "pic.png"});
        program_run r = run(PNG2MAG, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(same_bytes(decode_mag(file("pic.mag")), raw));
        remove_all_files();
    }
}

TEST_F(ColourReduction, OptionErrorTexts)
{
    const std::string png = rgb_png(1, 1, std::string("\x01\x02\x03", 3));
    const failure_case cases[] = {
        {"colours not 16 or 256", {{"a.png", png}}, {"--colours=17", "a.png"}, 2,
         "png2mag: --colours wants 16 or 256, not \"17\"\n"},
        {"colours of no number", {{"a.png", png}}, {"--colours", "many", "a.png"}, 2,
         "png2mag: --colours wants 16 or 256, not \"many\"\n"},
        {"no such machine", {{"a.png", png}}, {"--colours=16", "--machine=msx", "a.png"}, 2,
         "png2mag: --machine wants pc98, x68000 or any, not \"msx\"\n"},
    };
    for (const failure_case &c : cases)
        expect_failure(PNG2MAG, c);
}

TEST(ColourGrid, ChannelsToTheNearestLevel)
{
    struct grid_case {
        int value, bits, expected;
    };
    const grid_case cases[] = {
        {0x00, 4, 0x00}, {0x08, 4, 0x00}, {0x09, 4, 0x11}, {0x7F, 4, 0x77},
        {0xF7, 4, 0xFF}, {0xFF, 4, 0xFF}, {0x80, 5, 0x84}, {0x7F, 5, 0x7B},
        {0x05, 5, 0x08}, {0x03, 5, 0x00}, {0xFF, 5, 0xFF}, {0x5A, 8, 0x5A},
    };
    for (const grid_case &c : cases)
        EXPECT_EQ(posterized_channel(static_cast<uint8_t>(c.value), c.bits), c.expected)
            << c.value << " at " << c.bits << " bits";
    const uint8_t on_grid[] = {0x00, 0x11, 0xFF, 0x84, 0x7B, 0x08};
    EXPECT_TRUE(palette_on_grid(on_grid, 1, MACHINE_PC98));
    EXPECT_FALSE(palette_on_grid(on_grid, 2, MACHINE_PC98));
    // 0x11 is a level of 4 bits but none of 5.
    EXPECT_FALSE(palette_on_grid(on_grid, 1, MACHINE_X68000));
    EXPECT_TRUE(palette_on_grid(on_grid + 3, 1, MACHINE_X68000));
    EXPECT_TRUE(palette_on_grid(on_grid, 2, MACHINE_ANY));
}

} // namespace
