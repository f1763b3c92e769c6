// SPDX-License-Identifier: MIT
// The MAG codec: the same bytes as the entry points on raw image files both
// ways, the damage report over whole, cut and damaged files, the first lines
// of a picture alone, and the writer's limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "magimage_internal.h"
#include "picture_fixtures.h"
#include "writer_test_support.h"

namespace {

rgb colour(int i)
{
    return {static_cast<uint8_t>(i * 11), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i ^ 0x33)};
}

// A picture of `colours` colours with repeats and noise, so that copies and
// new units both occur.
std::string corpus_raw(int width, int height, int colours)
{
    return make_raw(width, height, [=](int x, int y) {
        const int n = y * width + x;
        if (n < colours)
            return colour(n);
        const int block = (x / 6 + y / 3) % colours;
        return colour((x * y) % 7 == 0 ? (x * 13 + y * 7) % colours : block);
    });
}

struct picture_size {
    int width, height, colours;
};

const picture_size CORPUS[] = {
    {1, 1, 1}, {16, 3, 2}, {13, 7, 16}, {40, 30, 5}, {17, 1, 17}, {30, 20, 256}, {64, 40, 200},
};

// The core decoder over `mag` in memory: the picture's palette indexes
// turned into a raw image file, and the damage.
std::string core_decode(const std::string &mag, mag_damage *damage)
{
    mag_source source;
    source_from_memory(&source, reinterpret_cast<const uint8_t *>(mag.data()), mag.size());
    mag_facts facts;
    if (mag_read_facts(&source, &facts) != RES_SUCCESS)
        return "no facts";
    mag_decoder decoder;
    if (mag_decode_begin(&decoder, &source, &facts, 0) != RES_SUCCESS)
        return "not begun";
    std::string raw = make_raw(facts.width, 0, [](int, int) { return rgb{}; });
    raw[2] = static_cast<char>(facts.height >> 8);
    raw[3] = static_cast<char>(facts.height & 0xFF);
    std::vector<uint8_t> indexes(static_cast<size_t>(facts.width));
    for (int y = 0; y < facts.height; ++y) {
        mag_decode_line(&decoder, indexes.data());
        for (uint8_t index : indexes)
            raw.append(reinterpret_cast<const char *>(facts.palette + 3 * index), 3);
    }
    *damage = decoder.damage;
    return raw;
}

// The core encoder over the palette and indexes of `raw`.
std::string core_encode(const std::string &raw)
{
    FILE *in = stream_with(raw);
    uint8_t palette[PALETTE_BYTES] = {};
    int16_t width = 0, height = 0;
    read_raw_header(in, &width, &height);
    const int16_t colours = collect_palette(in, 256, palette);
    std::fclose(in);
    std::vector<uint8_t> indexes;
    for (size_t at = 4; at + 3 <= raw.size(); at += 3)
        for (int i = 0; i < colours; ++i)
            if (raw.compare(at, 3, reinterpret_cast<const char *>(palette + 3 * i), 3) == 0) {
                indexes.push_back(static_cast<uint8_t>(i));
                break;
            }
    mag_indexed_picture picture;
    picture.width = width;
    picture.height = height;
    picture.colours = colours <= 16 ? 16 : 256;
    picture.palette = palette;
    picture.indexes = indexes.data();
    picture.row_stride = static_cast<size_t>(width);
    FILE *out = std::tmpfile();
    mag_sink sink = sink_to_stream(out);
    const result_code result = mag_encode_picture(&picture, &sink);
    std::string mag = all_of(out);
    std::fclose(out);
    return result == RES_SUCCESS ? mag : "result " + std::to_string(result);
}

class Codec : public ScratchDirTest {};

