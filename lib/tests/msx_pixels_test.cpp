// SPDX-License-Identifier: MIT
// MSX pictures through the C interface: the kind of their pixels from the
// model flags, their rows as colours (YJK, YJK with palette pixels, SCREEN 6,
// at 16 and 256 colours) back to the colours they were coded from, damaged
// files, and the size each machine showed a picture at, row by row of the
// machines' table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <magimage/magimage.h>

#include "mag_pixels.h"
#include "msx_pictures.h"

namespace {

const msx_colour PALETTE[16] = {
    {0, 0, 0},       {255, 0, 0},     {0, 255, 0},     {0, 0, 255},
    {17, 34, 51},    {68, 85, 102},   {119, 136, 153}, {170, 187, 204},
    {221, 238, 255}, {1, 2, 3},       {4, 5, 6},       {7, 8, 9},
    {10, 11, 12},    {13, 14, 15},    {16, 17, 18},    {240, 240, 240},
};

struct decoded {
    mag_status status = MAG_OK;
    mag_info info = {};
    std::vector<uint8_t> rgb;
    mag_damage_counts damage = {};
};

decoded decode_rgb(const std::string &file)
{
    decoded out;
    mag_decoder *d = mag_decoder_new();
    mag_decoder_from_memory(d, file.data(), file.size());
    out.status = mag_decoder_info(d, &out.info);
    if (out.status == MAG_OK) {
        const size_t stride = 3 * size_t(out.info.rgb_width);
        out.rgb.assign(stride * out.info.height, 0);
        out.status = mag_decoder_rgb_rows(d, out.rgb.data(), stride, out.info.height);
        mag_decoder_damage(d, &out.damage);
    }
    mag_decoder_free(d);
    return out;
}

std::vector<uint8_t> bytes_of(const std::vector<msx_colour> &colours)
{
    std::vector<uint8_t> bytes;
    for (const msx_colour &c : colours) {
        bytes.push_back(c.r);
        bytes.push_back(c.g);
        bytes.push_back(c.b);
    }
    return bytes;
}

// Rows of `width` pixels made by the formula: groups of four of one J and K
// (varied across the picture, negative ones too; red, green and blue never
// past 0..31, where the clamp would lose the Y), a short last group grey;
// with `palette_every` > 0 every such pixel a palette entry and the others of
// even Y.
void yjk_rows(int width, int height, int palette_every, std::vector<uint8_t> *bytes,
              std::vector<msx_colour> *colours)
{
    for (int y = 0; y < height; ++y) {
        std::vector<msx_pixel> row(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x) {
            msx_pixel &p = row[size_t(x)];
            const int group = x / 4;
            const int j = (group * 7 + y * 3) % 24 - 12;
            const int k = (group * 5 + y * 11) % 20 - 10;
            int luma = 12 + (x * 3 + y * 5) % 6;   // no sum clamped: coded back exactly
            if (palette_every > 0)
                luma &= ~1;
            const bool whole_group = (x & ~3) + 4 <= width;
            if (palette_every > 0 && (x + y) % palette_every == 0) {
                p.entry = (x + 2 * y) % 16;
                p.colour = PALETTE[p.entry];
            } else {
                p.colour = whole_group ? yjk_colour(luma, j, k) : yjk_grey(luma);
            }
            colours->push_back(p.colour);
        }
        const std::vector<uint8_t> coded = yjk_bytes(row, palette_every > 0);
        bytes->insert(bytes->end(), coded.begin(), coded.end());
    }
}

}  // namespace

// Two groups worked by hand.  Y 16, K +3, J -2 gives red 14, green 19 and
// blue (((80 - 3) >> 1) + 2) >> 1 = 20, widened to 115, 156 and 165.  Y 0,
// K +3, J -21 gives red 0 (clamped), green 3 and, the shifts flooring,
// blue ((-3 >> 1) + 21) >> 1 = 9: 0, 24 and 74.
TEST(MsxPixels, HandWorkedYjkGroups)
{
    const std::vector<uint8_t> bytes = {0x83, 0x80, 0x86, 0x87, 0x03, 0x00, 0x03, 0x05};
    const decoded d = decode_rgb(msx_mag(bytes, 8, 0x44, 256, PALETTE));
    ASSERT_EQ(d.status, MAG_OK);
    EXPECT_EQ(d.info.pixels, MAG_PIXELS_YJK);
    EXPECT_EQ(d.info.rgb_width, 8u);
    const std::vector<uint8_t> expected = {115, 156, 165, 115, 156, 165, 115, 156, 165,
                                           115, 156, 165, 0,   24,  74,  0,   24,  74,
                                           0,   24,  74,  0,   24,  74};
    EXPECT_EQ(d.rgb, expected);
}

