// SPDX-License-Identifier: MIT
// Tests of the MAG reader: hand-built MAG files decoded and their raw image
// files compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "magimage_internal.h"
#include "picture_fixtures.h"
#include "test_support.h"
#include "writer_test_support.h"

// ---------------------------------------------------------------------------
// Every array allocation of this test program goes through malloc here, so
// that a test can see the largest block the reader asks for and make the
// n-th one fail.

namespace {
struct allocation_watch {
    bool watching = false;
    size_t largest = 0;
    long count = 0;
    long fail_at = 0;   // 0: none fails
};
allocation_watch watch;
}  // namespace

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    if (watch.watching) {
        ++watch.count;
        if (size > watch.largest)
            watch.largest = size;
        if (watch.count == watch.fail_at)
            return nullptr;
    }
    return std::malloc(size > 0 ? size : 1);
}

void *operator new[](std::size_t size)
{
    void *block = std::malloc(size > 0 ? size : 1);
    if (block == nullptr)
        std::abort();
    return block;
}

void operator delete[](void *block) noexcept
{
    std::free(block);
}

void operator delete[](void *block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void *block, const std::nothrow_t &) noexcept
{
    std::free(block);
}

namespace {

// ---------------------------------------------------------------------------
// Building MAG files

// The colour of palette entry i in these tests: red and green never equal,
// so a swap shows.
rgb colour(int i)
{
    return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
            static_cast<uint8_t>(i ^ 0x5A)};
}

// A palette as a MAG file stores it: green, red, blue.
std::string stored_palette(const std::vector<rgb> &colours)
{
    std::string bytes;
    for (const rgb &c : colours) {
        bytes.push_back(static_cast<char>(c.g));
        bytes.push_back(static_cast<char>(c.r));
        bytes.push_back(static_cast<char>(c.b));
    }
    return bytes;
}

// The stored palette of a picture of `colours` colours (16, 8 or 256),
// entry i being colour(i).  An 8-colour picture stores 16 entries of which
// the last 8 are not used: they get colours that no test expects.
std::string test_palette(int colours)
{
    std::vector<rgb> entries;
    const int stored = colours == 256 ? 256 : 16;
    for (int i = 0; i < stored; ++i)
        entries.push_back(colours == 8 && i >= 8 ? rgb{0xEE, 0x11, static_cast<uint8_t>(i)}
                                                 : colour(i));
    return stored_palette(entries);
}

uint8_t screen_mode_of(int colours)
{
    return colours == 256 ? 0x80 : colours == 8 ? 0x02 : 0x00;
}

struct mag_picture {
    std::string magic = std::string(MAG_MAGIC, MAG_MAGIC_LENGTH);
    std::string comment = std::string("PC98TESTER  a test picture\x1A", 27);
    uint8_t screen_mode = 0x00;
    uint16_t x_start = 0, y_start = 0, x_end = 0, y_end = 0;
    std::string palette;
    std::string flag_a, flag_b, pixels;
    // Stored fields other than those that the layout gives.
    std::optional<uint32_t> flag_a_offset, flag_b_offset, flag_b_size, pixel_data_offset;
    std::string after_flag_b;   // bytes between flag B and the pixel data
};

// A picture of `colours` colours, width x height at (0, 0), with the test
// palette.
mag_picture picture(int colours, int width, int height)
{
    mag_picture p;
    p.screen_mode = screen_mode_of(colours);
    p.x_end = static_cast<uint16_t>(width - 1);
    p.y_end = static_cast<uint16_t>(height - 1);
    p.palette = test_palette(colours);
    return p;
}

std::string mag_bytes(const mag_picture &p)
{
    const uint32_t flag_a = 32 + static_cast<uint32_t>(p.palette.size());
    const uint32_t flag_b = flag_a + static_cast<uint32_t>(p.flag_a.size());
    const uint32_t pixels =
        flag_b + static_cast<uint32_t>(p.flag_b.size() + p.after_flag_b.size());
    std::string bytes = p.magic + p.comment;
    bytes += std::string("\0\0\0", 3);
    bytes.push_back(static_cast<char>(p.screen_mode));
    bytes += le16(p.x_start) + le16(p.y_start) + le16(p.x_end) + le16(p.y_end);
    bytes += le32(p.flag_a_offset.value_or(flag_a));
    bytes += le32(p.flag_b_offset.value_or(flag_b));
    bytes += le32(p.flag_b_size.value_or(static_cast<uint32_t>(p.flag_b.size())));
    bytes += le32(p.pixel_data_offset.value_or(pixels));
    bytes += le32(static_cast<uint32_t>(p.pixels.size()));
    return bytes + p.palette + p.flag_a + p.flag_b + p.after_flag_b + p.pixels;
}

// Flag A bytes from a text of '0' and '1' (other characters are passed
// over), the last byte filled up with 0 bits.
std::string bits(const std::string &text)
{
    std::string bytes;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            continue;
        if (n % 8 == 0)
            bytes.push_back('\0');
        if (c == '1')
            bytes.back() = static_cast<char>(bytes.back() | (0x80 >> (n % 8)));
        ++n;
    }
    return bytes;
}

std::string zero_bits(int count)
{
    return std::string(static_cast<size_t>((count + 7) / 8), '\0');
}

// 4-bit pixel values packed two to a byte, the left one in the high nibble.
std::string nibbles(const std::vector<int> &values)
{
    std::string bytes;
    for (size_t i = 0; i < values.size(); i += 2)
        bytes.push_back(static_cast<char>(values[i] << 4 |
                                          (i + 1 < values.size() ? values[i + 1] : 0)));
    return bytes;
}

std::string repeat(const std::string &bytes, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += bytes;
    return all;
}

// The raw image file of width x height whose pixel (x, y) is palette entry
// index(x, y) of the test palette.
std::string expected_raw(int width, int height, const std::function<int(int x, int y)> &index)
{
    return make_raw(width, height, [&](int x, int y) { return colour(index(x, y)); });
}