TEST_F(Codec, TheCoreGivesTheBytesOfTheEntryPointsBothWays)
{
    for (const picture_size &p : CORPUS) {
        SCOPED_TRACE(testing::Message() << p.width << " x " << p.height << ", " << p.colours);
        const std::string raw = corpus_raw(p.width, p.height, p.colours);
        const encoding e = encode_raw(raw);
        ASSERT_EQ(e.result, RES_SUCCESS);
        EXPECT_EQ(e.colours, p.colours);
        EXPECT_TRUE(core_encode(raw) == e.mag);
        mag_damage damage;
        EXPECT_TRUE(core_decode(e.mag, &damage) == raw);
        EXPECT_TRUE(decode_mag(e.mag) == raw);
        EXPECT_FALSE(mag_damaged(damage));
    }
}

// ---------------------------------------------------------------------------
// The damage report

// Where the areas of a file of this library's writer begin.
struct areas {
    size_t flag_a, flag_b, pixel_data;
};

areas areas_of(const std::string &mag)
{
    const size_t header = 34;
    return {header + field32(mag, header + 12), header + field32(mag, header + 16),
            header + field32(mag, header + 24)};
}

void set32(std::string *mag, size_t at, uint32_t value)
{
    (*mag).replace(at, 4, le32(value));
}

// The file with its last flag A byte left out (and the offsets behind it
// moved), as an encoder that stores floor(F x H / 8) flag A bytes writes it.
std::string floor_flag_a(const std::string &mag)
{
    const areas at = areas_of(mag);
    std::string cut = mag;
    cut.erase(at.flag_b - 1, 1);
    set32(&cut, 34 + 16, uint32_t(at.flag_b - 1 - 34));
    set32(&cut, 34 + 24, uint32_t(at.pixel_data - 1 - 34));
    return cut;
}

struct damage_case {
    const char *what;
    std::string mag;
    mag_damage expected;
};

TEST_F(Codec, TheDamageReportCountsWhatTheFileLacks)
{
    // 40 x 30 at 5 colours; flag A 150 bits = 19 bytes (the last holds 6).
    const std::string whole = encode_raw(corpus_raw(40, 30, 5)).mag;
    const areas at = areas_of(whole);
    ASSERT_EQ(at.flag_b - at.flag_a, 19u);
    const size_t pixel_bytes = whole.size() - at.pixel_data;
    ASSERT_GT(pixel_bytes, 20u);

    std::vector<damage_case> cases;
    cases.push_back({"whole", whole, {}});
    cases.push_back({"bytes after the pixel data", whole + "trailing", {}});
    {
        mag_damage d;
        d.pixel_data_missing = 20;
        d.areas_past_end = 1;
        cases.push_back({"pixel data cut by 20 bytes", whole.substr(0, whole.size() - 20), d});
    }
    {
        mag_damage d;
        d.pixel_data_missing = int64_t(pixel_bytes);
        d.areas_past_end = 1;
        cases.push_back({"no pixel data", whole.substr(0, at.pixel_data), d});
    }
    {
        // Flag B one byte longer (a padding byte before the pixel data).
        std::string padded = whole.substr(0, at.pixel_data) + '\0' + whole.substr(at.pixel_data);
        set32(&padded, 34 + 20, uint32_t(at.pixel_data - at.flag_b + 1));
        set32(&padded, 34 + 24, uint32_t(at.pixel_data + 1 - 34));
        cases.push_back({"flag B padded to an even length", padded, {}});
    }
    {
        // Flag A stored with floor(F x H / 8) bytes, its lost bits 0: every
        // line below line 1 is the line above it.
        const std::string same_lines =
            encode_raw(make_raw(40, 30, [](int x, int) { return colour(x % 5); })).mag;
        cases.push_back({"flag A one byte short, the lost bits 0", floor_flag_a(same_lines), {}});
        // A flat 16 x 3 picture: flag A is the one byte E0, so all its bits
        // are lost, and all 12 units read new pixel data of which 2 bytes
        // are stored.
        mag_damage d;
        d.flag_a_missing = 1;
        d.pixel_data_missing = 22;
        cases.push_back({"flag A one byte short, the lost bits 1",
                         floor_flag_a(encode_raw(make_raw(16, 3, [](int, int) { return colour(1); })).mag),
                         d});
    }
    {
        // The file ends inside flag A: the bits it lacks read 0, the flag B
        // bytes of the bits held are missing, and so is all the pixel data.
        mag_damage d;
        d.pixel_data_missing = 600;
        d.flag_a_missing = 9;
        d.flag_b_missing = 40;
        d.areas_past_end = 3;
        cases.push_back({"the file ends inside flag A", whole.substr(0, at.flag_a + 10), d});
    }
    {
        mag_damage d;
        d.pixel_data_missing = 400;
        d.flag_b_missing = 60;
        d.areas_past_end = 2;
        cases.push_back({"the file ends inside flag B", whole.substr(0, at.flag_b + 20), d});
    }
    {
        mag_damage d;
        d.pixel_data_missing = int64_t(pixel_bytes - pixel_bytes / 3);
        d.areas_past_end = 1;
        cases.push_back({"the file ends inside the pixel data",
                         whole.substr(0, at.pixel_data + pixel_bytes / 3), d});
    }
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.what);
        mag_damage d;
        core_decode(c.mag, &d);
        EXPECT_EQ(d.pixel_data_missing, c.expected.pixel_data_missing);
        EXPECT_EQ(d.flag_a_missing, c.expected.flag_a_missing);
        EXPECT_EQ(d.flag_b_missing, c.expected.flag_b_missing);
        EXPECT_EQ(d.copies_outside, c.expected.copies_outside);
        EXPECT_EQ(d.eight_colour_values, c.expected.eight_colour_values);
        EXPECT_EQ(d.areas_past_end, c.expected.areas_past_end);
    }
}

