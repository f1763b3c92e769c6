// SPDX-License-Identifier: MIT
// seeds.cpp - the seed pictures of the fuzz targets.
//
// Three kinds of MAG seeds:
// - made with the library's writer from raw pictures of 1 to 256 colours;
// - writer files with a header changed by hand: screen mode 0x02 (8 colours),
//   the 200-line flag (bit 0), and a position with x start off the unit grid
//   whose x end keeps the stored units (so the file stays whole);
// - built wholly by hand here: identification texts with a long comment, a
//   header, the palette (green, red, blue), flag A and flag B from flag lines
//   that copy the unit to the left (flag 1) or above (flag 4), and the pixel
//   data of the new units.  These give 8-colour pictures, pictures whose x
//   start is off the grid with their own pixel data, and pictures too large
//   for the raw-file writer.
// Each seed carries the raw image file that it must decode to.
#include "seeds.h"

#include "maki01_writer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "fuzz_bodies.h"
#include "magimage.h"

namespace {

// Colour i (0 to 65535) as 0xRRGGBB; distinct for distinct i.
uint32_t colour_of(int i)
{
    return static_cast<uint32_t>((i * 53 + 7) & 0xFF) << 16 |
           static_cast<uint32_t>(((i >> 8) * 97 + 40) & 0xFF) << 8 |
           static_cast<uint32_t>(i & 0xFF);
}

void put_be16(std::string *bytes, int value)
{
    bytes->push_back(static_cast<char>((value >> 8) & 0xFF));
    bytes->push_back(static_cast<char>(value & 0xFF));
}

void put_le16(std::string *bytes, int value)
{
    bytes->push_back(static_cast<char>(value & 0xFF));
    bytes->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put_le32(std::string *bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes->push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_rgb(std::string *bytes, uint32_t colour)
{
    bytes->push_back(static_cast<char>(colour >> 16));
    bytes->push_back(static_cast<char>(colour >> 8));
    bytes->push_back(static_cast<char>(colour));
}

// A raw image file whose pixel (x, y) is colour_of(index(x, y)).
std::string raw_image(int width, int height, const std::function<int(int x, int y)> &index)
{
    std::string raw;
    put_be16(&raw, width);
    put_be16(&raw, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            put_rgb(&raw, colour_of(index(x, y)));
    return raw;
}

// A small repeatable noise: 0 to 65535 from a position.
int noise(int x, int y)
{
    uint32_t v = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    v ^= v >> 13;
    v *= 0x5BD1E995u;
    return static_cast<int>((v ^ (v >> 15)) & 0xFFFF);
}

// The MAG file the library's writer makes of `raw` (empty on failure).
std::string written_by_library(const std::string &raw)
{
    std::string mag;
    FILE *in = stream_holding(raw.data(), raw.size());
    FILE *out = std::tmpfile();
    if (in != nullptr && out != nullptr &&
        raw_to_mag(in, out, nullptr, nullptr, nullptr) == RES_SUCCESS)
        mag = stream_contents(out);
    if (in != nullptr)
        std::fclose(in);
    if (out != nullptr)
        std::fclose(out);
    return mag;
}

// Position of the header start byte of a MAG file (the first 0x00 after the
// magic).
size_t header_start(const std::string &mag)
{
    return mag.find('\0', MAG_MAGIC_LENGTH);
}

void set_le16_at(std::string *bytes, size_t at, int value)
{
    (*bytes)[at] = static_cast<char>(value & 0xFF);
    (*bytes)[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// The raw image file `raw` without its first `columns` columns.
std::string without_left_columns(const std::string &raw, int columns)
{
    int width = (static_cast<uint8_t>(raw[0]) << 8) | static_cast<uint8_t>(raw[1]);
    int height = (static_cast<uint8_t>(raw[2]) << 8) | static_cast<uint8_t>(raw[3]);
    std::string cut;
    put_be16(&cut, width - columns);
    put_be16(&cut, height);
    for (int y = 0; y < height; ++y)
        cut.append(raw, 4 + 3 * (static_cast<size_t>(y) * width + columns),
                   3 * static_cast<size_t>(width - columns));
    return cut;
}

// A MAG picture built here, byte by byte.
struct hand_mag {
    uint8_t screen_mode;
    int colours;                 // 8, 16 or 256; `index` stays below it
    int x_start, y_start, width, height;
    std::string comment;         // after the magic, up to the 0x1A; no 0x00
    std::function<int(int x, int y)> index;   // x from the aligned start on
};

seed_picture built_by_hand(const char *name, const hand_mag &m)
{
    const bool wide = m.colours == 256;
    const int grid = wide ? 4 : 8;                 // pixels per flag byte
    const int unit_pixels = grid / 2;
    const int aligned_start = m.x_start - m.x_start % grid;
    const int x_end = m.x_start + m.width - 1;
    const int span = (x_end + 1 + grid - 1) / grid * grid - aligned_start;
    const int flag_bytes = span / grid;
    const int units = 2 * flag_bytes;

    // Units (two bytes each, as one number) of every line.
    std::vector<std::vector<int>> unit(m.height, std::vector<int>(units));
    for (int y = 0; y < m.height; ++y)
        for (int k = 0; k < units; ++k) {
            int value = 0;
            for (int i = 0; i < unit_pixels; ++i)
                value = (value << (wide ? 8 : 4)) | m.index(aligned_start + k * unit_pixels + i, y);
            unit[y][k] = value;
        }

    // Flags: the unit to the left, else the unit above, else a new unit.
    std::string pixel_data, flag_a, flag_b;
    std::vector<int> above(flag_bytes, 0);
    int bits = 0, bit_count = 0;
    for (int y = 0; y < m.height; ++y) {
        std::vector<int> line(flag_bytes, 0);
        for (int k = 0; k < units; ++k) {
            int flag = 0;
            if (k >= 1 && unit[y][k] == unit[y][k - 1])
                flag = 1;
            else if (y >= 1 && unit[y][k] == unit[y - 1][k])
                flag = 4;
            else
                put_be16(&pixel_data, unit[y][k]);
            line[k / 2] |= k % 2 == 0 ? flag << 4 : flag;
        }
        for (int c = 0; c < flag_bytes; ++c) {
            int change = line[c] ^ above[c];
            bits = bits << 1 | (change != 0 ? 1 : 0);
            if (change != 0)
                flag_b.push_back(static_cast<char>(change));
            if (++bit_count == 8) {
                flag_a.push_back(static_cast<char>(bits));
                bits = bit_count = 0;
            }
        }
        above = line;
    }
    if (bit_count > 0)
        flag_a.push_back(static_cast<char>(bits << (8 - bit_count)));

    const int entries = wide ? 256 : 16;
    std::string palette;
    for (int i = 0; i < entries; ++i) {
        uint32_t c = colour_of(i);
        palette.push_back(static_cast<char>(c >> 8));    // green
        palette.push_back(static_cast<char>(c >> 16));   // red
        palette.push_back(static_cast<char>(c));         // blue
    }

    std::string mag(MAG_MAGIC, MAG_MAGIC_LENGTH);
    mag += m.comment;
    mag.push_back('\x1A');
    mag.push_back('\0');           // header start
    mag.push_back('\0');           // machine code
    mag.push_back('\0');           // machine flags
    mag.push_back(static_cast<char>(m.screen_mode));
    put_le16(&mag, m.x_start);
    put_le16(&mag, m.y_start);
    put_le16(&mag, x_end);
    put_le16(&mag, m.y_start + m.height - 1);
    uint32_t flag_a_offset = 32 + static_cast<uint32_t>(palette.size());
    uint32_t flag_b_offset = flag_a_offset + static_cast<uint32_t>(flag_a.size());
    uint32_t pixel_offset = flag_b_offset + static_cast<uint32_t>(flag_b.size());
    put_le32(&mag, flag_a_offset);
    put_le32(&mag, flag_b_offset);
    put_le32(&mag, static_cast<uint32_t>(flag_b.size()));
    put_le32(&mag, pixel_offset);
    put_le32(&mag, static_cast<uint32_t>(pixel_data.size()));
    mag += palette + flag_a + flag_b + pixel_data;

    std::string raw;
    put_be16(&raw, m.width);
    put_be16(&raw, m.height);
    for (int y = 0; y < m.height; ++y)
        for (int x = m.x_start; x <= x_end; ++x)
            put_rgb(&raw, colour_of(m.index(x, y)));
    return {name, mag, raw};
}

}  // namespace

std::vector<seed_picture> raw_seeds()
{
    std::vector<seed_picture> seeds;
    auto add = [&](const char *name, const std::string &raw) {
        seeds.push_back({name, raw, raw});
    };
    add("one-pixel-1x1.px", raw_image(1, 1, [](int, int) { return 3; }));
    add("flat-16x3.px", raw_image(16, 3, [](int, int) { return 0; }));
    add("odd-13x5-5colours.px", raw_image(13, 5, [](int x, int y) { return noise(x, y) % 5; }));
    add("stripes-24x20-16colours.px",
        raw_image(24, 20, [](int x, int y) { return (x / 4 + y % 16) % 16; }));
    add("row-17x1-17colours.px", raw_image(17, 1, [](int x, int) { return x; }));
    add("odd-7x5-30colours.px", raw_image(7, 5, [](int x, int y) { return noise(x, y) % 30; }));
    add("all-16x16-256colours.px", raw_image(16, 16, [](int x, int y) { return y * 16 + x; }));
    add("too-many-17x16-257colours.px",
        raw_image(17, 16, [](int x, int y) { return std::min(y * 17 + x, 256); }));
    add("wide-700x1.px", raw_image(700, 1, [](int x, int) { return x / 50; }));
    std::string trailing = raw_image(8, 3, [](int x, int y) { return (x + y) % 3; });
    trailing += "\x01\x02\x03\x04\x05\x06\x07";
    add("trailing-8x3.px", trailing);
    add("header-only.px", std::string("\x00\x05\x00\x02", 4));
    return seeds;
}

std::vector<seed_picture> mag_seeds()
{
    std::vector<seed_picture> seeds;
    // Pictures of the library's writer; `raw` of the picture as given.
    auto written = [&](const char *name, const std::string &raw) {
        seeds.push_back({name, written_by_library(raw), raw});
        return seeds.back();
    };

    written("w16-stripes-24x20.mag",
            raw_image(24, 20, [](int x, int y) { return (x / 4 + y % 16) % 16; }));
    written("w16-blocks-40x12.mag",
            raw_image(40, 12, [](int x, int y) { return (x / 8 + y / 3) % 3; }));
    written("w16-odd-13x9.mag", raw_image(13, 9, [](int x, int y) { return noise(x, y) % 6; }));
    written("w16-one-pixel-1x1.mag", raw_image(1, 1, [](int, int) { return 9; }));
    written("w16-flat-16x3.mag", raw_image(16, 3, [](int, int) { return 0; }));
    written("w256-pattern-20x18.mag",
            raw_image(20, 18, [](int x, int y) { return (x / 2 * 3 + y % 8) % 40; }));
    written("w256-odd-7x5.mag", raw_image(7, 5, [](int x, int y) { return noise(x, y) % 30; }));
    written("w256-all-16x16.mag", raw_image(16, 16, [](int x, int y) { return y * 16 + x; }));

    // Writer files with a header changed by hand.
    auto patched = [&](const char *name, seed_picture from, int screen_mode) {
        size_t h = header_start(from.bytes);
        from.bytes[h + 3] = static_cast<char>(screen_mode);
        from.name = name;
        seeds.push_back(from);
        return from;
    };
    seed_picture eight = written(
        "w16-eight-colours-24x10.mag",
        raw_image(24, 10, [](int x, int y) { return (x / 3 + y * 5 + noise(x / 6, y) % 2) % 8; }));
    patched("h8-mode02-24x10.mag", eight, 0x02);
    patched("h16-200line-24x10.mag", eight, 0x01);
    seed_picture wide = written(
        "w256-ramp-16x6.mag", raw_image(16, 6, [](int x, int y) { return (x * 6 + y) % 64; }));
    patched("h256-200line-16x6.mag", wide, 0x81);

    // MSX pictures: the same stored values read as YJK bytes, YJK bytes
    // with palette pixels and SCREEN 6 bytes (the raw-file path still looks
    // them up in the palette).
    auto msx = [&](const char *name, seed_picture from, int flags) {
        const size_t at = header_start(from.bytes);
        from.bytes[at + 1] = 0x03;
        from.bytes[at + 2] = static_cast<char>(flags);
        from.name = name;
        seeds.push_back(from);
    };
    msx("m256-yjk-16x6.mag", wide, 0x44);
    msx("m16-yjk-palette-24x10.mag", eight, 0x20);
    msx("m256-screen6-16x6.mag", wide, 0x64);

    // x start off the grid, x end at the last stored pixel: the stored
    // units still cover the line, the picture loses its first columns.
    seed_picture off16 = patched("h16-xstart203-24x10.mag", eight, 0x00);
    size_t h = header_start(off16.bytes);
    set_le16_at(&off16.bytes, h + 4, 203);            // x start: 200 + 3
    set_le16_at(&off16.bytes, h + 6, 100);            // y start
    set_le16_at(&off16.bytes, h + 8, 200 + 24 - 1);   // x end
    set_le16_at(&off16.bytes, h + 10, 100 + 10 - 1);  // y end
    off16.raw = without_left_columns(eight.raw, 3);
    seeds.back() = off16;

    seed_picture off256 = patched("h256-xstart2-16x6.mag", wide, 0x80);
    h = header_start(off256.bytes);
    set_le16_at(&off256.bytes, h + 4, 2);
    set_le16_at(&off256.bytes, h + 8, 16 - 1);
    off256.raw = without_left_columns(wide.raw, 2);
    seeds.back() = off256;

    // Built wholly by hand.
    seeds.push_back(built_by_hand(
        "b8-xstart5-20x6.mag",
        {0x02, 8, 5, 0, 20, 6, "HAND seed: eight colours  ",
         [](int x, int y) { return (x / 4 + (y > 2 ? 1 : 0)) % 8; }}));
    std::string comment = "PC98seed  long comment:";
    for (int i = 0; i < 300; ++i)
        comment.push_back(static_cast<char>(1 + (i * 37) % 255));
    seeds.push_back(built_by_hand(
        "b16-comment-ystart7-16x5.mag",
        {0x00, 16, 0, 7, 16, 5, comment, [](int x, int y) { return (x * y + x / 5) % 16; }}));
    seeds.push_back(built_by_hand(
        "b256-200line-xstart6-9x4.mag",
        {0x81, 256, 6, 0, 9, 4, "HAND256 ", [](int x, int y) { return (x * 29 + y * 3) % 256; }}));
    seeds.push_back(built_by_hand(
        "b16-200line-xstart13-30x3.mag",
        {0x01, 16, 13, 2, 30, 3, "", [](int x, int y) { return x < 24 ? y : (x + y) % 16; }}));
    // Beyond the raw-file writer's 64 KB blocks: its ring of 17 lines at 16
    // colours, its flag table at 256.
    seeds.push_back(built_by_hand(
        "b16-wide-7712x2.mag",
        {0x00, 16, 0, 0, 7712, 2, "WIDE", [](int x, int y) { return (x / 8 + y * (x / 96)) % 16; }}));
    seeds.push_back(built_by_hand(
        "b256-tall-64x4096.mag",
        {0x80, 256, 0, 0, 64, 4096, "TALL", [](int x, int y) { return (x * 7 + y / 64) % 256; }}));
    return seeds;
}

namespace {

std::string raw_of_maki01(const maki01_picture &p)
{
    std::string raw;
    put_be16(&raw, p.width);
    put_be16(&raw, p.height);
    for (uint8_t index : p.indexes)
        raw += {static_cast<char>(p.palette[index][0]), static_cast<char>(p.palette[index][1]),
                static_cast<char>(p.palette[index][2])};
    return raw;
}

}  // namespace

std::vector<seed_picture> maki01_seeds()
{
    std::vector<seed_picture> seeds;
    for (bool b : {false, true}) {
        const maki01_picture example = maki01_example_picture(b);
        seeds.push_back({b ? "k01b-example-64x4.mki" : "k01a-example-64x4.mki",
                         maki01_example_file(b), raw_of_maki01(example)});
    }
    const struct {
        const char *name;
        bool b;
        int width, height;
        bool usual_flag_a;
    } made[] = {
        {"k01a-padded-13x9.mki", false, 13, 9, false},
        {"k01b-padded-21x6.mki", true, 21, 6, true},
        {"k01a-blocks-48x16.mki", false, 48, 16, true},
        {"k01b-one-pixel-1x1.mki", true, 1, 1, false},
    };
    for (const auto &m : made) {
        maki01_picture p;
        p.b = m.b;
        p.width = m.width;
        p.height = m.height;
        p.indexes.resize(size_t(m.width) * m.height);
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x)
                p.indexes[size_t(y) * m.width + x] = static_cast<uint8_t>(noise(x, y) % 16);
        for (int i = 0; i < 16; ++i) {
            const uint32_t c = colour_of(i);
            p.palette[i][0] = static_cast<uint8_t>(c >> 16);
            p.palette[i][1] = static_cast<uint8_t>(c >> 8);
            p.palette[i][2] = static_cast<uint8_t>(c);
        }
        maki01_choices choices;
        choices.usual_flag_a = m.usual_flag_a;
        seeds.push_back({m.name, maki01_file(p, choices), raw_of_maki01(p)});
    }
    return seeds;
}
