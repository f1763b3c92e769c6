// SPDX-License-Identifier: MIT
// MSX pictures and the shown size through mag2png and png2mag: YJK and
// SCREEN 6 pictures as RGB PNG pictures of their colours, --aspect stored
// (the stored pixels and a pHYs chunk of their aspect) and --aspect shown
// (rows or columns twice), the thumbnail at the shown size, damaged MSX
// files, and png2mag keeping what makes a picture show the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <magimage/magimage.h>

#include "msx_pictures.h"
#include "png_test_support.h"
#include "test_support.h"

namespace {

const std::string MAG2PNG = MAG2PNG_PATH;
const std::string PNG2MAG = PNG2MAG_PATH;

const msx_colour PALETTE[16] = {
    {0, 0, 0},    {255, 0, 0},  {0, 255, 0},  {0, 0, 255},  {9, 9, 9},    {80, 80, 80},
    {1, 2, 3},    {4, 5, 6},    {7, 8, 9},    {10, 11, 12}, {13, 14, 15}, {16, 17, 18},
    {19, 20, 21}, {22, 23, 24}, {25, 26, 27}, {240, 240, 240},
};

class MsxPng : public ScratchDirTest {};

// A 12 x 2 YJK picture (three groups a row, each of its own J and K) and its
// colours, red, green, blue a pixel.
std::string yjk_picture(uint8_t flags, std::string *colours)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 2; ++y) {
        std::vector<msx_pixel> row;
        for (int x = 0; x < 12; ++x) {
            msx_pixel p;
            p.colour = yjk_colour(12 + (x + y) % 5, (x / 4) * 4 - 5 + y, 3 - (x / 4) * 2);
            row.push_back(p);
            *colours += std::string{char(p.colour.r), char(p.colour.g), char(p.colour.b)};
        }
        const std::vector<uint8_t> coded = yjk_bytes(row, false);
        bytes.insert(bytes.end(), coded.begin(), coded.end());
    }
    return msx_mag(bytes, 12, flags, 16, PALETTE);
}

// Every pixel of `rgb` (width pixels a row) `columns` times across and every
// row `rows` times down.
std::string repeated(const std::string &rgb, int width, int columns, int rows)
{
    std::string out;
    for (size_t y = 0; y < rgb.size() / (3 * size_t(width)); ++y) {
        std::string row;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < columns; ++c)
                row += rgb.substr((y * size_t(width) + size_t(x)) * 3, 3);
        for (int r = 0; r < rows; ++r)
            out += row;
    }
    return out;
}

// The pHYs chunk's data (9 bytes) of a PNG file, "" when it has none.
std::string phys_of(const std::string &png)
{
    const size_t at = png.find("pHYs");
    return at == std::string::npos || at < 4 ? std::string() : png.substr(at + 4, 9);
}

std::string phys(uint8_t across, uint8_t down)
{
    return std::string{0, 0, 0, char(across), 0, 0, 0, char(down), 0};
}

struct png_seen {
    std::string rgb;
    int32_t width = 0, height = 0;
};

mag_info info_of(const std::string &file)
{
    mag_info info = {};
    mag_decoder *d = mag_decoder_new();
    mag_decoder_from_memory(d, file.data(), file.size());
    mag_decoder_info(d, &info);
    mag_decoder_free(d);
    return info;
}

}  // namespace

TEST_F(MsxPng, YjkPicturesAsStoredAndAsShown)
{
    std::string colours;
    put("yjk.mag", yjk_picture(0x40, &colours));   // shown with columns twice

    program_run r = run(MAG2PNG, {"yjk.mag"});
    ASSERT_EQ(r.status, 0) << r.err;
    png_seen stored;
    ASSERT_TRUE(png_pixels(dir + "/yjk.png", &stored.rgb, &stored.width, &stored.height));
    EXPECT_EQ(png_color_type(file("yjk.png")), 2);   // RGB
    EXPECT_EQ(stored.width, 12);
    EXPECT_EQ(stored.height, 2);
    EXPECT_TRUE(same_bytes(stored.rgb, colours));
    EXPECT_EQ(phys_of(file("yjk.png")), phys(1, 2));   // pixels twice as wide as tall
    EXPECT_NE(file("yjk.png").find("MAG:header"), std::string::npos);

    r = run(MAG2PNG, {"--aspect=shown", "-o", "shown.png", "yjk.mag"});
    ASSERT_EQ(r.status, 0) << r.err;
    png_seen shown;
    ASSERT_TRUE(png_pixels(dir + "/shown.png", &shown.rgb, &shown.width, &shown.height));
    EXPECT_EQ(shown.width, 24);
    EXPECT_EQ(shown.height, 2);
    EXPECT_TRUE(same_bytes(shown.rgb, repeated(colours, 12, 2, 1)));
    EXPECT_EQ(phys_of(file("shown.png")), "");
    EXPECT_EQ(file("shown.png").find("MAG:header"), std::string::npos);
}