// What the decoder stands in for the bytes that a file cut at `end` lacks:
// flag bytes of 0 (flag A bits of 0, flag B bytes that change nothing) and
// pixel data of 0xFF bytes, as many as any picture of its size can take.
std::string with_stand_ins(const std::string &whole, size_t end, int width, int height)
{
    const size_t pixel_data = areas_of(whole).pixel_data;
    std::string mag = whole.substr(0, end);
    if (end < pixel_data)
        mag.append(pixel_data - end, '\0');
    return mag + std::string(2 * size_t(width) * size_t(height) + 64, '\xFF');
}

TEST_F(Codec, AFileCutAnywhereDecodesAsTheStandInsForWhatItLacks)
{
    for (const picture_size &p : {picture_size{40, 30, 5}, picture_size{64, 40, 200},
                                  picture_size{300, 20, 16}}) {
        SCOPED_TRACE(testing::Message() << p.width << " x " << p.height << ", " << p.colours);
        const std::string whole = encode_raw(corpus_raw(p.width, p.height, p.colours)).mag;
        const areas at = areas_of(whole);
        const size_t ends[] = {at.flag_a,         at.flag_a + 1,     (at.flag_a + at.flag_b) / 2,
                               at.flag_b - 1,     at.flag_b,         at.flag_b + 1,
                               (at.flag_b + at.pixel_data) / 2,      at.pixel_data,
                               at.pixel_data + 1, at.pixel_data + 7, (at.pixel_data + whole.size()) / 2,
                               whole.size() - 1};
        for (size_t end : ends) {
            SCOPED_TRACE(testing::Message() << "cut at " << end << " of " << whole.size());
            const std::string cut = whole.substr(0, end);
            mag_damage d, stand_in_damage;
            const std::string raw = core_decode(cut, &d);
            EXPECT_TRUE(raw == core_decode(with_stand_ins(whole, end, p.width, p.height),
                                           &stand_in_damage));
            EXPECT_TRUE(decode_mag(cut) == raw);   // from a stream, block by block
            EXPECT_GT(d.pixel_data_missing, 0);
            EXPECT_EQ(d.copies_outside, stand_in_damage.copies_outside);
        }
    }
}