// ---------------------------------------------------------------------------
// Decoding

struct decoding {
    result_code result = -1;
    int16_t width = 77, height = 77, bits_per_pixel = 77;
    std::string raw;
};

decoding decode(const std::string &mag)
{
    decoding d;
    FILE *in = stream_with(mag);
    FILE *out = std::tmpfile();
    if (in == nullptr || out == nullptr) {
        ADD_FAILURE() << "no temporary stream";
    } else {
        d.result = mag_to_raw(in, out, &d.width, &d.height, &d.bits_per_pixel);
        d.raw = all_of(out);
    }
    if (in != nullptr)
        std::fclose(in);
    if (out != nullptr)
        std::fclose(out);
    return d;
}

decoding decode(const mag_picture &p)
{
    return decode(mag_bytes(p));
}

struct stream_closer {
    void operator()(FILE *stream) const { std::fclose(stream); }
};
typedef std::unique_ptr<FILE, stream_closer> stream_ptr;

// ---------------------------------------------------------------------------
// Colour modes, byte orders, the header

struct unit_case {
    int colours;
    int width;
    std::vector<int> entries;   // of the pixels of the units 12 34 and 56 78
};

TEST(MagReader, DecodesUnitsInTheirPixelOrder)
{
    // 16 colours: high nibble, low nibble, byte by byte; 256: byte by byte.
    const unit_case cases[] = {
        {16, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {256, 4, {0x12, 0x34, 0x56, 0x78}},
    };
    for (const unit_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours");
        mag_picture p = picture(c.colours, c.width, 1);
        p.flag_a = bits("0");
        p.pixels = "\x12\x34\x56\x78";
        const decoding d = decode(p);
        EXPECT_EQ(d.result, RES_SUCCESS);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, 1);
        EXPECT_EQ(d.bits_per_pixel, c.colours == 256 ? 8 : 4);
        EXPECT_EQ(d.raw, expected_raw(c.width, 1, [&](int x, int) { return c.entries[x]; }));
    }
}

TEST(MagReader, SwapsThePaletteToRedGreenBlue)
{
    mag_picture p = picture(16, 8, 1);
    p.palette.replace(3, 3, "\x70\xF0\x00", 3);   // entry 1: green, red, blue
    p.flag_a = bits("0");
    p.pixels = "\x11\x11\x11\x11";
    EXPECT_EQ(decode(p).raw, std::string("\x00\x08\x00\x01", 4) + repeat(std::string("\xF0\x70\x00", 3), 8));
}

struct mode_case {
    uint8_t screen_mode;
    int colours;
};

TEST(MagReader, ScreenModeChoosesTheColours)
{
    const mode_case cases[] = {
        {0x00, 16}, {0x01, 16}, {0x04, 16}, {0x02, 8}, {0x03, 8},
        {0x80, 256}, {0x82, 256}, {0x81, 256}, {0xFF, 256},
    };
    // Two lines of new units; the pixel data byte i is (37 i + 11) mod 256.
    for (const mode_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "screen mode " << int(c.screen_mode));
        const int flag_bytes = c.colours == 256 ? 2 : 1;
        mag_picture p = picture(c.colours, 8, 2);
        p.screen_mode = c.screen_mode;
        p.flag_a = zero_bits(2 * flag_bytes);
        for (int i = 0; i < 8 * flag_bytes; ++i)
            p.pixels.push_back(static_cast<char>((37 * i + 11) & 0xFF));
        const decoding d = decode(p);
        EXPECT_EQ(d.result, RES_SUCCESS);
        EXPECT_EQ(d.height, 2);
        EXPECT_EQ(d.bits_per_pixel, c.colours == 256 ? 8 : 4);
        const auto data = [&](int i) { return (37 * i + 11) & 0xFF; };
        EXPECT_EQ(d.raw, expected_raw(8, 2, [&](int x, int y) {
                      if (c.colours == 256)
                          return data(8 * y + x);
                      const int byte = data(4 * y + x / 2);
                      const int value = x % 2 == 0 ? byte >> 4 : byte & 0x0F;
                      return c.colours == 8 ? value & 7 : value;
                  }));
    }
}

TEST(MagReader, SkipsTheCommentUpToTheHeaderStart)
{
    std::string long_comment;
    for (int i = 0; i < 700; ++i)
        long_comment.push_back(static_cast<char>(i % 255 + 1));   // every byte but 0x00
    const std::string comments[] = {"", "\x1A", "PC98", long_comment,
                                    std::string("a\x1A\x1A\nb\x1A", 6)};
    for (const std::string &comment : comments) {
        SCOPED_TRACE(testing::Message() << "comment of " << comment.size() << " bytes");
        mag_picture p = picture(16, 8, 2);
        p.comment = comment;
        p.flag_a = bits("01");
        p.flag_b = "\x40";   // line 1, unit 0 copies the unit above
        p.pixels = "\x12\x34\x56\x78\x9A\xBC";
        const decoding d = decode(p);
        EXPECT_EQ(d.result, RES_SUCCESS);
        const int line0[] = {1, 2, 3, 4, 5, 6, 7, 8};
        const int line1[] = {1, 2, 3, 4, 9, 10, 11, 12};
        EXPECT_EQ(d.raw, expected_raw(8, 2, [&](int x, int y) {
                      return y == 0 ? line0[x] : line1[x];
                  }));
    }
}

// 640 x 400 at 16 colours: line 0 of new units, line 1 copies it with flag 4
// everywhere, the lines below keep those flags.
mag_picture full_screen_picture(uint16_t x_start, uint16_t y_start)
{
    mag_picture p = picture(16, 640, 400);
    p.x_start = x_start;
    p.y_start = y_start;
    p.x_end = static_cast<uint16_t>(x_start + 639);
    p.y_end = static_cast<uint16_t>(y_start + 399);
    p.flag_a = bits(std::string(80, '0') + std::string(80, '1')) + zero_bits(80 * 398);
    p.flag_b = std::string(80, '\x44');
    for (int i = 0; i < 320; ++i)
        p.pixels.push_back(static_cast<char>(i * 7));
    return p;
}

