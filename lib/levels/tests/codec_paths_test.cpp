// SPDX-License-Identifier: MIT
// The codec's fast paths against plain ones written out here straight from
// the format, byte for byte over tables of varied pictures, at every
// instruction set level this machine runs (codec_levels.h), the plain loops
// first:
//  - the encoder's trials made for many units at once, against one unit
//    after the other in trial order;
//  - the decoder's flag lines and units taken many at once from the
//    source's window, and mag_to_raw's rows turned into pixels many at once,
//    against a unit-by-unit decoding of the whole picture and a pixel-by-
//    pixel palette lookup, from memory and from streams, whole and cut;
//  - the colour table, alone and many pixels at once, against a linear
//    search through the palette, and the palette scan against a plain
//    collection in order of first appearance;
//  - the writer's files at every level against those of the plain level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "codec_levels.h"
#include "colour_loops.h"
#include "magimage_internal.h"
#include "picture_fixtures.h"

namespace {

// ---------------------------------------------------------------------------
// Levels

// The levels this machine lacks, said once in the test's output.
void say_missing_levels()
{
    static bool said = false;
    if (said || codec_machine_level() == CODEC_AVX512)
        return;
    said = true;
    std::string missing;
    for (int level = codec_machine_level() + 1; level <= CODEC_AVX512; ++level)
        missing += std::string(missing.empty() ? "" : ", ") +
                   codec_level_name(static_cast<codec_level>(level));
    std::printf("levels this machine lacks, not compared: %s\n", missing.c_str());
}

// Runs `check(level)` for each level this machine runs, the plain one
// first, for checks that take each level's loops directly.
template <class Check> void for_each_level(Check check)
{
    say_missing_levels();
    for (int level = CODEC_PLAIN; level <= codec_machine_level(); ++level) {
        SCOPED_TRACE(codec_level_name(static_cast<codec_level>(level)));
        check(static_cast<codec_level>(level));
    }
}

// Runs `check` with each level this machine runs in use, the plain one
// first, for checks of whole runs of the codec; the machine's level is in
// use again afterwards.
template <class Check> void at_each_level(Check check)
{
    for_each_level([&](codec_level level) {
        ASSERT_EQ(codec_use_level(level), level);
        check();
    });
    codec_use_level(codec_machine_level());
}

TEST(CodecLevels, TheMachinesLevelIsInUseAndCanBeLoweredButNotRaised)
{
    const codec_level machine = codec_machine_level();
    // The machine's, unless MAGIMAGE_LEVEL names another (the test
    // levels.forced_plain runs this with it set to plain).
    EXPECT_EQ(codec_level_in_use(), codec_starting_level(std::getenv("MAGIMAGE_LEVEL")));
    EXPECT_EQ(codec_use_level(CODEC_PLAIN), CODEC_PLAIN);
    EXPECT_EQ(codec_level_in_use(), CODEC_PLAIN);
    EXPECT_EQ(codec_use_level(CODEC_AVX512), machine);
    EXPECT_EQ(codec_level_in_use(), machine);
#if defined(__x86_64__)
    EXPECT_GE(machine, CODEC_SSE2);   // every x86-64 processor has SSE2
#endif
}

TEST(CodecLevels, TheEnvironmentNamesALevelAtMostTheMachines)
{
    const codec_level machine = codec_machine_level();
    const struct {
        const char *forced;
        codec_level level;
    } cases[] = {
        {"plain", CODEC_PLAIN},
        {"sse2", std::min(CODEC_SSE2, machine)},
        {"avx2", std::min(CODEC_AVX2, machine)},
        {"avx512", machine},
        {nullptr, machine},
        {"", machine},
        {"AVX2", machine},
        {"sse3", machine},
        {"plain ", machine},
        {"avx", machine},
    };
    for (const auto &c : cases)
        EXPECT_EQ(codec_starting_level(c.forced), c.level)
            << "MAGIMAGE_LEVEL=" << (c.forced != nullptr ? c.forced : "(not set)");
}

// ---------------------------------------------------------------------------
// The encoder

// Pictures of indexes: `kind` 0 flat areas, 1 noise over a few values, 2
// noise over all values, 3 stripes and repeats that reach every copy
// position, 4 noise that repeats every 16 lines (copies from furthest up
// only).
std::vector<uint8_t> index_picture(int width, int height, int colours, int kind, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> indexes(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = 0;
            switch (kind) {
            case 0: v = (x / 13 + y / 7) % 3; break;
            case 1: v = int(random() % 3); break;
            case 2: v = int(random() % unsigned(colours)); break;
            case 4: v = int((unsigned(x) * 2654435761u ^ unsigned(y % 16) * 40503u) >> 7); break;
            default: v = ((x / 4) % 5 == 0 ? x / 8 : y % 9) + int(random() % 8 == 0); break;
            }
            indexes[size_t(y) * size_t(width) + size_t(x)] = static_cast<uint8_t>(v % colours);
        }
    return indexes;
}

// Flag A, flag B and the pixel data of a picture, coded one unit after the
// other: each unit's flag is the first trial in MAG_TRIAL_ORDER whose
// position lies inside the picture and holds an equal unit.
std::string plain_areas(const std::vector<uint8_t> &indexes, int width, int height, int colours)
{
    const int per_unit = mag_pixels_per_unit(colours);
    const int bits = mag_index_bits(colours);
    const int flag_bytes = int(mag_flag_bytes_per_line(colours, width));
    const int units = 2 * flag_bytes;
    std::vector<unsigned> unit(size_t(units) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int k = 0; k < units; ++k) {
            unsigned u = 0;
            for (int i = 0; i < per_unit; ++i) {
                const int x = k * per_unit + i;
                u = u << bits | (x < width ? indexes[size_t(y) * size_t(width) + size_t(x)] : 0u);
            }
            unit[size_t(y) * size_t(units) + size_t(k)] = u;
        }
    std::vector<uint8_t> flags(size_t(flag_bytes) * size_t(height));
    std::string pixels;
    for (int y = 0; y < height; ++y)
        for (int k = 0; k < units; ++k) {
            const unsigned u = unit[size_t(y) * size_t(units) + size_t(k)];
            int flag = 0;
            for (int f : MAG_TRIAL_ORDER) {
                const int fx = k + MAG_COPY_POSITIONS[f].dx, fy = y + MAG_COPY_POSITIONS[f].dy;
                if (fx >= 0 && fy >= 0 && unit[size_t(fy) * size_t(units) + size_t(fx)] == u) {
                    flag = f;
                    break;
                }
            }
            if (flag == 0) {
                pixels.push_back(static_cast<char>(u >> 8));
                pixels.push_back(static_cast<char>(u & 0xFF));
            }
            uint8_t &byte = flags[size_t(y) * size_t(flag_bytes) + size_t(k / 2)];
            byte = static_cast<uint8_t>(k % 2 == 0 ? flag << 4 : byte | flag);
        }
    std::string flag_a((size_t(flag_bytes) * size_t(height) + 7) / 8, '\0'), flag_b;
    for (size_t i = 0; i < flags.size(); ++i) {
        const uint8_t above = i >= size_t(flag_bytes) ? flags[i - size_t(flag_bytes)] : 0;
        const uint8_t change = flags[i] ^ above;
        if (change != 0) {
            flag_a[i / 8] = static_cast<char>(flag_a[i / 8] | 0x80 >> (i % 8));
            flag_b.push_back(static_cast<char>(change));
        }
    }
    return flag_a + flag_b + pixels;
}

struct encoder_case {
    int width, height, colours, kind;
};

const encoder_case ENCODER_CASES[] = {
    {1, 1, 16, 0},    {3, 2, 16, 1},    {8, 1, 16, 2},    {9, 17, 16, 3},   {31, 18, 16, 1},
    {64, 40, 16, 0},  {100, 33, 16, 3}, {257, 20, 16, 2}, {640, 20, 16, 1}, {1, 1, 256, 0},
    {5, 3, 256, 2},   {4, 16, 256, 3},  {33, 17, 256, 1}, {130, 40, 256, 2}, {129, 19, 256, 3},
    {640, 24, 256, 0}, {7704, 1, 16, 1}, {3852, 2, 256, 3},
    // Lines of about one block at each level (8, 16, 32 units), and of a
    // block and a few units more.
    {24, 19, 16, 3},  {31, 18, 256, 3}, {33, 20, 16, 4},  {65, 17, 16, 3},  {36, 18, 256, 2},
    {120, 18, 16, 3}, {127, 34, 16, 4}, {136, 17, 16, 2}, {62, 17, 256, 3}, {68, 19, 256, 3},
    {70, 40, 256, 4}, {257, 35, 256, 4}, {640, 40, 16, 4},
};

TEST(CodecPaths, TheEncoderGivesTheAreasOfUnitByUnitTrials)
{
    unsigned seed = 1;
    for (const encoder_case &c : ENCODER_CASES) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.colours
                                        << " colours, kind " << c.kind);
        const std::vector<uint8_t> indexes =
            index_picture(c.width, c.height, c.colours, c.kind, seed++);
        const std::string plain = plain_areas(indexes, c.width, c.height, c.colours);
        uint8_t palette[PALETTE_BYTES] = {};
        mag_indexed_picture picture;
        picture.width = c.width;
        picture.height = c.height;
        picture.colours = c.colours;
        picture.palette = palette;
        picture.indexes = indexes.data();
        picture.row_stride = size_t(c.width);
        at_each_level([&] {
            std::vector<uint8_t> file(size_t(1) << 20);
            mag_sink sink = sink_to_memory(file.data(), file.size());
            ASSERT_EQ(mag_encode_picture(&picture, &sink), RES_SUCCESS);
            const size_t start =
                MAG_START_BYTES + MAG_ENTRY_BYTES * size_t(mag_stored_entries(c.colours));
            const std::string areas(reinterpret_cast<const char *>(file.data()) + start,
                                    size_t(sink.written) - start);
            EXPECT_TRUE(areas == plain);
        });
    }
}