TEST_F(MsxPng, PalettePicturesKeepTheirIndexesAndGetTheirAspect)
{
    struct aspect_case {
        uint8_t machine, flags, mode;
        int columns, rows;
        std::string phys;
    };
    const aspect_case cases[] = {
        {0x00, 0x00, 0x01, 1, 2, phys(2, 1)},   // a 200-line PC-98 picture
        {0x03, 0x04, 0x00, 1, 2, phys(2, 1)},   // MSX, 212 lines
        {0x03, 0x10, 0x00, 2, 1, phys(1, 2)},   // MSX, a 256-dot interlaced frame
        {0x62, 0x00, 0x01, 1, 1, ""},           // PC-98XA: never doubled
        {0x03, 0x24, 0x00, 1, 1, ""},           // MSX YJK with palette, 1:1
    };
    for (const aspect_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "machine " << int(c.machine) << " flags "
                                        << int(c.flags));
        // Two rows of 8 indexes (or, YJK with palette, 4 palette pixels).
        const std::vector<uint8_t> bytes = {0x18, 0x28, 0x38, 0x48, 0x58, 0x18, 0x28, 0x38};
        std::string file_bytes = msx_mag(bytes, 4, c.flags, 16, PALETTE, c.mode);
        file_bytes[file_bytes.find('\0', 8) + 1] = char(c.machine);
        put("p.mag", file_bytes);
        std::string stored_rgb;
        int32_t w = 0, h = 0;
        ASSERT_EQ(run(MAG2PNG, {"-f", "p.mag"}).status, 0);
        ASSERT_TRUE(png_pixels(dir + "/p.png", &stored_rgb, &w, &h));
        EXPECT_EQ(phys_of(file("p.png")), c.phys);
        const bool yjk = c.flags == 0x24;
        EXPECT_EQ(png_color_type(file("p.png")), yjk ? 2 : 3);
        EXPECT_EQ(w, yjk ? 4 : 8);
        ASSERT_EQ(run(MAG2PNG, {"-f", "--aspect", "shown", "-o", "s.png", "p.mag"}).status, 0);
        std::string shown_rgb;
        int32_t sw = 0, sh = 0;
        ASSERT_TRUE(png_pixels(dir + "/s.png", &shown_rgb, &sw, &sh));
        EXPECT_EQ(sw, w * c.columns);
        EXPECT_EQ(sh, h * c.rows);
        EXPECT_TRUE(same_bytes(shown_rgb, repeated(stored_rgb, w, c.columns, c.rows)));
        EXPECT_EQ(phys_of(file("s.png")), "");
        remove_all_files();
    }
}