// A hand-made 16-colour picture of 8 x 2 (one flag byte a line) with the
// given flag A, flag B and pixel data.
std::string small_picture(uint8_t screen_mode, const std::string &flag_a, const std::string &flag_b,
                          const std::string &pixels, uint32_t flag_b_size)
{
    std::string mag = std::string(MAG_MAGIC, MAG_MAGIC_LENGTH) + "TEXT\x1A";
    mag += std::string("\0\0\0", 3);
    mag.push_back(static_cast<char>(screen_mode));
    mag += le16(0) + le16(0) + le16(7) + le16(1);
    const uint32_t flag_a_offset = 32 + 48;
    const uint32_t flag_b_offset = flag_a_offset + uint32_t(flag_a.size());
    mag += le32(flag_a_offset) + le32(flag_b_offset) + le32(flag_b_size) +
           le32(flag_b_offset + uint32_t(flag_b.size())) + le32(uint32_t(pixels.size()));
    return mag + std::string(48, '\x11') + flag_a + flag_b + pixels;
}

TEST_F(Codec, TheDamageReportCountsCopiesFromOutsideFlagsWithoutBytesAndEightColourValues)
{
    struct hand_case {
        const char *what;
        std::string mag;
        int64_t flag_b_missing, copies_outside, eight_colour_values, areas_past_end;
    } cases[] = {
        // Line 0: flag byte 0x41 (unit 0 copies from above line 0, unit 1
        // from the left); line 1 keeps it.  Units: 2 copies from outside.
        {"copies from above line 0", small_picture(0x00, "\x80", "\x41", "", 1), 0, 1, 0, 0},
        // Flag B stored as 2 bytes, of which the file holds 1.
        {"a flag A bit without its flag B byte",
         small_picture(0x00, "\xC0", std::string(1, '\0'), "", 2), 1, 0, 0, 1},
        {"8-colour values 8 to 15",
         small_picture(0x02, std::string(1, '\0'), "", "\x89\x01\x23\x45\x67\x01\x23\xF0", 0), 0,
         0, 3, 0},
    };
    for (const hand_case &c : cases) {
        SCOPED_TRACE(c.what);
        mag_damage d;
        core_decode(c.mag, &d);
        EXPECT_EQ(d.flag_b_missing, c.flag_b_missing);
        EXPECT_EQ(d.copies_outside, c.copies_outside);
        EXPECT_EQ(d.eight_colour_values, c.eight_colour_values);
        EXPECT_EQ(d.areas_past_end, c.areas_past_end);
    }
}

// ---------------------------------------------------------------------------
// The first lines alone, and the writer's limits

TEST_F(Codec, TheFirstLinesOfAPictureMakeARawFileOfThatHeight)
{
    const std::string raw = corpus_raw(40, 30, 20);
    const std::string mag = encode_raw(raw).mag;
    for (int lines : {1, 7, 29, 30, 31, 32767}) {
        SCOPED_TRACE(lines);
        FILE *in = stream_with(mag);
        FILE *out = std::tmpfile();
        int16_t width = 0, height = 0, bits = 0;
        EXPECT_EQ(mag_to_raw_lines(in, out, lines, &width, &height, &bits), RES_SUCCESS);
        const int rows = lines < 30 ? lines : 30;
        std::string expected = raw.substr(0, 4 + 3 * 40 * size_t(rows));
        expected[2] = static_cast<char>(rows >> 8);
        expected[3] = static_cast<char>(rows & 0xFF);
        EXPECT_TRUE(all_of(out) == expected);
        EXPECT_EQ(width, 40);
        EXPECT_EQ(height, rows);
        EXPECT_EQ(bits, 8);
        std::fclose(in);
        std::fclose(out);
    }
}

TEST(WriterLimits, TheFlagTableAndTheRingDecide)
{
    const struct {
        int32_t width, height, colours;
        bool takes;
    } cases[] = {
        {640, 819, 16, true},   {640, 820, 16, false},  {640, 409, 256, true},
        {640, 410, 256, false}, {7704, 1, 16, true},    {7705, 1, 16, false},
        {3852, 1, 256, true},   {3853, 1, 256, false},  {1, 32767, 16, true},
        {0, 1, 16, false},      {32768, 1, 16, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.colours);
        EXPECT_EQ(mag_writer_can_take_depth(c.width, c.height, c.colours), c.takes);
        if (c.colours == 16) {
            EXPECT_EQ(mag_writer_can_take(c.width, c.height), c.takes);
        }
    }
}

}  // namespace