TEST(MagReader, DropsThePictureSPosition)
{
    const std::string expected = expected_raw(640, 400, [](int x, int) {
        const int byte = (x / 2 * 7) & 0xFF;
        return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
    });
    ASSERT_EQ(expected.size(), 768004u);
    ASSERT_EQ(expected.substr(0, 4), std::string("\x02\x80\x01\x90", 4));
    const decoding at_origin = decode(full_screen_picture(0, 0));
    EXPECT_EQ(at_origin.result, RES_SUCCESS);
    EXPECT_EQ(at_origin.width, 640);
    EXPECT_EQ(at_origin.height, 400);
    EXPECT_EQ(at_origin.bits_per_pixel, 4);
    EXPECT_TRUE(at_origin.raw == expected);
    const decoding moved = decode(full_screen_picture(8, 100));
    EXPECT_EQ(moved.result, RES_SUCCESS);
    EXPECT_TRUE(moved.raw == expected);
}

// ---------------------------------------------------------------------------
// Flags and copies

TEST(MagReader, FlagABitsRunOnAcrossLines)
{
    // 40 pixels: 5 flag bytes a line.  Line 0 takes bits 7..3 of flag A byte
    // 0 (all 0: new units), line 1 bits 2..0 and bits 7..6 of byte 1 (all 1:
    // flag B 0x44, copies from above), line 2 bits 5..1 of byte 1 (0 0 0 0 1:
    // the last flag byte becomes 0x44 ^ 0x40, so unit 8 is new and unit 9
    // still copies from above).
    mag_picture p = picture(16, 40, 3);
    p.flag_a = "\x07\xC2";
    p.flag_b = repeat("\x44", 5) + "\x40";
    std::vector<int> line0;
    for (int x = 0; x < 40; ++x)
        line0.push_back((x * 5 + 3) % 16);
    p.pixels = nibbles(line0) + nibbles({15, 14, 13, 12});
    const decoding d = decode(p);
    EXPECT_EQ(d.result, RES_SUCCESS);
    EXPECT_EQ(d.raw, expected_raw(40, 3, [&](int x, int y) {
                  if (y == 2 && x >= 32 && x < 36)
                      return 15 - (x - 32);
                  return line0[x];
              }));
}

struct copy_position {
    int dx;
    int dy;
};
const copy_position COPY_POSITION[16] = {
    {0, 0},   {-1, 0},  {-2, 0},  {-4, 0},  {0, -1},  {-1, -1}, {0, -2},  {-1, -2},
    {-2, -2}, {0, -4},  {-1, -4}, {-2, -4}, {0, -8},  {-1, -8}, {-2, -8}, {0, -16},
};

TEST(MagReader, EveryFlagCopiesFromItsPosition)
{
    // 256 colours, 16 pixels (8 units) a line.  Lines 0 to 15 are new units,
    // unit k of line y being the bytes 8y + k and 128 + 8y + k; on line 16
    // units 0 to 3 are new and units 4 to 7 copy with flag f.
    for (int f = 1; f < 16; ++f) {
        SCOPED_TRACE(testing::Message() << "flag " << f);
        mag_picture p = picture(256, 16, 17);
        p.flag_a = zero_bits(64) + bits("0011");
        p.flag_b = std::string(2, static_cast<char>(f * 0x11));
        for (int y = 0; y < 16; ++y)
            for (int k = 0; k < 8; ++k) {
                p.pixels.push_back(static_cast<char>(8 * y + k));
                p.pixels.push_back(static_cast<char>(128 + 8 * y + k));
            }
        for (int k = 0; k < 4; ++k)
            p.pixels += {static_cast<char>(0xF0 + k), static_cast<char>(0xF8 + k)};
        // Copies of copies followed back to the new unit.
        std::function<int(int, int, int)> unit_byte = [&](int k, int y, int half) {
            if (y < 16)
                return 8 * y + k + 128 * half;
            if (k < 4)
                return 0xF0 + k + 8 * half;
            return unit_byte(k + COPY_POSITION[f].dx, y + COPY_POSITION[f].dy, half);
        };
        const decoding d = decode(p);
        EXPECT_EQ(d.result, RES_SUCCESS);
        EXPECT_EQ(d.raw, expected_raw(16, 17, [&](int x, int y) {
                      return unit_byte(x / 2, y, x % 2);
                  }));
    }
}

TEST(MagReader, TheRingWrapsAfterSeventeenLines)
{
    // 8 pixels (2 units) a line at 16 colours.  Lines 0 to 15: new units,
    // line y showing y 0 y 1 | y 2 y 3.  Line 16: flags 15 15 (line 0).
    // Line 17 (in line 0's ring row): 15 4, units of line 1 and line 16.
    // Line 18: 4 15, units of line 17 and line 2.
    mag_picture p = picture(16, 8, 19);
    p.flag_a = zero_bits(16) + bits("111");
    p.flag_b = "\xFF\x0B\xBB";
    for (int y = 0; y < 16; ++y)
        p.pixels += nibbles({y, 0, y, 1, y, 2, y, 3});
    const auto new_line = [](int y, int x) {
        const int values[] = {y, 0, y, 1, y, 2, y, 3};
        return values[x];
    };
    const decoding d = decode(p);
    EXPECT_EQ(d.result, RES_SUCCESS);
    EXPECT_EQ(d.raw, expected_raw(8, 19, [&](int x, int y) {
                  if (y == 16)
                      return new_line(0, x);
                  if (y == 17 || y == 18)
                      return x < 4 ? new_line(1, x) : new_line(y == 17 ? 0 : 2, x);
                  return new_line(y, x);
              }));
}