TEST_F(MsxPng, Screen6AsColoursAndTheThumbnailAtTheShownSize)
{
    std::vector<uint8_t> indexes;
    std::string colours;
    for (int i = 0; i < 32; ++i) {
        indexes.push_back(uint8_t(i * 7 % 4));
        const msx_colour &c = PALETTE[indexes.back()];
        colours += std::string{char(c.r), char(c.g), char(c.b)};
    }
    const std::vector<uint8_t> bytes = screen6_bytes(indexes);   // 2 rows of 16
    put("s6.mag", msx_mag(bytes, 4, 0x64, 256, PALETTE));
    ASSERT_EQ(run(MAG2PNG, {"s6.mag"}).status, 0);
    std::string rgb;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(png_pixels(dir + "/s6.png", &rgb, &w, &h));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 2);
    EXPECT_TRUE(same_bytes(rgb, colours));
    EXPECT_EQ(phys_of(file("s6.png")), phys(2, 1));

    ASSERT_EQ(run(MAG2PNG, {"--thumbnail=64", "-o", "t.png", "s6.mag"}).status, 0);
    ASSERT_TRUE(png_pixels(dir + "/t.png", &rgb, &w, &h));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 4);
    EXPECT_TRUE(same_bytes(rgb, repeated(colours, 16, 1, 2)));

    std::string yjk_colours;
    put("yjk.mag", yjk_picture(0x40, &yjk_colours));   // shown 24 x 2
    ASSERT_EQ(run(MAG2PNG, {"--thumbnail=12", "-o", "ty.png", "yjk.mag"}).status, 0);
    ASSERT_TRUE(png_pixels(dir + "/ty.png", &rgb, &w, &h));
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 1);
}

TEST_F(MsxPng, DamagedMsxPicturesAreTold)
{
    std::string colours;
    const std::string whole = yjk_picture(0x44, &colours);
    put("cut.mag", whole.substr(0, whole.size() - 5));
    program_run r = run(MAG2PNG, {"cut.mag"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mag2png: cut.mag: damaged: pixel data is missing 5 bytes, 1 area is stored "
                     "past the end of the file; --salvage converts it anyway\n");
    EXPECT_EQ(files(), std::vector<std::string>{"cut.mag"});
    r = run(MAG2PNG, {"--salvage", "cut.mag"});
    EXPECT_EQ(r.status, 0);
    std::string rgb;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(png_pixels(dir + "/cut.png", &rgb, &w, &h));
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 2);
}

TEST_F(MsxPng, BackToMagKeepsWhatMakesItShowTheSame)
{
    // A palette picture of an MSX 212-line screen goes back with its facts.
    put("p.mag", msx_mag({0x01, 0x23, 0x45, 0x67, 0x76, 0x54, 0x32, 0x10}, 4, 0x04, 16, PALETTE));
    ASSERT_EQ(run(MAG2PNG, {"p.mag"}).status, 0);
    ASSERT_EQ(run(PNG2MAG, {"-o", "back.mag", "p.png"}).status, 0);
    const mag_info before = info_of(file("p.mag")), after = info_of(file("back.mag"));
    EXPECT_EQ(after.machine_code, 0x03);
    EXPECT_EQ(after.machine_flags, 0x04);
    EXPECT_EQ(after.shown_width, before.shown_width);
    EXPECT_EQ(after.shown_height, before.shown_height);
    ASSERT_EQ(run(MAG2PNG, {"-o", "again.png", "back.mag"}).status, 0);
    EXPECT_EQ(png_as_raw(dir + "/again.png"), png_as_raw(dir + "/p.png"));
}

// The colours of a YJK picture go back as palette indexes, with MSX flags of
// palette pixels that show at the same size (a YJK header over palette
// indexes would turn them into other colours).
TEST_F(MsxPng, YjkColoursGoBackAsPalettePixelsShownAlike)
{
    std::string colours;
    put("yjk.mag", yjk_picture(0x40, &colours));
    ASSERT_EQ(run(MAG2PNG, {"yjk.mag"}).status, 0);
    const program_run r = run(PNG2MAG, {"-o", "back.mag", "yjk.png"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "png2mag: yjk.png: note: the MSX picture's colours are stored as palette "
                     "indexes (model flags 10, not 40)\n");
    const mag_info before = info_of(file("yjk.mag")), after = info_of(file("back.mag"));
    EXPECT_EQ(after.pixels, MAG_PIXELS_PALETTE);
    EXPECT_EQ(after.machine_flags, 0x10);
    EXPECT_EQ(after.shown_width, before.shown_width);
    EXPECT_EQ(after.shown_height, before.shown_height);
    ASSERT_EQ(run(MAG2PNG, {"-o", "again.png", "back.mag"}).status, 0);
    EXPECT_EQ(png_as_raw(dir + "/again.png"), png_as_raw(dir + "/yjk.png"));
}