// Pictures coded from colours that the formula gives come back as exactly
// those colours, at both depths and with palette pixels among them; the
// widths leave short groups at the end (grey).
TEST(MsxPixels, YjkPicturesGiveBackTheirColours)
{
    struct kind_case {
        uint8_t flags;
        int colours;
        int width;
        int palette_every;
        int kind;
    };
    const kind_case cases[] = {
        {0x44, 256, 24, 0, MAG_PIXELS_YJK},         {0x40, 256, 22, 0, MAG_PIXELS_YJK},
        {0x44, 16, 16, 0, MAG_PIXELS_YJK},          {0x47, 16, 18, 0, MAG_PIXELS_YJK},
        {0x24, 256, 20, 3, MAG_PIXELS_YJK_PALETTE}, {0x20, 16, 23, 5, MAG_PIXELS_YJK_PALETTE},
    };
    for (const kind_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << ", " << c.colours
                                        << " colours, width " << c.width);
        std::vector<uint8_t> bytes;
        std::vector<msx_colour> colours;
        yjk_rows(c.width, 7, c.palette_every, &bytes, &colours);
        const decoded d = decode_rgb(msx_mag(bytes, c.width, c.flags, c.colours, PALETTE));
        ASSERT_EQ(d.status, MAG_OK);
        EXPECT_EQ(d.info.pixels, c.kind);
        EXPECT_EQ(d.info.width, uint32_t(c.colours == 256 ? c.width : 2 * c.width));
        EXPECT_EQ(d.info.rgb_width, uint32_t(c.width));
        EXPECT_EQ(d.rgb, bytes_of(colours));
    }
}

TEST(MsxPixels, Screen6GivesPaletteEntriesZeroToThree)
{
    for (int colours : {16, 256}) {
        SCOPED_TRACE(colours);
        std::vector<uint8_t> bytes;
        std::vector<msx_colour> expected;
        const int width = 36;
        for (int y = 0; y < 3; ++y) {
            std::vector<uint8_t> indexes;
            for (int x = 0; x < width; ++x) {
                indexes.push_back(uint8_t((x * 3 + y) % 4));
                expected.push_back(PALETTE[indexes.back()]);
            }
            const std::vector<uint8_t> row = screen6_bytes(indexes);
            bytes.insert(bytes.end(), row.begin(), row.end());
        }
        const decoded d = decode_rgb(msx_mag(bytes, width / 4, 0x64, colours, PALETTE));
        ASSERT_EQ(d.status, MAG_OK);
        EXPECT_EQ(d.info.pixels, MAG_PIXELS_SCREEN6);
        EXPECT_EQ(d.info.rgb_width, uint32_t(width));
        EXPECT_EQ(d.info.shown_width, uint32_t(width));
        EXPECT_EQ(d.info.shown_height, 6u);
        EXPECT_EQ(d.rgb, bytes_of(expected));
    }
}

// Palette pictures, MSX ones among them, give their palette's colours, and
// the stored rows are the indexes as before.
TEST(MsxPixels, PalettePicturesLookTheirIndexesUp)
{
    for (uint8_t flags : {0x00, 0x04, 0x14, 0x50, 0x30}) {
        SCOPED_TRACE(int(flags));
        const std::vector<uint8_t> bytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
        const std::string file = msx_mag(bytes, 4, flags, 16, PALETTE);
        const decoded d = decode_rgb(file);
        ASSERT_EQ(d.status, MAG_OK);
        EXPECT_EQ(d.info.pixels, MAG_PIXELS_PALETTE);
        EXPECT_EQ(d.info.rgb_width, 8u);
        std::vector<msx_colour> expected;
        for (int i = 0; i < 16; ++i)
            expected.push_back(PALETTE[i]);
        EXPECT_EQ(d.rgb, bytes_of(expected));
    }
}

// Files cut anywhere after their header still give every row (what is
// missing reads as the decoder's stand-ins), tell the damage, and never read
// or write outside their buffers.
TEST(MsxPixels, CutFilesAreToldAndGiveEveryRow)
{
    std::vector<uint8_t> bytes;
    std::vector<msx_colour> colours;
    yjk_rows(20, 9, 4, &bytes, &colours);
    for (uint8_t flags : {0x44, 0x24, 0x64}) {
        const std::string file = msx_mag(bytes, 20, flags, 16, PALETTE);
        mag_decoder *probe = mag_decoder_new();
        mag_decoder_from_memory(probe, file.data(), file.size());
        mag_info whole = {};
        ASSERT_EQ(mag_decoder_info(probe, &whole), MAG_OK);
        mag_decoder_free(probe);
        const size_t palette_end = file.size() - 60;
        for (size_t cut = palette_end; cut < file.size(); cut += 7) {
            SCOPED_TRACE(testing::Message() << "flags " << int(flags) << " cut at " << cut);
            const decoded d = decode_rgb(file.substr(0, cut));
            ASSERT_EQ(d.status, MAG_OK);
            EXPECT_EQ(d.rgb.size(), 3 * size_t(whole.rgb_width) * whole.height);
            EXPECT_GT(d.damage.pixel_data_missing + d.damage.flag_a_missing +
                          d.damage.flag_b_missing + d.damage.areas_past_end,
                      0);
        }
    }
}