TEST(MagReader, EveryCopyFromOutsideThePictureGivesUnitZero)
{
    // Line 0, unit 0: every copy reaches outside; unit 1 is new.
    for (int f = 1; f < 16; ++f) {
        SCOPED_TRACE(testing::Message() << "flag " << f);
        mag_picture p = picture(16, 8, 1);
        p.flag_a = bits("1");
        p.flag_b = std::string(1, static_cast<char>(f << 4));
        p.pixels = "\x9A\xBC";
        const decoding d = decode(p);
        EXPECT_EQ(d.result, RES_SUCCESS);
        const int values[] = {0, 0, 0, 0, 9, 10, 11, 12};
        EXPECT_EQ(d.raw, expected_raw(8, 1, [&](int x, int) { return values[x]; }));
    }
}

TEST(MagReader, CopiesLeftOfUnitZeroOrAboveLineZeroGiveUnitZero)
{
    // 32 pixels (8 units) a line at 16 colours; lines 0 to 4 new, unit k of
    // line y showing 1 + (y + k) % 15 in all four pixels.  Line 5:
    //   unit 0 flag 3 (4 units left: outside)    unit 1 flag 15 (above line 0)
    //   unit 2 flag 12 (above line 0)            unit 3 flag 9 (line 1, unit 3)
    //   unit 4 flag 3 (unit 0 of this line)      unit 5 flag 2 (unit 3)
    //   unit 6 new                               unit 7 flag 14 (above line 0)
    mag_picture p = picture(16, 32, 6);
    p.flag_a = bits(std::string(20, '0') + "1111");
    p.flag_b = "\x3F\xC9\x32\x0E";
    const auto value = [](int k, int y) { return 1 + (y + k) % 15; };
    for (int y = 0; y < 5; ++y)
        for (int k = 0; k < 8; ++k) {
            const int v = value(k, y);
            p.pixels += nibbles({v, v, v, v});
        }
    p.pixels += nibbles({3, 5, 7, 9});
    const decoding d = decode(p);
    EXPECT_EQ(d.result, RES_SUCCESS);
    EXPECT_EQ(d.raw, expected_raw(32, 6, [&](int x, int y) {
                  const int k = x / 4;
                  if (y < 5)
                      return value(k, y);
                  const int line5[] = {0, 0, 0, value(3, 1), 0, value(3, 1), -1, 0};
                  if (k == 6) {
                      const int fresh[] = {3, 5, 7, 9};
                      return fresh[x % 4];
                  }
                  return line5[k];
              }));
}

// ---------------------------------------------------------------------------
// Widths and x starts off the grid

struct span_case {
    int colours;
    uint16_t x_start;
    uint16_t x_end;
};

TEST(MagReader, WritesExactlyThePixelsFromXStartToXEnd)
{
    const span_case cases[] = {
        {16, 0, 12}, {16, 0, 0}, {16, 0, 8},  {16, 3, 12}, {16, 5, 13}, {16, 7, 8},
        {16, 8, 20}, {16, 15, 16}, {8, 2, 30}, {256, 0, 4}, {256, 1, 6}, {256, 3, 4},
        {256, 2, 2}, {256, 6, 13},
    };
    // Two lines of new units over the aligned span; decoded pixel p of line
    // y (counted from x start rounded down) has the value p + y (mod 16 at
    // 16 and 8 colours, p + 16 y at 256 colours).
    for (const span_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours, x " << c.x_start << " to "
                                        << c.x_end);
        const int grid = c.colours == 256 ? 4 : 8;
        const int lead = c.x_start % grid;
        const int width = c.x_end - c.x_start + 1;
        const int flag_bytes = (lead + width + grid - 1) / grid;
        mag_picture p = picture(c.colours, width, 2);
        p.x_start = c.x_start;
        p.x_end = c.x_end;
        p.flag_a = zero_bits(2 * flag_bytes);
        for (int y = 0; y < 2; ++y) {
            std::vector<int> line;
            for (int q = 0; q < grid * flag_bytes; ++q)
                line.push_back(c.colours == 256 ? (q + 16 * y) & 0xFF : (q + y) % 16);
            if (c.colours == 256)
                p.pixels += std::string(line.begin(), line.end());
            else
                p.pixels += nibbles(line);
        }
        const decoding d = decode(p);
        EXPECT_EQ(d.result, RES_SUCCESS);
        EXPECT_EQ(d.width, width);
        EXPECT_EQ(d.raw, expected_raw(width, 2, [&](int x, int y) {
                      const int q = lead + x;
                      if (c.colours == 256)
                          return (q + 16 * y) & 0xFF;
                      return c.colours == 8 ? (q + y) % 16 & 7 : (q + y) % 16;
                  }));
    }
}

// ---------------------------------------------------------------------------
// Large pictures