// ---------------------------------------------------------------------------
// The decoder

struct decoder_case {
    int colours;            // 8, 16 or 256
    int width, height;
    uint16_t x_start;       // off the grid gives a line that starts inside a unit
    int new_percent;        // of the flags, flag 0
    int left_percent;       // of the flag bytes, 0x11
    double pixels_kept;     // of the pixel data the flags need
    int last_flag = 15;     // the other flags: 1 to last_flag (3: copies from the left only)
    int flag_b_cut = 0;     // flag B bytes the file lacks (its last ones)
};

const decoder_case DECODER_CASES[] = {
    {16, 8, 1, 0, 100, 0, 1.0},      {16, 640, 40, 0, 30, 40, 1.0},
    {16, 37, 20, 3, 50, 10, 1.0},    {16, 100, 19, 5, 20, 30, 0.5},
    {8, 64, 18, 1, 40, 20, 1.0},     {8, 33, 17, 6, 70, 0, 0.0},
    {256, 640, 30, 0, 30, 40, 1.0},  {256, 9, 25, 1, 60, 10, 1.0},
    {256, 301, 21, 2, 10, 60, 0.7},  {256, 4, 1, 3, 0, 100, 1.0},
    {16, 30000, 2, 7, 50, 20, 1.0},  {256, 23000, 2, 1, 50, 20, 0.9},
    {16, 2000, 12, 0, 100, 0, 1.0},  {256, 1500, 12, 0, 100, 0, 1.0},
    {16, 64, 20, 0, 0, 50, 1.0},     {256, 40, 20, 1, 0, 20, 1.0},
    {16, 64, 30, 2, 1, 30, 1.0},     {256, 12, 30, 0, 2, 30, 1.0},
    // Lines of about a block of 32 units and of 64 flag bytes, flag A bits
    // across byte boundaries, lines of copies from the left only, and
    // output blocks that end inside a line.
    {16, 128, 20, 0, 20, 20, 1.0},   {16, 129, 21, 0, 20, 20, 1.0},   {256, 64, 19, 0, 30, 10, 1.0},
    {256, 62, 18, 3, 30, 10, 1.0},   {256, 65, 17, 2, 15, 5, 1.0},    {8, 127, 20, 5, 25, 25, 1.0},
    {16, 1000, 25, 0, 10, 5, 1.0},   {16, 1001, 25, 7, 30, 60, 1.0},  {256, 999, 20, 1, 20, 30, 1.0},
    {16, 300, 20, 0, 10, 10, 1.0, 3}, {256, 200, 20, 2, 5, 0, 1.0, 3}, {256, 333, 20, 1, 40, 20, 1.0, 2},
    {16, 640, 40, 0, 35, 0, 1.0, 1},  {256, 640, 70, 0, 30, 0, 1.0, 1}, {16, 20000, 3, 1, 30, 30, 1.0},
    {256, 7000, 7, 3, 30, 30, 1.0},
    // Flag B short of what the flags need, from a byte to most of it.
    {16, 640, 30, 0, 10, 95, 1.0, 15, 1}, {256, 640, 30, 0, 5, 97, 1.0, 15, 40},
    {16, 300, 40, 3, 20, 60, 1.0, 15, 300}, {256, 130, 25, 0, 30, 30, 1.0, 3, 500},
};

