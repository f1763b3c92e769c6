// SPDX-License-Identifier: MIT
// Cross-check of the library's MAG reader and writer against the separate
// whole-picture decoder of reference_decoder.cpp.
//
// A corpus of pictures of 1 to 256 colours, of many sizes and patterns (among
// them repeated blocks that call for every copy position), is encoded with
// raw_to_mag; for each, mag_to_raw and the reference decoder must give the
// same raw image file, byte for byte, and that must be the raw file encoded.
// The same goes for variants of those files with their header moved, their
// x start off the unit grid, the 200-line flag or the 8-colour mode, for the
// fuzzers' seed pictures and for a few files built here by hand.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "magimage.h"
#include "picture_fixtures.h"
#include "reference_decoder.h"
#include "seeds.h"
#include "test_support.h"

namespace {

// The encoder's work files go to the current directory: the whole test runs
// in a scratch directory of its own, which must be empty at the end.
testing::Environment *const scratch =
    testing::AddGlobalTestEnvironment(scratch_directory_environment("cross-check"));

std::vector<uint8_t> bytes_of(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string text_of(const std::vector<uint8_t> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// "" when the two files are equal, else where they first differ.
std::string difference(const std::string &got, const std::string &wanted)
{
    if (got == wanted)
        return "";
    if (got.rfind("refused: ", 0) == 0 || got.rfind("result ", 0) == 0)
        return got;
    size_t at = 0;
    while (at < got.size() && at < wanted.size() && got[at] == wanted[at])
        ++at;
    return "lengths " + std::to_string(got.size()) + " and " + std::to_string(wanted.size()) +
           ", first difference at byte " + std::to_string(at);
}

// The library's reader over `mag`; "" with the result code when it fails.
std::string library_decode(const std::string &mag)
{
    int16_t result = -1;
    std::string raw = decode_mag(mag, &result);
    return result == RES_SUCCESS ? raw : "result " + std::to_string(result);
}

// The reference decoder over `mag`: the raw file, or the reason it refused.
std::string reference_raw(const std::string &mag, reference_picture *picture)
{
    const char *why = reference_decode(bytes_of(mag), picture);
    return why == nullptr ? text_of(picture->raw) : std::string("refused: ") + why;
}

// Both decoders over `mag` must give `wanted`.
void expect_both_decode_to(const std::string &mag, const std::string &wanted)
{
    reference_picture picture;
    EXPECT_EQ(difference(reference_raw(mag, &picture), wanted), "") << "reference decoder";
    EXPECT_EQ(difference(library_decode(mag), wanted), "") << "mag_to_raw";
}

// ---------------------------------------------------------------------------
// The corpus

uint32_t mix(int x, int y, uint32_t salt)
{
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// 256 distinct colours whose three components differ from one another.
const std::vector<rgb> &corpus_palette()
{
    static const std::vector<rgb> palette = [] {
        std::vector<rgb> p;
        for (int i = 0; i < 256; ++i)
            p.push_back({uint8_t(i), uint8_t(i * 7 + 3), uint8_t(255 - i)});
        return p;
    }();
    return palette;
}

// A pattern gives the palette index of pixel (x, y) for a picture of n
// colours; ppu is the number of pixels in a unit of the encoder that a
// picture of n colours goes to.
struct pattern {
    std::string name;
    std::function<int(int x, int y, int n, int ppu)> index;
};

// Line y is line y - lines shifted right by `units` units; within a band of
// `lines` lines all is noise, so that the one equal earlier unit is the one
// `lines` up and `units` to the left.
pattern shifted_blocks(int lines, int units)
{
    return {"blocks" + std::to_string(lines) + "x" + std::to_string(units),
            [lines, units](int x, int y, int n, int ppu) {
                return int(mix(x - units * ppu * (y / lines), y % lines, 7) % uint32_t(n));
            }};
}

// Noise that repeats after `units` units along each line.
pattern repeated_units(int units)
{
    return {"repeat" + std::to_string(units),
            [units](int x, int y, int n, int ppu) {
                return int(mix(x % (units * ppu), y, 11) % uint32_t(n));
            }};
}

const std::vector<pattern> &plain_patterns()
{
    static const std::vector<pattern> patterns = {
        {"flat", [](int, int, int, int) { return 0; }},
        {"rows", [](int, int y, int n, int) { return (y / 3) % n; }},
        {"columns", [](int x, int, int n, int) { return (x / 3) % n; }},
        {"checkers", [](int x, int y, int n, int) { return (x / 2 + y / 2) % n; }},
        {"bigcheckers", [](int x, int y, int n, int) { return ((x / 5 + y / 5) % 2) * (n - 1); }},
        {"random", [](int x, int y, int n, int) { return int(mix(x, y, 3) % uint32_t(n)); }},
        {"diagonal", [](int x, int y, int n, int) { return (x + y) % n; }},
        {"sequence", [](int x, int y, int n, int) { return (x + 41 * y) % n; }},
        {"gradient", [](int x, int y, int n, int) { return (x * 3 + y * 5) / 7 % n; }},
    };
    return patterns;
}

const pattern &plain(const std::string &name)
{
    for (const pattern &p : plain_patterns())
        if (p.name == name)
            return p;
    std::abort();
}

struct corpus_picture {
    std::string name;
    std::string raw;
};

void add_picture(std::vector<corpus_picture> *corpus, const pattern &p, int colours,
                 int width, int height)
{
    const int ppu = colours <= 16 ? 4 : 2;
    const auto &palette = corpus_palette();
    corpus->push_back(
        {p.name + "-" + std::to_string(colours) + "c-" + std::to_string(width) + "x" +
             std::to_string(height),
         make_raw_indexed(width, height, palette.data(),
                          [&](int x, int y) { return p.index(x, y, colours, ppu); })});
}

const int colour_counts[] = {1, 2, 16, 17, 200, 256};

std::vector<corpus_picture> make_corpus()
{
    std::vector<corpus_picture> corpus;
    std::vector<pattern> all = plain_patterns();
    std::vector<pattern> copies;
    for (int lines : {1, 2, 4, 8, 16})
        for (int units : {0, 1, 2})
            copies.push_back(shifted_blocks(lines, units));
    for (int units : {1, 2, 4})
        copies.push_back(repeated_units(units));
    all.insert(all.end(), copies.begin(), copies.end());

    // Every pattern at every colour count, on the unit grid and off it.
    for (const pattern &p : all)
        for (int colours : colour_counts) {
            add_picture(&corpus, p, colours, 40, 40);
            add_picture(&corpus, p, colours, 37, 23);
        }
    // Every width from 1 to 41 and every height from 1 to 40, with the
    // patterns and colour counts in turn.
    size_t turn = 0;
    auto in_turn = [&](int width, int height) {
        add_picture(&corpus, all[turn % all.size()], colour_counts[turn / all.size() % 6],
                    width, height);
        ++turn;
    };
    for (int width = 1; width <= 41; ++width)
        for (int repeat = 0; repeat < 3; ++repeat)
            in_turn(width, 1 + (width * 13 + repeat * 7) % 40);
    for (int height = 1; height <= 40; ++height)
        for (int repeat = 0; repeat < 3; ++repeat)
            in_turn(1 + (height * 17 + repeat * 5) % 41, height);
    // Full-size lines and columns.
    add_picture(&corpus, plain("random"), 16, 640, 9);
    add_picture(&corpus, shifted_blocks(2, 1), 200, 640, 9);
    add_picture(&corpus, plain("diagonal"), 256, 640, 5);
    add_picture(&corpus, shifted_blocks(16, 0), 16, 13, 400);
    add_picture(&corpus, plain("sequence"), 256, 3, 400);
    // Whole screens.
    add_picture(&corpus, shifted_blocks(8, 1), 16, 640, 400);
    add_picture(&corpus, plain("random"), 256, 640, 400);
    return corpus;
}

struct encoded_picture {
    std::string name;
    std::string raw;
    std::string mag;
    int16_t result;
    std::string refused;          // why the reference decoder refused mag, or ""
    reference_picture reference;  // what it decoded
};

// The corpus, encoded once for all the tests, and each MAG file decoded by
// the reference decoder.
const std::vector<encoded_picture> &writer_corpus()
{
    static const std::vector<encoded_picture> encoded = [] {
        std::vector<encoded_picture> all;
        for (corpus_picture &picture : make_corpus()) {
            int16_t result = -1;
            std::string mag = encode_mag(picture.raw, &result);
            reference_picture reference;
            const char *why = reference_decode(bytes_of(mag), &reference);
            all.push_back({picture.name, std::move(picture.raw), std::move(mag), result,
                           why == nullptr ? "" : why, std::move(reference)});
        }
        return all;
    }();
    return encoded;
}

// ---------------------------------------------------------------------------
// The writer's pictures

TEST(CrossCheck, BothDecodersGiveBackEveryPictureTheWriterEncoded)
{
    for (const encoded_picture &picture : writer_corpus()) {
        SCOPED_TRACE(picture.name);
        ASSERT_EQ(picture.result, RES_SUCCESS);
        ASSERT_EQ(picture.refused, "") << "reference decoder";
        EXPECT_EQ(difference(text_of(picture.reference.raw), picture.raw), "")
            << "reference decoder";
        EXPECT_EQ(difference(library_decode(picture.mag), picture.raw), "") << "mag_to_raw";
    }
}

// The header's offsets and sizes describe the areas exactly, in their order,
// and the file ends with the pixel data.
TEST(CrossCheck, TheWriterAreasAreExactlyWhatTheHeaderSays)
{
    for (const encoded_picture &picture : writer_corpus()) {
        SCOPED_TRACE(picture.name);
        ASSERT_EQ(picture.refused, "");
        const reference_picture &p = picture.reference;
        const std::vector<uint8_t> mag = bytes_of(picture.mag);
        auto le32 = [&](size_t at) {
            return uint32_t(mag[at]) | uint32_t(mag[at + 1]) << 8 | uint32_t(mag[at + 2]) << 16 |
                   uint32_t(mag[at + 3]) << 24;
        };
        const size_t h = 34;
        ASSERT_EQ(p.header_at, h);
        const uint32_t flag_a = le32(h + 12), flag_b = le32(h + 16), flag_b_size = le32(h + 20);
        const uint32_t pixels = le32(h + 24), pixel_size = le32(h + 28);
        EXPECT_EQ(flag_a, 32u + 3u * (p.colours == 256 ? 256 : 16));
        EXPECT_EQ(flag_b - flag_a, (p.flag_a_bits_used + 7) / 8) << "flag A size";
        EXPECT_EQ(flag_b_size, p.flag_b_bytes_used);
        EXPECT_EQ(pixels, flag_b + flag_b_size);
        EXPECT_EQ(pixel_size, p.pixel_bytes_used);
        EXPECT_EQ(mag.size(), h + pixels + pixel_size);
        EXPECT_EQ(p.x_start, 0);
        EXPECT_EQ(p.y_start, 0);
    }
}

// Copy positions in the order the writer tries them; the first equal one
// gives a unit its flag.
struct trial {
    int flag, dx, dy;
};
const trial trial_order[] = {
    {1, -1, 0},  {4, 0, -1},  {5, -1, -1},  {6, 0, -2},   {7, -1, -2},
    {9, 0, -4},  {10, -1, -4}, {2, -2, 0},  {8, -2, -2},  {11, -2, -4},
    {12, 0, -8}, {13, -1, -8}, {14, -2, -8}, {3, -4, 0},  {15, 0, -16},
};

// The flag the writer should have given unit k of line y, by the decoded
// pixels.
int first_equal_position(const reference_picture &p, int k, int y)
{
    const int ppu = p.pixels_per_unit;
    const uint8_t *unit = p.indexes.data() + size_t(y) * p.pixels_per_line + k * ppu;
    auto same = [&](int k2, int y2) {
        const uint8_t *other = p.indexes.data() + size_t(y2) * p.pixels_per_line + k2 * ppu;
        return std::equal(unit, unit + ppu, other);
    };
    for (const trial &t : trial_order)
        if (k + t.dx >= 0 && y + t.dy >= 0 && same(k + t.dx, y + t.dy))
            return t.flag;
    return 0;
}

// Every unit gets the flag of its first equal copy position, and the pixels
// right of the width are filled with palette index 0.
TEST(CrossCheck, TheWriterTakesTheFirstEqualCopyPositionAndFillsWithIndexZero)
{
    for (const encoded_picture &picture : writer_corpus()) {
        SCOPED_TRACE(picture.name);
        ASSERT_EQ(picture.refused, "");
        const reference_picture &p = picture.reference;
        int wrong_flags = 0, wrong_fillers = 0;
        for (int y = 0; y < p.height; ++y) {
            const uint8_t *flags = p.flags.data() + size_t(y) * p.units_per_line;
            for (int k = 0; k < p.units_per_line; ++k)
                if (flags[k] != first_equal_position(p, k, y) && wrong_flags++ == 0)
                    ADD_FAILURE() << "unit " << k << " of line " << y << ": flag "
                                  << int(flags[k]) << ", the first equal position is "
                                  << first_equal_position(p, k, y);
            const uint8_t *row = p.indexes.data() + size_t(y) * p.pixels_per_line;
            wrong_fillers += int(std::count_if(row + p.width, row + p.pixels_per_line,
                                               [](uint8_t index) { return index != 0; }));
        }
        EXPECT_EQ(wrong_flags, 0);
        EXPECT_EQ(wrong_fillers, 0);
    }
}

// So that the corpus really tries every copy position of both decoders.
TEST(CrossCheck, EveryCopyFlagOccursInTheWriterOutputAtBothUnitSizes)
{
    std::array<long, 16> at16{}, at256{};
    for (const encoded_picture &picture : writer_corpus()) {
        ASSERT_EQ(picture.refused, "") << picture.name;
        const reference_picture &p = picture.reference;
        std::array<long, 16> &counts = p.colours == 256 ? at256 : at16;
        for (int flag = 0; flag < 16; ++flag)
            counts[flag] += p.flag_counts[flag];
    }
    for (int flag = 1; flag < 16; ++flag) {
        EXPECT_GT(at16[flag], 0) << "flag " << flag << " at 16 colours";
        EXPECT_GT(at256[flag], 0) << "flag " << flag << " at 256 colours";
    }
}

// ---------------------------------------------------------------------------
// Header variants of the writer's files

void put_le16(std::string *bytes, size_t at, int value)
{
    (*bytes)[at] = char(value & 0xFF);
    (*bytes)[at + 1] = char((value >> 8) & 0xFF);
}

// The raw file without its left `columns` columns.
std::string without_left_columns(const std::string &raw, int columns)
{
    const int width = (uint8_t(raw[0]) << 8) | uint8_t(raw[1]);
    const int height = (uint8_t(raw[2]) << 8) | uint8_t(raw[3]);
    const int kept = width - columns;
    std::string cut;
    cut.push_back(char(kept >> 8));
    cut.push_back(char(kept & 0xFF));
    cut.append(raw, 2, 2);
    for (int y = 0; y < height; ++y)
        cut.append(raw, 4 + 3 * (size_t(y) * width + columns), 3 * size_t(kept));
    return cut;
}

int distinct_colours(const std::string &raw)
{
    std::vector<std::string> seen;
    for (size_t at = 4; at + 3 <= raw.size(); at += 3) {
        std::string pixel = raw.substr(at, 3);
        bool known = false;
        for (const std::string &s : seen)
            known = known || s == pixel;
        if (!known)
            seen.push_back(pixel);
    }
    return int(seen.size());
}

// A variant of a writer's file with some header fields changed, and the raw
// file it stands for; an empty name when the variant does not apply.
struct header_variant {
    std::string name;
    std::string mag;
    std::string raw;
};

const int variant_kinds = 5;

// Variant `kind` of `picture`; `turn` chooses the distance of an x start
// from the unit grid.
header_variant vary_header(const encoded_picture &picture, int kind, int turn)
{
    const size_t h = 34;   // the writer's header start
    const int width = picture.reference.width, height = picture.reference.height;
    const bool wide_units = picture.reference.colours == 256;
    const int grid = wide_units ? 4 : 8;   // pixels of one flag byte
    std::string mag = picture.mag;
    switch (kind) {
    case 0:   // moved on the grid: the position is dropped
        put_le16(&mag, h + 4, 8 * 5);
        put_le16(&mag, h + 6, 100);
        put_le16(&mag, h + 8, 8 * 5 + width - 1);
        put_le16(&mag, h + 10, 100 + height - 1);
        return {"moved", mag, picture.raw};
    case 1:   // x start off the grid, and the same moved by three flag bytes:
    case 2: { // the pixel data still begin at the grid, and the pixels left
              // of x start are not part of the picture
        if (width == 1)
            return {};
        const int shift = 1 + turn % (std::min(grid, width) - 1);
        const int moved = kind == 1 ? 0 : 8 * 3;
        put_le16(&mag, h + 4, moved + shift);
        put_le16(&mag, h + 8, moved + width - 1);
        return {"x start " + std::to_string(moved + shift), mag,
                without_left_columns(picture.raw, shift)};
    }
    case 3:   // the 200-line flag changes nothing: lines are never doubled
        mag[h + 3] = char(mag[h + 3] | 0x01);
        return {"200 lines", mag, picture.raw};
    default:
        if (wide_units) {   // bit 7 wins over the 8-colour bit
            mag[h + 3] = char(0x82);
            return {"screen mode 0x82", mag, picture.raw};
        }
        if (distinct_colours(picture.raw) > 8)
            return {};
        mag[h + 3] = char(0x02);
        return {"8 colours", mag, picture.raw};
    }
}

// Each small picture of the corpus takes two of the variants, in turn.
TEST(CrossCheck, BothDecodersAgreeOnMovedAndRelabelledHeaders)
{
    int turn = 0;
    for (const encoded_picture &picture : writer_corpus()) {
        ASSERT_EQ(picture.refused, "") << picture.name;
        if (picture.reference.width * picture.reference.height > 41 * 40)
            continue;
        for (int i = 0; i < 2; ++i, ++turn) {
            header_variant v = vary_header(picture, turn % variant_kinds, turn / variant_kinds);
            if (v.name.empty())
                continue;
            SCOPED_TRACE(picture.name + ", " + v.name);
            expect_both_decode_to(v.mag, v.raw);
        }
    }
}

// ---------------------------------------------------------------------------
// The fuzzers' seed pictures

TEST(CrossCheck, BothDecodersGiveEverySeedPictureItsRawFile)
{
    bool eight_colours = false, off_grid = false, wide_units = false;
    for (const seed_picture &seed : mag_seeds()) {
        SCOPED_TRACE(seed.name);
        expect_both_decode_to(seed.bytes, seed.raw);
        reference_picture p;
        if (reference_decode(bytes_of(seed.bytes), &p) == nullptr) {
            eight_colours = eight_colours || p.colours == 8;
            off_grid = off_grid || p.x_start != p.covered_left;
            wide_units = wide_units || p.colours == 256;
        }
    }
    // The seeds take the decoders where the writer's files do not go.
    EXPECT_TRUE(eight_colours) << "no 8-colour seed";
    EXPECT_TRUE(off_grid) << "no seed with its x start off the grid";
    EXPECT_TRUE(wide_units) << "no 256-colour seed";
}

// ---------------------------------------------------------------------------
// Files built by hand, bytes worked out from the format

struct hand_mag {
    int screen_mode;
    int x_start, y_start, x_end, y_end;
    std::string palette;   // as stored: green, red, blue
    std::string flag_a, flag_b, pixels;
};

std::string hex(std::initializer_list<int> bytes)
{
    std::string text;
    for (int b : bytes)
        text.push_back(char(b));
    return text;
}

// A MAG file in the usual order: magic, `comment` (without a byte 0x00),
// header, palette, flag A, flag B and pixel data, with the offsets and sizes
// to match.
std::string build_mag(const std::string &comment, const hand_mag &m)
{
    std::string header;
    auto le16 = [&](int v) { header += hex({v & 0xFF, (v >> 8) & 0xFF}); };
    auto le32 = [&](uint32_t v) {
        header += hex({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
    };
    const uint32_t flag_a = 32 + uint32_t(m.palette.size());
    const uint32_t flag_b = flag_a + uint32_t(m.flag_a.size());
    const uint32_t pixels = flag_b + uint32_t(m.flag_b.size());
    header += hex({0x00, 0x00, 0x00, m.screen_mode});
    le16(m.x_start);
    le16(m.y_start);
    le16(m.x_end);
    le16(m.y_end);
    le32(flag_a);
    le32(flag_b);
    le32(uint32_t(m.flag_b.size()));
    le32(pixels);
    le32(uint32_t(m.pixels.size()));
    return "MAKI02  " + comment + header + m.palette + m.flag_a + m.flag_b + m.pixels;
}

// Palette entries stored green, red, blue; raw pixels are red, green, blue.
std::string stored_palette(int entries, const std::function<rgb(int)> &colour)
{
    std::string bytes;
    for (int i = 0; i < entries; ++i) {
        rgb c = colour(i);
        bytes += hex({c.g, c.r, c.b});
    }
    return bytes;
}

std::string raw_of_indexes(int width, const std::vector<std::vector<int>> &lines,
                           const std::function<rgb(int)> &colour)
{
    return make_raw(width, int(lines.size()),
                    [&](int x, int y) { return colour(lines[y][x]); });
}

rgb eight_colour(int i)
{
    return i < 8 ? rgb{uint8_t(0x20 + i), uint8_t(0x10 + i), uint8_t(0x30 + i)}
                 : rgb{0xEE, 0xEE, 0xEE};
}

rgb wide_colour(int i)
{
    return {uint8_t(255 - i), uint8_t(i), uint8_t(i ^ 0x55)};
}

rgb level_colour(int i)
{
    return i == 0 ? rgb{0xF0, 0x70, 0x00} : rgb{uint8_t(i), uint8_t(i), uint8_t(i)};
}

rgb sequence_colour(int i)
{
    return {uint8_t(i * 3), uint8_t(i * 5), uint8_t(i * 11)};
}

struct hand_case {
    const char *name;
    std::string mag;
    std::string raw;
};

std::vector<hand_case> hand_cases()
{
    std::vector<hand_case> cases;
    // 16 x 3 of one colour: unit 0 new, the rest copies of their left
    // neighbour; lines 1 and 2 copy unit 0 from the line above, so line 1
    // changes its first flag byte and line 2 changes nothing.
    cases.push_back({"one colour 16x3",
                     build_mag("PC98 one colour\x1A",
                               {0x00, 0, 0, 15, 2, stored_palette(16, level_colour), hex({0xE0}),
                                hex({0x01, 0x11, 0x40}), hex({0x00, 0x00})}),
                     make_raw(16, 3, [](int, int) { return level_colour(0); })});
    // 17 x 1 of 17 colours at 256 colours: ten new units, three filler
    // pixels at the end of the line.
    {
        std::string pixels;
        for (int i = 0; i < 20; ++i)
            pixels.push_back(char(i < 17 ? i : 0));
        cases.push_back({"17 colours 17x1",
                         build_mag("",
                                   {0x80, 0, 0, 16, 0, stored_palette(256, sequence_colour),
                                    hex({0x00}), "", pixels}),
                         make_raw(17, 1, [](int x, int) { return sequence_colour(x); })});
    }
    // 8 colours, x start 3 (off the grid), 10 x 2: the pixel data covers
    // x = 0 to 15.  Line 0: new, new, flag 2, flag 1; line 1: flag 4, new,
    // flag 5, flag 1, its flag bytes 40 51 stored as 40 and 51^21 = 70.
    cases.push_back(
        {"8 colours off the grid",
         build_mag("HAND\x1A\x1A",
                   {0x02, 3, 5, 12, 6, stored_palette(16, eight_colour), hex({0x70}),
                    hex({0x21, 0x40, 0x70}), hex({0x01, 0x23, 0x45, 0x67, 0x76, 0x54})}),
         raw_of_indexes(10, {{3, 4, 5, 6, 7, 0, 1, 2, 3, 0}, {3, 7, 6, 5, 4, 4, 5, 6, 7, 4}},
                        eight_colour)});
    // 256 colours, x start 5 to x end 22, one line: the pixel data covers
    // x = 4 to 23, ten units: four new, flag 3 twice, flag 2, flag 1, new,
    // flag 3.
    cases.push_back(
        {"256 colours off the grid",
         build_mag("",
                   {0x80, 5, 0, 22, 0, stored_palette(256, wide_colour), hex({0x38}),
                    hex({0x33, 0x21, 0x03}),
                    hex({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19})}),
         raw_of_indexes(18,
                        {{0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x10, 0x11, 0x12, 0x13,
                          0x10, 0x11, 0x10, 0x11, 0x18, 0x19, 0x12}},
                        wide_colour)});
    return cases;
}

TEST(ReferenceDecoder, DecodesHandBuiltFilesAsWorkedOut)
{
    for (const hand_case &c : hand_cases()) {
        SCOPED_TRACE(c.name);
        expect_both_decode_to(c.mag, c.raw);
    }
}

// Flag bytes build on the line above: a flag A bit 0 keeps the byte of the
// line above, a bit 1 changes it by exclusive or with a flag B byte; and a
// copy 16 lines up reaches line 0.  A picture 8 pixels wide has one flag byte
// (two units) per line.  Lines 0 to 15: two new units each, flag bytes 00.
// Line 16: bit 1, flag B FF, flags 15 and 15 (a copy of line 0).  Line 17:
// bit 0, flags 15 and 15 again (a copy of line 1).  Line 18: bit 1, flag B
// BE, giving 41: unit 0 copies the unit above, unit 1 its left neighbour.
TEST(ReferenceDecoder, FlagsBuildOnTheLineAboveAndReachSixteenLinesUp)
{
    std::string pixels;
    std::vector<std::vector<int>> lines;
    for (int y = 0; y < 16; ++y) {
        std::vector<int> line;
        for (int x = 0; x < 8; ++x)
            line.push_back((x + 3 * y) % 16);
        pixels += hex({line[0] << 4 | line[1], line[2] << 4 | line[3], line[4] << 4 | line[5],
                       line[6] << 4 | line[7]});
        lines.push_back(line);
    }
    lines.push_back(lines[0]);
    lines.push_back(lines[1]);
    std::vector<int> last(lines[1].begin(), lines[1].begin() + 4);
    last.insert(last.end(), lines[1].begin(), lines[1].begin() + 4);
    lines.push_back(last);
    // Flag A bits: 16 zeros, then 1 0 1: 00 00 A0.
    std::string mag = build_mag("",
                                {0x00, 0, 0, 7, 18, stored_palette(16, sequence_colour),
                                 hex({0x00, 0x00, 0xA0}), hex({0xFF, 0xBE}), pixels});
    expect_both_decode_to(mag, raw_of_indexes(8, lines, sequence_colour));
}

// The reference decoder refuses what it cannot take for a well-formed file,
// rather than guess.
TEST(ReferenceDecoder, RefusesMalformedFiles)
{
    const hand_mag good = {0x02, 3, 5, 12, 6, stored_palette(16, eight_colour), hex({0x70}),
                           hex({0x21, 0x40, 0x70}), hex({0x01, 0x23, 0x45, 0x67, 0x76, 0x54})};
    const std::string comment = "comment\x1A";
    reference_picture p;
    ASSERT_EQ(reference_decode(bytes_of(build_mag(comment, good)), &p), nullptr);

    struct refusal {
        const char *name;
        std::string mag;
    };
    std::vector<refusal> refusals;
    refusals.push_back({"other magic", "MAKI01A " + build_mag(comment, good).substr(8)});
    refusals.push_back({"no header start", std::string("MAKI02  comment without end")});
    {
        hand_mag m = good;
        m.flag_a = "";
        refusals.push_back({"flag A too short", build_mag(comment, m)});
    }
    {
        hand_mag m = good;
        m.flag_b = hex({0x21, 0x40});
        refusals.push_back({"flag B too short", build_mag(comment, m)});
    }
    {
        hand_mag m = good;
        m.pixels = hex({0x01, 0x23, 0x45, 0x67, 0x76});
        refusals.push_back({"pixel data too short", build_mag(comment, m)});
    }
    {
        hand_mag m = good;
        m.flag_b = hex({0x41, 0x40, 0x70});   // flag 4 on line 0
        refusals.push_back({"copy above line 0", build_mag(comment, m)});
    }
    {
        hand_mag m = good;
        m.flag_b = hex({0x31, 0x40, 0x70});   // flag 3 at unit 2
        refusals.push_back({"copy left of unit 0", build_mag(comment, m)});
    }
    {
        hand_mag m = good;
        m.pixels = hex({0x01, 0x23, 0x45, 0x68, 0x76, 0x54});   // index 8 at x 7
        refusals.push_back({"8-colour pixel beyond the palette", build_mag(comment, m)});
    }
    {
        std::string mag = build_mag(comment, good);
        mag.resize(mag.size() - 1);
        refusals.push_back({"file cut short", mag});
    }
    for (const refusal &r : refusals)
        EXPECT_NE(reference_decode(bytes_of(r.mag), &p), nullptr) << r.name;
}

}  // namespace