TEST(MagReader, DecodesFlagBBeyondSixteenBitSizes)
{
    // 1000 x 300 at 256 colours: 250 flag bytes a line, 75,000 flag B bytes.
    // Every flag A bit is 1; flag B is 0 but for the last line, which gets
    // 0x44 everywhere and so copies line 298.
    const int width = 1000, height = 300, flag_bytes = 250;
    mag_picture p = picture(256, width, height);
    p.flag_a = std::string((flag_bytes * height + 7) / 8, '\xFF');
    p.flag_b = std::string(flag_bytes * (height - 1), '\0') + std::string(flag_bytes, '\x44');
    const auto data = [](int x, int y) { return (x * 31 + y * 17 + (x * y >> 3)) & 0xFF; };
    for (int y = 0; y < height - 1; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels.push_back(static_cast<char>(data(x, y)));
    const decoding d = decode(p);
    EXPECT_EQ(d.result, RES_SUCCESS);
    EXPECT_TRUE(d.raw == expected_raw(width, height, [&](int x, int y) {
                    return data(x, y == height - 1 ? height - 2 : y);
                }));
}

TEST(MagReader, DecodesLinesOfMoreUnitsThanASixteenBitRingHolds)
{
    // 8000 pixels at 16 colours: 2000 units a line, a ring of over 64 KB.
    const int width = 8000, flag_bytes = 1000;
    mag_picture p = picture(16, width, 2);
    p.flag_a = bits(std::string(flag_bytes, '0') + std::string(flag_bytes, '1'));
    p.flag_b = std::string(flag_bytes, '\x41');   // unit copies above, then left
    std::vector<int> line0;
    for (int x = 0; x < width; ++x)
        line0.push_back((x * 3 + x / 16) % 16);
    p.pixels = nibbles(line0);
    const decoding d = decode(p);
    EXPECT_EQ(d.result, RES_SUCCESS);
    EXPECT_TRUE(d.raw == expected_raw(width, 2, [&](int x, int y) {
                    // Line 1: each pair of units is the upper unit twice.
                    return y == 0 ? line0[x] : line0[x / 8 * 8 + x % 4];
                }));
}

// ---------------------------------------------------------------------------
// Failures

struct failure_case {
    const char *what;
    std::string bytes;
    result_code result;
    int16_t width, height, bits_per_pixel;
};

std::string with_size(int colours, uint16_t x_start, uint16_t x_end, uint16_t y_start,
                      uint16_t y_end)
{
    mag_picture p = picture(colours, 8, 1);
    p.x_start = x_start;
    p.x_end = x_end;
    p.y_start = y_start;
    p.y_end = y_end;
    p.flag_a = bits("0");
    p.pixels = "\x12\x34\x56\x78";
    return mag_bytes(p);
}

std::string with_magic(const std::string &magic)
{
    mag_picture p = picture(16, 8, 1);
    p.magic = magic;
    p.flag_a = bits("0");
    p.pixels = "\x12\x34\x56\x78";
    return mag_bytes(p);
}

TEST(MagReader, FailureTable)
{
    const failure_case cases[] = {
        {"empty file", "", RES_EMPTY_FILE, 0, 0, 0},
        {"one byte", "M", RES_DIFFERENT_FILE, 0, 0, 0},
        {"a line feed", "\n", RES_DIFFERENT_FILE, 0, 0, 0},
        {"six magic bytes", "MAKI02", RES_DIFFERENT_FILE, 0, 0, 0},
        {"the magic alone", "MAKI02  ", RES_READ_ERROR, 0, 0, 0},
        {"no header start", "MAKI02  PC98 comment\x1A no zero", RES_READ_ERROR, 0, 0, 0},
        {"older magic", with_magic("MAKI01A "), RES_DIFFERENT_FILE, 0, 0, 0},
        {"other digits", with_magic("MAKI03  "), RES_DIFFERENT_FILE, 0, 0, 0},
        {"lower case", with_magic("maki02  "), RES_DIFFERENT_FILE, 0, 0, 0},
        {"line feed in the magic", with_magic("MAKI02 \n"), RES_DIFFERENT_FILE, 0, 0, 0},
        {"early line feed", with_magic("MAKI\n02 "), RES_DIFFERENT_FILE, 0, 0, 0},
        {"zero in the magic", with_magic(std::string("MAKI02\0 ", 8)), RES_DIFFERENT_FILE, 0, 0,
         0},
        {"x end before x start", with_size(16, 10, 9, 0, 0), RES_DATA_SIZE_ERROR, 0, 1, 4},
        {"y end before y start", with_size(16, 0, 7, 100, 99), RES_DATA_SIZE_ERROR, 8, 0, 4},
        {"y end before y start, 256 colours", with_size(256, 0, 7, 5, 4), RES_DATA_SIZE_ERROR, 8,
         0, 8},
        {"negative width", with_size(16, 0, 0x8000, 0, 0), RES_DATA_SIZE_ERROR, -32767, 1, 4},
        {"negative height", with_size(16, 0, 7, 0, 0xFFFE), RES_DATA_SIZE_ERROR, 8, -1, 4},
        {"x end 0xFFFF", with_size(16, 0, 0xFFFF, 0, 0), RES_DATA_SIZE_ERROR, 0, 1, 4},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.what);
        const decoding d = decode(c.bytes);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.bits_per_pixel, c.bits_per_pixel);
        EXPECT_EQ(d.raw, "");
    }
}

TEST(MagReader, AnyWrongMagicByteIsADifferentFile)
{
    for (int i = 0; i < MAG_MAGIC_LENGTH; ++i) {
        std::string magic(MAG_MAGIC, MAG_MAGIC_LENGTH);
        magic[i] = static_cast<char>(magic[i] ^ 0x01);
        SCOPED_TRACE(magic);
        EXPECT_EQ(decode(with_magic(magic)).result, RES_DIFFERENT_FILE);
    }
    EXPECT_EQ(decode(with_magic(std::string(MAG_MAGIC, MAG_MAGIC_LENGTH))).result, RES_SUCCESS);
}

TEST(MagReader, RefusesInputStreamsThatCannotBeRead)
{
    stream_ptr out(std::tmpfile());
    ASSERT_TRUE(out);
    int16_t width = 5, height = 5, bits = 5;
    EXPECT_EQ(mag_to_raw(nullptr, out.get(), &width, &height, &bits), RES_READ_ERROR);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(mag_to_raw(nullptr, out.get(), nullptr, nullptr, nullptr), RES_READ_ERROR);

    // At its end on entry.
    stream_ptr at_end(stream_with(with_size(16, 0, 7, 0, 0)));
    ASSERT_TRUE(at_end);
    while (std::fgetc(at_end.get()) != EOF) {
    }
    EXPECT_EQ(mag_to_raw(at_end.get(), out.get(), &width, &height, &bits), RES_READ_ERROR);

    // A directory: its first read fails, which is a read error and not an
    // empty file; after that it is in its error state on entry.
    const std::string dir = make_scratch_dir("mag_reader");
    stream_ptr directory(std::fopen(dir.c_str(), "rb"));
    if (directory) {
        EXPECT_EQ(mag_to_raw(directory.get(), out.get(), nullptr, nullptr, nullptr),
                  RES_READ_ERROR);
        EXPECT_EQ(mag_to_raw(directory.get(), out.get(), nullptr, nullptr, nullptr),
                  RES_READ_ERROR);
    }
    directory.reset();
    remove_tree(dir);
    EXPECT_EQ(all_of(out.get()), "");
}