// A MAG file of random flags and pixel data for the case, through the
// library's header writers.
std::string random_mag(const decoder_case &c, unsigned seed)
{
    std::mt19937 random(seed);
    const int grid = mag_pixels_per_flag_byte(c.colours);
    const int lead = c.x_start & (grid - 1);
    const int flag_bytes = int(mag_flag_bytes_per_line(c.colours, lead + c.width));
    std::vector<uint8_t> flags(size_t(flag_bytes) * size_t(c.height));
    size_t new_units = 0;
    for (uint8_t &byte : flags) {
        if (int(random() % 100) < c.left_percent) {
            byte = 0x11;
            continue;
        }
        int nibble[2];
        for (int &f : nibble) {
            f = int(random() % 100) < c.new_percent ? 0 : 1 + int(random() % unsigned(c.last_flag));
            new_units += f == 0;
        }
        byte = static_cast<uint8_t>(nibble[0] << 4 | nibble[1]);
    }
    std::string flag_a((flags.size() + 7) / 8, '\0'), flag_b;
    for (size_t i = 0; i < flags.size(); ++i) {
        const uint8_t change = flags[i] ^ (i >= size_t(flag_bytes) ? flags[i - size_t(flag_bytes)] : 0);
        if (change != 0) {
            flag_a[i / 8] = static_cast<char>(flag_a[i / 8] | 0x80 >> (i % 8));
            flag_b.push_back(static_cast<char>(change));
        }
    }
    std::string pixels(size_t(double(2 * new_units) * c.pixels_kept), '\0');
    for (char &byte : pixels)
        byte = static_cast<char>(random());
    uint8_t palette[PALETTE_BYTES];
    for (int i = 0; i < PALETTE_BYTES; ++i)
        palette[i] = static_cast<uint8_t>(random());

    std::vector<uint8_t> head(4096 + PALETTE_BYTES);
    mag_sink sink = sink_to_memory(head.data(), head.size());
    mag_start_facts start;
    start.x_start = c.x_start;
    start.mode_flags = c.colours == 8 ? MAG_MODE_8_COLOURS : 0;
    const int entries = mag_stored_entries(c.colours);
    flag_b.resize(flag_b.size() > size_t(c.flag_b_cut) ? flag_b.size() - size_t(c.flag_b_cut) : 0);
    const mag_area_sizes sizes = {int32_t(flag_a.size()), int32_t(flag_b.size()),
                                  int32_t(2 * new_units)};
    mag_put_texts(&sink, &start);
    mag_put_header(&sink, &start, int16_t(c.width), int16_t(c.height), int16_t(entries), sizes);
    mag_put_palette(&sink, entries, palette);
    return std::string(reinterpret_cast<const char *>(head.data()), size_t(sink.written)) +
           flag_a + flag_b + pixels;
}