TEST(MsxPixels, RgbRowsRefuseWhatTheyCannotFill)
{
    const std::string file = msx_mag({0x83, 0x80, 0x86, 0x87, 0, 0, 0, 0}, 4, 0x44, 256, PALETTE);
    mag_decoder *d = mag_decoder_new();
    uint8_t rgb[24] = {};
    EXPECT_EQ(mag_decoder_rgb_rows(nullptr, rgb, 12, 1), MAG_INVALID_ARGUMENT);
    EXPECT_EQ(mag_decoder_rgb_rows(d, rgb, 12, 1), MAG_BAD_STATE);
    mag_decoder_from_memory(d, file.data(), file.size());
    mag_info info;
    ASSERT_EQ(mag_decoder_info(d, &info), MAG_OK);
    EXPECT_EQ(mag_decoder_rgb_rows(d, rgb, 11, 1), MAG_INVALID_ARGUMENT);
    EXPECT_EQ(mag_decoder_rgb_rows(d, nullptr, 12, 1), MAG_INVALID_ARGUMENT);
    EXPECT_EQ(mag_decoder_rgb_rows(d, rgb, 12, 3), MAG_BAD_STATE);
    EXPECT_EQ(mag_decoder_rgb_rows(d, rgb, 12, 0), MAG_OK);
    uint8_t index_row[4];
    EXPECT_EQ(mag_decoder_rows(d, index_row, 4, 1), MAG_OK);   // the rows are shared
    EXPECT_EQ(mag_decoder_rgb_rows(d, rgb, 12, 1), MAG_OK);
    EXPECT_EQ(mag_decoder_rgb_rows(d, rgb, 12, 1), MAG_BAD_STATE);
    mag_decoder_free(d);
}

// How each machine showed the stored pixels: one case per row of the
// machines' table, the MSX model flags one by one.
TEST(ShownScale, EachMachineAsItShowedItsPictures)
{
    struct scale_case {
        uint8_t machine, flags, mode;
        int columns, rows;
    };
    const scale_case cases[] = {
        {0x00, 0x00, 0x00, 1, 1}, {0x00, 0x00, 0x01, 1, 2},   // PC-98, PC-88
        {0x88, 0x00, 0x00, 1, 1}, {0x88, 0x00, 0x01, 1, 2},   // PC-88VA
        {0x62, 0x00, 0x01, 1, 1}, {0x70, 0x00, 0x01, 1, 1},   // PC-98XA, PC-9821
        {0x68, 0x00, 0x01, 1, 1},                             // X68000
        {0x80, 0x00, 0x00, 1, 2}, {0x80, 0x00, 0x01, 1, 2},   // PC-80
        {0x99, 0x00, 0x01, 1, 1},                             // Macintosh
        {0x12, 0x00, 0x00, 1, 1}, {0x12, 0x00, 0x01, 1, 2},   // any other
        {0x03, 0x00, 0x01, 1, 1}, {0x03, 0x14, 0x00, 1, 1}, {0x03, 0x54, 0x00, 1, 1},
        {0x03, 0x04, 0x00, 1, 2}, {0x03, 0x07, 0x00, 1, 2},
        {0x03, 0x10, 0x00, 2, 1}, {0x03, 0x50, 0x00, 2, 1},
        {0x03, 0x20, 0x00, 2, 1}, {0x03, 0x24, 0x00, 1, 1},
        {0x03, 0x40, 0x00, 2, 1}, {0x03, 0x44, 0x01, 1, 1},
        {0x03, 0x60, 0x00, 1, 1}, {0x03, 0x64, 0x00, 1, 2},
        {0x03, 0x30, 0x01, 1, 1},                             // no model the table knows
    };
    for (const scale_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "machine " << int(c.machine) << " flags "
                                        << int(c.flags) << " mode " << int(c.mode));
        const mag_shown_scale s = mag_shown_scale_of(c.machine, c.flags, c.mode);
        EXPECT_EQ(s.columns, c.columns);
        EXPECT_EQ(s.rows, c.rows);
    }
}

// mag_info's shown size is the colours' size scaled so.
TEST(ShownScale, InfoGivesTheShownSize)
{
    std::vector<uint8_t> bytes;
    std::vector<msx_colour> colours;
    yjk_rows(8, 3, 0, &bytes, &colours);
    const decoded wide = decode_rgb(msx_mag(bytes, 8, 0x40, 16, PALETTE));
    EXPECT_EQ(wide.info.width, 16u);
    EXPECT_EQ(wide.info.shown_width, 16u);
    EXPECT_EQ(wide.info.shown_height, 3u);
    const decoded tall = decode_rgb(msx_mag(bytes, 8, 0x04, 256, PALETTE, 0x01));
    EXPECT_EQ(tall.info.shown_width, 8u);
    EXPECT_EQ(tall.info.shown_height, 6u);
}