TEST(MagReader, RefusesOutputStreamsThatCannotBeWritten)
{
    const std::string mag = with_size(16, 0, 7, 0, 0);
    stream_ptr in(stream_with(mag));
    ASSERT_TRUE(in);
    int16_t width = 0, height = 0, bits = 0;
    EXPECT_EQ(mag_to_raw(in.get(), nullptr, &width, &height, &bits), RES_WRITE_ERROR);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(bits, 4);

    // In its error state: a stream open for reading only, written to once.
    const std::string dir = make_scratch_dir("mag_reader");
    const std::string path = dir + "/a.px";
    write_file(path, "old");
    {
        stream_ptr failed(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(failed);
        std::fputc('x', failed.get());
        ASSERT_NE(std::ferror(failed.get()), 0);
        std::rewind(in.get());
        EXPECT_EQ(mag_to_raw(in.get(), failed.get(), nullptr, nullptr, nullptr),
                  RES_WRITE_ERROR);
    }
    EXPECT_EQ(read_file(path), "old");
    remove_tree(dir);
}

TEST(MagReader, AFullDeviceGivesAWriteError)
{
    SKIP_WITHOUT_POSIX("/dev/full");
    const std::string mags[] = {with_size(16, 0, 7, 0, 0), mag_bytes(full_screen_picture(0, 0))};
    for (const std::string &mag : mags) {
        stream_ptr in(stream_with(mag));
        stream_ptr out(std::fopen("/dev/full", "wb"));
        ASSERT_TRUE(in);
        if (!out)
            GTEST_SKIP() << "no /dev/full";
        EXPECT_EQ(mag_to_raw(in.get(), out.get(), nullptr, nullptr, nullptr), RES_WRITE_ERROR);
    }
}

TEST(MagReader, ShortOfMemoryAtAnyBlockGivesTheRawHeaderOnly)
{
    const std::string mag = mag_bytes(full_screen_picture(0, 0));
    const std::string header("\x02\x80\x01\x90", 4);
    bool some_failed = false;
    for (long n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "block " << n << " fails");
        watch = allocation_watch{true, 0, 0, n};
        decoding d = decode(mag);
        const long blocks = watch.count;
        watch = allocation_watch{};
        if (blocks < n) {   // every block was had: the picture is decoded
            EXPECT_EQ(d.result, RES_SUCCESS);
            EXPECT_EQ(d.raw.size(), 768004u);
            break;
        }
        some_failed = true;
        EXPECT_EQ(d.result, RES_NO_MEMORY);
        EXPECT_EQ(d.width, 640);
        EXPECT_EQ(d.height, 400);
        EXPECT_EQ(d.bits_per_pixel, 4);
        EXPECT_EQ(d.raw, header);
        ASSERT_LT(n, 100);
    }
    EXPECT_TRUE(some_failed);
}

// ---------------------------------------------------------------------------
// Damaged pictures

TEST(MagReader, MissingPixelDataReadsAsFF)
{
    // No pixel data at all: every byte is 0xFF, palette entry 15 at 16
    // colours, 255 at 256 colours, and at 8 colours 15 - 8 = 7.
    const mode_case cases[] = {{0x00, 16}, {0x02, 8}, {0x80, 256}};
    for (const mode_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours");
        mag_picture p = picture(c.colours, 8, 2);
        p.flag_a = zero_bits(c.colours == 256 ? 4 : 2);
        const decoding d = decode(p);
        EXPECT_EQ(d.result, RES_SUCCESS);
        const int entry = c.colours == 256 ? 255 : c.colours == 16 ? 15 : 7;
        EXPECT_EQ(d.raw, expected_raw(8, 2, [&](int, int) { return entry; }));
    }
}

TEST(MagReader, AHeaderCutShortReadsItsMissingFieldsAsFF)
{
    // The file ends after y end: the offsets and sizes read 0xFFFFFFFF (no
    // flag areas, the pixel data far past the end), the palette is missing.
    mag_picture p = picture(16, 8, 2);
    const std::string whole = mag_bytes(p);
    const size_t cut = MAG_MAGIC_LENGTH + p.comment.size() + 12;
    const decoding d = decode(whole.substr(0, cut));
    EXPECT_EQ(d.result, RES_SUCCESS);
    EXPECT_EQ(d.width, 8);
    EXPECT_EQ(d.height, 2);
    EXPECT_EQ(d.raw, std::string("\x00\x08\x00\x02", 4) + std::string(3 * 16, '\xFF'));
}

TEST(MagReader, FlagAreasShorterThanThePictureKeepTheFlags)
{
    // 8 x 2 at 16 colours, both lines of new units, whatever part of the
    // flag areas is missing: missing flag A bits are 0, a missing flag B
    // byte changes nothing.
    struct flags {
        std::string a, b;
    };
    const flags cases[] = {{"", ""}, {std::string(1, '\0'), ""}, {"\xC0", ""}, {"\xC0", std::string(1, '\0')},
                           {"\x40", ""}};
    for (const flags &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.size() << " flag A, " << c.b.size()
                                        << " flag B bytes");
        mag_picture p = picture(16, 8, 2);
        p.flag_a = c.a;
        p.flag_b = c.b;
        p.pixels = "\x01\x23\x45\x67\x89\xAB\xCD\xEF";
        const decoding d = decode(p);
        EXPECT_EQ(d.result, RES_SUCCESS);
        EXPECT_EQ(d.raw, expected_raw(8, 2, [](int x, int y) { return 8 * y + x; }));
    }
}