// A picture as decoded: its indexes line by line, and the damage met.
struct decoded {
    std::vector<uint8_t> indexes;
    int64_t pixel_data_missing = 0, copies_outside = 0, flag_b_missing = 0;
};

// The plain decoding: the whole picture's units, one after the other.
decoded plain_decode(const std::string &mag)
{
    mag_source source;
    source_from_memory(&source, reinterpret_cast<const uint8_t *>(mag.data()), mag.size());
    mag_facts facts;
    decoded out;
    if (mag_read_facts(&source, &facts) != RES_SUCCESS)
        return out;
    const int lead = facts.x_start & (mag_pixels_per_flag_byte(facts.colours) - 1);
    const int flag_bytes = int(mag_flag_bytes_per_line(facts.colours, lead + facts.width));
    const int units = 2 * flag_bytes;
    const size_t h = facts.header_position;
    const size_t flag_a = h + MAG_HEADER_SIZE + MAG_ENTRY_BYTES * size_t(mag_stored_entries(facts.colours));
    size_t flag_b = flag_a + (facts.flag_b_offset - facts.flag_a_offset);
    const size_t flag_b_end = flag_b + facts.flag_b_size;   // a flag B byte past it counts as 0
    size_t pixel = h + facts.pixel_data_offset;
    std::vector<uint8_t> line(static_cast<size_t>(flag_bytes));
    std::vector<uint8_t> unit(size_t(units) * 2 * size_t(facts.height));
    size_t bit = 0;
    for (int y = 0; y < facts.height; ++y) {
        for (int j = 0; j < flag_bytes; ++j, ++bit)
            if (uint8_t(mag[flag_a + bit / 8]) & 0x80 >> (bit % 8)) {
                out.flag_b_missing += flag_b >= flag_b_end;
                line[size_t(j)] ^= flag_b < flag_b_end ? uint8_t(mag[flag_b]) : 0;
                ++flag_b;
            }
        for (int k = 0; k < units; ++k) {
            uint8_t *u = &unit[(size_t(y) * size_t(units) + size_t(k)) * 2];
            const int f = k % 2 == 0 ? line[size_t(k / 2)] >> 4 : line[size_t(k / 2)] & 0x0F;
            if (f == 0) {
                for (int i = 0; i < 2; ++i, ++pixel) {
                    out.pixel_data_missing += pixel >= mag.size();
                    u[i] = pixel < mag.size() ? uint8_t(mag[pixel]) : 0xFF;
                }
                continue;
            }
            const int fx = k + MAG_COPY_POSITIONS[f].dx, fy = y + MAG_COPY_POSITIONS[f].dy;
            if (fx < 0 || fy < 0) {
                ++out.copies_outside;
                u[0] = u[1] = 0;
            } else {
                u[0] = unit[(size_t(fy) * size_t(units) + size_t(fx)) * 2];
                u[1] = unit[(size_t(fy) * size_t(units) + size_t(fx)) * 2 + 1];
            }
        }
        const uint8_t *row = &unit[size_t(y) * size_t(units) * 2];
        for (int p = lead; p < lead + facts.width; ++p)
            out.indexes.push_back(facts.colours == 256 ? row[p]
                                  : p % 2 == 0        ? row[p / 2] >> 4
                                                      : row[p / 2] & 0x0F);
    }
    return out;
}

// The codec's decoding from `source`.
decoded codec_decode(mag_source *source)
{
    mag_facts facts;
    mag_decoder decoder;
    decoded out;
    if (mag_read_facts(source, &facts) != RES_SUCCESS ||
        mag_decode_begin(&decoder, source, &facts, 0) != RES_SUCCESS)
        return out;
    out.indexes.resize(size_t(facts.width) * size_t(facts.height));
    for (int y = 0; y < facts.height; ++y)
        mag_decode_line(&decoder, out.indexes.data() + size_t(y) * size_t(facts.width));
    out.pixel_data_missing = decoder.damage.pixel_data_missing;
    out.copies_outside = decoder.damage.copies_outside;
    out.flag_b_missing = decoder.damage.flag_b_missing;
    return out;
}

// The raw image file of a decoded picture, pixel by pixel from the palette.
std::string plain_raw(const std::string &mag, const decoded &picture)
{
    mag_source source;
    source_from_memory(&source, reinterpret_cast<const uint8_t *>(mag.data()), mag.size());
    mag_facts facts;
    mag_read_facts(&source, &facts);
    std::string raw = make_raw(facts.width, 0, [](int, int) { return rgb{}; });
    raw[2] = static_cast<char>(facts.height >> 8);
    raw[3] = static_cast<char>(facts.height & 0xFF);
    for (uint8_t index : picture.indexes)
        raw.append(reinterpret_cast<const char *>(facts.palette + 3 * index), 3);
    return raw;
}