TEST(MagReader, FlagBIsReadWhereTheStoredFlagAEnds)
{
    // Flag A is stored with two bytes more than the picture uses; flag B
    // follows them.  Line 1's unit 0 copies the unit above.
    mag_picture p = picture(16, 8, 2);
    p.flag_a = std::string("\x40\xFF\xFF", 3);
    p.flag_b = "\x40";
    p.pixels = "\x12\x34\x56\x78\x9A\xBC";
    const decoding d = decode(p);
    EXPECT_EQ(d.result, RES_SUCCESS);
    const int line1[] = {1, 2, 3, 4, 9, 10, 11, 12};
    EXPECT_EQ(d.raw, expected_raw(8, 2, [&](int x, int y) { return y == 0 ? x + 1 : line1[x]; }));
}

// The 40-byte file: the magic, the header start and the rest of the header,
// nothing more.
std::string forty_byte_file(uint8_t screen_mode, uint32_t flag_a_offset, uint32_t flag_b_offset,
                            uint32_t flag_b_size, uint32_t pixel_data_offset)
{
    std::string bytes(MAG_MAGIC, MAG_MAGIC_LENGTH);
    bytes += std::string("\0\0\0", 3);
    bytes.push_back(static_cast<char>(screen_mode));
    bytes += le16(0) + le16(0) + le16(639) + le16(399);
    bytes += le32(flag_a_offset) + le32(flag_b_offset) + le32(flag_b_size) +
             le32(pixel_data_offset) + le32(0xFFFFFFFF);
    return bytes;
}

TEST(MagReader, AbsurdSizeFieldsAskForNoMoreThanThePictureUses)
{
    const std::string files[] = {
        forty_byte_file(0x80, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF),
        forty_byte_file(0x80, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF),
        forty_byte_file(0x80, 0x80000000, 0x7FFFFFFF, 0x80000000, 32),
        forty_byte_file(0x80, 0xFFFFFFFF, 0x7FFFFFFE, 0xFFFFFFFE, 40),
        forty_byte_file(0x00, 0x20, 0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFF0),
        forty_byte_file(0x02, 0, 0, 0, 32),
    };
    // Nothing but the header: the palette and the pixels are 0xFF bytes.
    const std::string expected =
        std::string("\x02\x80\x01\x90", 4) + std::string(3 * 640 * 400, '\xFF');
    for (const std::string &file : files) {
        ASSERT_EQ(file.size(), 40u);
        watch = allocation_watch{true, 0, 0, 0};
        const decoding d = decode(file);
        const size_t largest = watch.largest;
        watch = allocation_watch{};
        EXPECT_EQ(d.result, RES_SUCCESS);
        EXPECT_TRUE(d.raw == expected);
        // The unit ring of a 640-pixel line at 256 colours is the largest.
        EXPECT_LE(largest, 12000u);
    }
}

TEST(MagReader, FlagAreasAreHeldOnlyAsFarAsThePictureUsesThem)
{
    // 8 x 1 at 16 colours (one flag byte) in a file of 100,000 bytes more,
    // whose flag A and flag B sizes claim nearly all of them and more.
    mag_picture p = picture(16, 8, 1);
    p.flag_a = std::string(1, '\0');
    p.after_flag_b = std::string(100000, '\xAA');
    p.flag_b_offset = 32 + 48 + 99990;
    p.flag_b_size = 0x7FFFFFFF;
    p.pixels = "\x12\x34\x56\x78";
    watch = allocation_watch{true, 0, 0, 0};
    const decoding d = decode(p);
    const size_t largest = watch.largest;
    watch = allocation_watch{};
    EXPECT_EQ(d.result, RES_SUCCESS);
    EXPECT_EQ(d.raw, expected_raw(8, 1, [](int x, int) { return x + 1; }));
    EXPECT_LE(largest, 256u);
}

// The picture with every byte from `cut` on replaced as the reader counts
// missing bytes: 0x00 in the flag areas, 0xFF elsewhere.
std::string filled_after(const std::string &mag, size_t cut, size_t flag_start, size_t flag_end)
{
    std::string filled = mag;
    for (size_t i = cut; i < filled.size(); ++i)
        filled[i] = (i >= flag_start && i < flag_end) ? '\0' : '\xFF';
    return filled;
}

TEST(MagReader, APictureCutShortAnywhereDecodesSafely)
{
    // One picture per colour mode with new units and copies, cut after every
    // byte.  Up to the header the result is the failure of the region; in
    // the header the sizes read are whatever the bytes left give; from the
    // palette on the file decodes like the whole file with the missing bytes
    // filled in as the reader counts them.
    for (int colours : {16, 8, 256}) {
        SCOPED_TRACE(testing::Message() << colours << " colours");
        mag_picture p = picture(colours, 16, 4);
        const int flag_bytes = colours == 256 ? 4 : 2;
        // Line 0 new; line 1 copies above for its first flag byte; lines 2
        // and 3 keep it, line 3's last flag byte copies from the left.
        std::string flag_text = std::string(flag_bytes, '0') + "1" +
                                std::string(flag_bytes - 1, '0') +
                                std::string(flag_bytes, '0') + std::string(flag_bytes - 1, '0') +
                                "1";
        p.flag_a = bits(flag_text);
        p.flag_b = "\x44\x12";
        for (int i = 0; i < 40; ++i)
            p.pixels.push_back(static_cast<char>(i * 29 + 7));
        const std::string mag = mag_bytes(p);
        const size_t header_start = MAG_MAGIC_LENGTH + p.comment.size();
        const size_t palette_start = header_start + MAG_HEADER_SIZE;
        const size_t flag_start = palette_start + p.palette.size();
        const size_t flag_end = flag_start + p.flag_a.size() + p.flag_b.size();
        for (size_t cut = 0; cut <= mag.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "cut after " << cut << " of " << mag.size());
            const decoding d = decode(mag.substr(0, cut));
            if (cut == 0) {
                EXPECT_EQ(d.result, RES_EMPTY_FILE);
            } else if (cut < MAG_MAGIC_LENGTH) {
                EXPECT_EQ(d.result, RES_DIFFERENT_FILE);
            } else if (cut <= header_start) {
                EXPECT_EQ(d.result, RES_READ_ERROR);
            } else if (cut < palette_start) {
                if (d.result == RES_SUCCESS) {
                    EXPECT_EQ(d.raw.size(), 4 + 3 * size_t(d.width) * size_t(d.height));
                } else {
                    EXPECT_EQ(d.result, RES_DATA_SIZE_ERROR);
                }
            } else {
                const decoding whole = decode(filled_after(mag, cut, flag_start, flag_end));
                EXPECT_EQ(d.result, RES_SUCCESS);
                EXPECT_EQ(whole.result, RES_SUCCESS);
                EXPECT_EQ(d.raw.size(), 4u + 3 * 16 * 4);
                EXPECT_EQ(d.raw, whole.raw);
            }
            if (d.result != RES_SUCCESS) {
                EXPECT_EQ(d.raw, "");
            }
        }
        // The whole file itself.
        EXPECT_EQ(decode(mag).result, RES_SUCCESS);
    }
}