TEST(CodecPaths, TheDecoderGivesTheUnitsAndPixelsOfAPlainDecoding)
{
    unsigned seed = 100;
    for (const decoder_case &c : DECODER_CASES) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.colours
                                        << " colours from x " << c.x_start << ", "
                                        << c.new_percent << " % new, " << c.left_percent
                                        << " % left copies, pixel data " << c.pixels_kept);
        SCOPED_TRACE(testing::Message() << "other flags 1 to " << c.last_flag << ", flag B "
                                        << c.flag_b_cut << " bytes short");
        const std::string mag = random_mag(c, seed++);
        const decoded plain = plain_decode(mag);
        ASSERT_FALSE(plain.indexes.empty());
        const std::string raw = plain_raw(mag, plain);

        at_each_level([&] {
            mag_source memory;
            source_from_memory(&memory, reinterpret_cast<const uint8_t *>(mag.data()), mag.size());
            const decoded from_memory = codec_decode(&memory);
            EXPECT_TRUE(from_memory.indexes == plain.indexes);
            EXPECT_EQ(from_memory.pixel_data_missing, plain.pixel_data_missing);
            EXPECT_EQ(from_memory.copies_outside, plain.copies_outside);
            EXPECT_EQ(from_memory.flag_b_missing, plain.flag_b_missing);

            FILE *stream = stream_with(mag);
            ASSERT_NE(stream, nullptr);
            mag_source blocks;
            source_from_stream(&blocks, stream);
            const decoded from_stream = codec_decode(&blocks);
            std::fclose(stream);
            EXPECT_TRUE(from_stream.indexes == plain.indexes);
            EXPECT_EQ(from_stream.pixel_data_missing, plain.pixel_data_missing);
            EXPECT_EQ(from_stream.copies_outside, plain.copies_outside);
            EXPECT_EQ(from_stream.flag_b_missing, plain.flag_b_missing);

            int16_t result = -1;
            EXPECT_TRUE(decode_mag(mag, &result) == raw);
            EXPECT_EQ(result, RES_SUCCESS);
        });
    }
}

// ---------------------------------------------------------------------------
// Colours

struct palette_case {
    const char *what;
    int entries;
    int distinct;   // colours drawn from
};

const palette_case PALETTE_CASES[] = {
    {"one entry", 1, 1},        {"16 alike", 16, 1},          {"16 distinct", 16, 100000},
    {"16 of 5", 16, 5},         {"256 distinct", 256, 1 << 24}, {"256 of 40", 256, 40},
    {"256 of 200", 256, 200},   {"100 of 3", 100, 3},
};

TEST(CodecPaths, TheColourTableFindsTheFirstEqualEntry)
{
    std::mt19937 random(7);
    for (const palette_case &c : PALETTE_CASES) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> drawn(size_t(c.distinct < 4096 ? c.distinct : 4096));
        for (uint32_t &colour : drawn)
            colour = random() & 0xFFFFFF;
        std::vector<uint8_t> palette(size_t(3 * c.entries));
        for (int i = 0; i < c.entries; ++i) {
            const uint32_t colour = drawn[random() % drawn.size()];
            palette[size_t(3 * i)] = uint8_t(colour >> 16);
            palette[size_t(3 * i + 1)] = uint8_t(colour >> 8);
            palette[size_t(3 * i + 2)] = uint8_t(colour);
        }
        colour_table table = {};
        add_palette(table, palette.data(), c.entries);
        // The palette's colours, colours one bit away from entry 0's, and
        // others, in runs of 1 to 40 pixels.
        std::vector<uint8_t> pixels;
        std::vector<int> expected;
        for (int i = 0; i < c.entries + 2000; ++i) {
            uint8_t rgb[4] = {};
            if (i < c.entries)
                std::copy_n(&palette[size_t(3 * i)], 3, rgb);
            else if (i % 3 == 0)
                std::copy_n(&palette[size_t(3 * (random() % unsigned(c.entries)))], 3, rgb);
            else
                for (int b = 0; b < 3; ++b)
                    rgb[b] = uint8_t(i % 7 == 0 ? palette[size_t(b)] ^ (1 << (i % 8)) : random());
            const int entry = first_equal_entry(palette.data(), c.entries, rgb[0], rgb[1], rgb[2]);
            EXPECT_EQ(find_colour(table, colour_key(rgb[0], rgb[1], rgb[2])), entry);
            EXPECT_EQ(find_colour(table, colour_key_at(rgb)), entry);
            for (int run = i % 5 == 0 ? 1 + int(random() % 40) : 1; run > 0; --run) {
                pixels.insert(pixels.end(), rgb, rgb + 3);
                expected.push_back(entry);
            }
        }
        pixels.resize(pixels.size() + COLOUR_LOOKUP_SLACK);
        // Many at once: every pixel found has its first entry's index;
        // every one not held is missed, and at the plain level only those.
        for_each_level([&](codec_level level) {
            const colour_loops &loops = *colour_loops_at(level);
            for (size_t at = 0; at < expected.size(); at += COLOUR_LOOKUP_PIXELS - 3) {
                const int count = int(std::min(expected.size() - at, size_t(COLOUR_LOOKUP_PIXELS - 3)));
                uint8_t indexes[COLOUR_LOOKUP_PIXELS];
                missed_pixels missed;
                loops.look_up_colours(table, &pixels[3 * at], count, indexes, &missed);
                for (int i = 0; i < count; ++i) {
                    const bool was_missed = (missed.bits[i / 64] >> (i % 64)) & 1;
                    const int want = expected[at + size_t(i)];
                    if (want < 0 || level == CODEC_PLAIN) {
                        EXPECT_EQ(was_missed, want < 0) << "pixel " << at + size_t(i);
                    }
                    if (!was_missed) {
                        EXPECT_EQ(indexes[i], want) << "pixel " << at + size_t(i);
                    }
                }
            }
        });
    }
}

TEST(CodecPaths, ThePaletteScanCollectsColoursInOrderOfFirstAppearance)
{
    const int sizes[][2] = {{1, 1}, {7, 3}, {64, 40}, {300, 300}, {640, 400}, {21, 31}};
    const int limits[] = {1, 16, 17, 255, 256};
    std::mt19937 random(11);
    for (const auto &size : sizes)
        for (int colours : {1, 2, 16, 17, 200, 256, 300})
            for (int longest_run : {1, 50}) {
                SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1] << ", "
                                                << colours << " colours, runs of up to "
                                                << longest_run);
                std::vector<rgb> drawn(static_cast<size_t>(colours));
                for (rgb &colour : drawn)
                    colour = {uint8_t(random()), uint8_t(random()), uint8_t(random())};
                int run_left = 0;
                rgb run_colour = {};
                const std::string raw = make_raw(size[0], size[1], [&](int, int) {
                    if (run_left-- <= 0) {
                        run_colour = drawn[random() % drawn.size()];
                        run_left = int(random() % unsigned(longest_run));
                    }
                    return run_colour;
                });
                // Plain: every pixel against the list of colours seen so far.
                std::vector<uint8_t> seen;
                for (size_t at = 4; at + 3 <= raw.size(); at += 3) {
                    const uint8_t *p = reinterpret_cast<const uint8_t *>(raw.data()) + at;
                    if (first_equal_entry(seen.data(), int(seen.size() / 3), p[0], p[1], p[2]) < 0)
                        seen.insert(seen.end(), p, p + 3);
                }
                const int found = int(seen.size() / 3);
                at_each_level([&] {
                    for (int limit : limits) {
                        FILE *in = stream_with(raw);
                        ASSERT_NE(in, nullptr);
                        int16_t width = 0, height = 0;
                        ASSERT_EQ(read_raw_header(in, &width, &height), RES_SUCCESS);
                        uint8_t palette[PALETTE_BYTES] = {};
                        const int16_t count = collect_palette(in, int16_t(limit), palette);
                        std::fclose(in);
                        EXPECT_EQ(count, found <= limit ? found : limit + 1);
                        const int compared = found < limit ? found : limit;
                        EXPECT_TRUE(std::equal(palette, palette + 3 * compared, seen.begin()));
                    }
                });
            }
}