// ---------------------------------------------------------------------------
// The small functions

TEST(MagReader, LittleEndianNumbers)
{
    stream_ptr stream(stream_with("\x34\x12\x78\x56\x34\x12\xFE"));
    ASSERT_TRUE(stream);
    EXPECT_EQ(read_le16(stream.get()), 0x1234);
    EXPECT_EQ(read_le32(stream.get()), 0x12345678u);
    // A byte that is not there counts as 0xFF.
    EXPECT_EQ(read_le16(stream.get()), 0xFFFE);
    EXPECT_NE(std::feof(stream.get()), 0);
    EXPECT_EQ(read_le32(stream.get()), 0xFFFFFFFFu);
}

struct palette_case {
    const char *what;
    std::string bytes;
    int entries;
    bool with_palette;
    result_code result;
    long position;
};

TEST(MagReader, ReadMagPaletteCases)
{
    std::string stored;
    for (int i = 0; i < 300 * 3; ++i)
        stored.push_back(static_cast<char>(i * 7 + 1));
    const palette_case cases[] = {
        {"16 entries", stored.substr(0, 60), 16, true, RES_SUCCESS, 48},
        {"16 entries, nothing after", stored.substr(0, 48), 16, true, RES_SUCCESS, 48},
        {"16 entries, one byte short", stored.substr(0, 47), 16, true, RES_READ_ERROR, 47},
        {"8 entries and 8 passed over", stored.substr(0, 60), 8, true, RES_SUCCESS, 48},
        {"8 entries, nothing passed over", stored.substr(0, 24), 8, true, RES_READ_ERROR, 24},
        {"256 entries", stored, 256, true, RES_SUCCESS, 768},
        {"16 entries passed over", stored.substr(0, 60), 16, false, RES_SUCCESS, 48},
        {"8 entries passed over", stored.substr(0, 60), 8, false, RES_SUCCESS, 48},
        {"256 entries passed over", stored, 256, false, RES_SUCCESS, 768},
        {"256 entries passed over, short", stored.substr(0, 700), 256, false, RES_READ_ERROR,
         700},
    };
    for (const palette_case &c : cases) {
        SCOPED_TRACE(c.what);
        stream_ptr stream(stream_with(c.bytes));
        ASSERT_TRUE(stream);
        uint8_t palette[3 * 256 + 3];
        std::fill(std::begin(palette), std::end(palette), uint8_t(0x33));
        EXPECT_EQ(read_mag_palette(stream.get(), c.entries, c.with_palette ? palette : nullptr),
                  c.result);
        EXPECT_EQ(std::ftell(stream.get()), c.position);
        if (!c.with_palette)
            continue;
        for (int i = 0; i < c.entries; ++i) {
            SCOPED_TRACE(testing::Message() << "entry " << i);
            const auto byte = [&](size_t at) {
                return at < c.bytes.size() ? uint8_t(c.bytes[at]) : uint8_t(0xFF);
            };
            EXPECT_EQ(palette[3 * i + 0], byte(3 * i + 1));   // red
            EXPECT_EQ(palette[3 * i + 1], byte(3 * i + 0));   // green
            EXPECT_EQ(palette[3 * i + 2], byte(3 * i + 2));   // blue
        }
        EXPECT_EQ(palette[3 * c.entries], 0x33);   // nothing written past the entries
    }
}

TEST(MagReader, ReadMagPaletteRefusesStreamsThatCannotBeRead)
{
    uint8_t palette[48];
    std::fill(std::begin(palette), std::end(palette), uint8_t(0x33));
    EXPECT_EQ(read_mag_palette(nullptr, 16, palette), RES_READ_ERROR);

    stream_ptr at_end(stream_with("ab"));
    ASSERT_TRUE(at_end);
    while (std::fgetc(at_end.get()) != EOF) {
    }
    EXPECT_EQ(read_mag_palette(at_end.get(), 16, palette), RES_READ_ERROR);
    for (uint8_t byte : palette)
        EXPECT_EQ(byte, 0x33);
}

struct rounding_case {
    int32_t value, unit, result;
};

TEST(MagReader, RoundToMultipleMovesAwayFromZero)
{
    const rounding_case cases[] = {
        {636, 8, 640}, {640, 8, 640},   {41, 8, 48},     {-3, 4, -4},
        {5, -4, 8},    {0, 8, 0},       {1, 4, 4},       {-1, 8, -8},
        {-8, 8, -8},   {-9, -8, -16},   {7, 1, 7},       {32767, 8, 32768},
        {32767, 4, 32768}, {INT32_MIN, 8, INT32_MIN}, {-2147483647, 2, INT32_MIN},
    };
    for (const rounding_case &c : cases)
        EXPECT_EQ(round_to_multiple(c.value, c.unit), c.result)
            << "round_to_multiple(" << c.value << ", " << c.unit << ")";
}

}  // namespace