// ---------------------------------------------------------------------------
// The writer's files

// What a writer's entry point gave for a raw image file.
struct written {
    std::string mag;
    int16_t result = -1, width = -1, height = -1, colours = -1;

    bool operator==(const written &) const = default;
};

enum writer_entry { RAW_TO_MAG, RAW_TO_MAG16, RAW_TO_MAG256 };

written write_with(writer_entry entry, const std::string &raw, const uint8_t *palette)
{
    written w;
    FILE *in = stream_with(raw);
    FILE *out = std::tmpfile();
    if (in == nullptr || out == nullptr)
        return w;
    switch (entry) {
    case RAW_TO_MAG: w.result = raw_to_mag(in, out, &w.width, &w.height, &w.colours); break;
    case RAW_TO_MAG16: w.result = raw_to_mag16(in, out, &w.width, &w.height, palette); break;
    case RAW_TO_MAG256: w.result = raw_to_mag256(in, out, &w.width, &w.height, palette); break;
    }
    w.mag = all_of(out);
    std::fclose(in);
    std::fclose(out);
    return w;
}

struct writer_case {
    int width, height;
    int colours;        // drawn from
    int longest_run;    // of one colour
    int cut;            // raw bytes left off the end
};

const writer_case WRITER_CASES[] = {
    {1, 1, 1, 1, 0},     {3, 5, 2, 1, 0},      {17, 9, 16, 3, 0},   {64, 40, 16, 1, 0},
    {65, 33, 16, 40, 0}, {640, 50, 16, 9, 0},  {33, 31, 17, 1, 0},  {129, 20, 200, 5, 0},
    {640, 40, 256, 1, 0}, {300, 21, 256, 70, 0}, {99, 10, 300, 2, 0}, {640, 30, 16, 3, 1000},
    {100, 30, 256, 2, 7}, {31, 3, 8, 4, 2},
};

// raw_to_mag, raw_to_mag16 and raw_to_mag256 (with palettes that hold the
// picture's colours, or only some of them, some twice) give at every level
// the files, results and sizes of the plain level.
TEST(CodecPaths, TheWritersGiveTheFilesOfThePlainLevel)
{
    std::mt19937 random(21);
    for (const writer_case &c : WRITER_CASES) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.colours
                                        << " colours, runs of up to " << c.longest_run
                                        << ", " << c.cut << " bytes cut");
        std::vector<rgb> drawn(size_t(c.colours));
        for (rgb &colour : drawn)
            colour = {uint8_t(random()), uint8_t(random() % 4), uint8_t(random())};
        int run_left = 0;
        rgb run_colour = {};
        std::string raw = make_raw(c.width, c.height, [&](int, int) {
            if (run_left-- <= 0) {
                run_colour = drawn[random() % drawn.size()];
                run_left = int(random() % unsigned(c.longest_run));
            }
            return run_colour;
        });
        raw.resize(raw.size() - size_t(c.cut));
        uint8_t palette[PALETTE_BYTES] = {};
        for (int i = 0; i < MAG_PALETTE_ENTRIES_256; ++i) {
            const rgb &colour = drawn[size_t(i * 7 % c.colours)];   // some twice, or some only
            palette[3 * i] = colour.r;
            palette[3 * i + 1] = colour.g;
            palette[3 * i + 2] = colour.b;
        }
        for (writer_entry entry : {RAW_TO_MAG, RAW_TO_MAG16, RAW_TO_MAG256}) {
            SCOPED_TRACE(entry == RAW_TO_MAG ? "raw_to_mag" : entry == RAW_TO_MAG16 ? "raw_to_mag16"
                                                                                 : "raw_to_mag256");
            codec_use_level(CODEC_PLAIN);
            const written plain = write_with(entry, raw, palette);
            at_each_level([&] { EXPECT_TRUE(write_with(entry, raw, palette) == plain); });
        }
    }
}

}  // namespace
