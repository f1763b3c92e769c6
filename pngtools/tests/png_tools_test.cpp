// SPDX-License-Identifier: MIT
// Tests of mag2png, png2mag, pngsheet and demopictures run as programs: round
// trips bit for bit over pictures made with the library, the 200-line flag,
// flattening, and the failures (message, exit status, nothing left behind).
#include <gtest/gtest.h>

#include <set>

#include <png.h>
#include <zlib.h>

#include <cstring>

#include "maki01_writer.h"
#include "picture_fixtures.h"
#include "png_test_support.h"
#include "test_support.h"

namespace {

const std::string MAG2PNG = MAG2PNG_PATH;
const std::string PNG2MAG = PNG2MAG_PATH;
const std::string PNGSHEET = PNGSHEET_PATH;
const std::string DEMOPICTURES = DEMOPICTURES_PATH;

// Where the MAG header's screen mode byte lies in a file of this library.
const size_t SCREEN_MODE_AT = 34 + 3;

// Each test gets an object of its own and with it a fresh directory, so tests can use the same
// file names.
class PngTools : public ScratchDirTest {};

// Colour number i of a fixture: all 256 differ.
rgb colour(int i)
{
    // Blue is i itself, which alone keeps 0 to 255 apart; red wraps around at 256. Colour 10 is
    // 114, 245, 10.
    return {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i),
            static_cast<uint8_t>(i)};
}

// A picture of exactly `colours` colours: the first pixels take them in
// turn, the others a pattern over them.
std::string fixture_raw(int width, int height, int colours)
{
    // The count is exact only if `colours` is at most 256 and at most width x height. With a width
    // of 20 and 3 colours, pixel (1, 1) is number 21 and takes (7 + 3 + 1) % 3 = 2.
    return make_raw(width, height, [=](int x, int y) {
        int n = y * width + x;
        return colour(n < colours ? n : (x * 7 + y * 3 + x * y % 5) % colours);
    });
}

// The palette of a MAG file of this library as red, green, blue.
std::string mag_palette(const std::string &mag)
{
    // Bit 7 of the screen mode tells a palette of 256 entries from one of 16. The fixed offsets
    // hold for files whose header begins at byte 34, not for one with longer texts before it.
    int entries = (static_cast<uint8_t>(mag[SCREEN_MODE_AT]) & 0x80) ? 256 : 16;
    std::string palette;
    for (int i = 0; i < entries; ++i) {
        const char *entry = mag.data() + 66 + 3 * i;   // green, red, blue
        palette += {entry[1], entry[0], entry[2]};
    }
    return palette;
}

struct picture_case {
    const char *what;
    int width, height, colours;
};

// 16 and 17 colours lie on either side of the step from the small palette to the large one, and
// widths of 13 and 30 do not fill a multiple of 8 pixels.
const picture_case PICTURES[] = {
    {"one pixel", 1, 1, 1},
    {"two colours", 16, 8, 2},
    {"16 colours, 640 x 400", 640, 400, 16},
    {"16 colours, 13 pixels wide", 13, 7, 16},
    {"17 colours", 40, 12, 17},
    {"256 colours", 64, 20, 256},
    {"256 colours, 30 pixels wide", 30, 10, 256},
};

TEST_F(PngTools, MagToPngToMagBitForBit)
{
    for (const picture_case &p : PICTURES) {
        SCOPED_TRACE(p.what);
        std::string raw = fixture_raw(p.width, p.height, p.colours);
        // Starts at a value other than 0, so that the check below shows the encoder really set it.
        int16_t result = -1;
        std::string mag = encode_mag(raw, &result);
        ASSERT_EQ(result, 0);
        // Settles that the library itself keeps the picture before a tool is involved; a later
        // difference then belongs to the tools.
        ASSERT_EQ(decode_mag(mag), raw);
        put("pic.mag", mag);

        // Without -o the output takes the input's name with the other extension, pic.png.
        program_run to_png = run(MAG2PNG, {"pic.mag"});
        EXPECT_EQ(to_png.status, 0);
        EXPECT_EQ(to_png.out, "");
        EXPECT_EQ(to_png.err, "");
        std::string png = file("pic.png");
        EXPECT_EQ(png_color_type(png), PNG_COLOR_TYPE_PALETTE);
        // The whole palette must arrive in its order, with entries no pixel uses. Otherwise the
        // MAG file made from it below could not have the same bytes.
        EXPECT_EQ(png_palette(png), mag_palette(mag));
        EXPECT_TRUE(same_bytes(png_as_raw(dir + "/pic.png"), raw));

        program_run to_mag = run(PNG2MAG, {"-o", "again.mag", "pic.png"});
        EXPECT_EQ(to_mag.status, 0);
        EXPECT_EQ(to_mag.err, "");
        EXPECT_TRUE(same_bytes(file("again.mag"), mag));
        // Converting the second MAG file must give the first PNG byte for byte, so nothing drifts
        // from one round to the next.
        EXPECT_EQ(run(MAG2PNG, {"--output=again.png", "again.mag"}).status, 0);
        EXPECT_TRUE(same_bytes(file("again.png"), png));
        EXPECT_EQ(files(), (std::vector<std::string>{"again.mag", "again.png",
                                                     "pic.mag", "pic.png"}));
        // The next case uses the same names without --force, and a pic.png left here would make it
        // fail.
        remove_all_files();
    }
}

// PNG pictures stored in several ways, each with the raw image file of its
// pixels.
struct png_case {
    const char *what;
    std::string png;
    std::string raw;
};

std::vector<png_case> png_cases()
{
    std::vector<png_case> cases;
    std::string three = fixture_raw(20, 10, 3);
    // The raw form begins with four bytes of size, which rgb_png does not want.
    cases.push_back({"colour, 3 colours", rgb_png(20, 10, three.substr(4)), three});

    png_layout grey;
    grey.width = 32;
    grey.height = 8;
    grey.color_type = PNG_COLOR_TYPE_GRAY;
    grey.bit_depth = 4;
    // Two pixels to a byte: the high half runs through 0 to 15 and the low half is 5 ahead of it.
    // Byte 0 is 0x05, byte 14 is 0xE3.
    std::string grey_rows;
    for (int i = 0; i < 32 * 8 / 2; ++i)
        grey_rows.push_back(static_cast<char>((i % 16) << 4 | (i + 5) % 16));
    // Works the expected pixels out from the packed bytes: an even x takes the high half, an odd
    // one the low half. Times 17 spreads 0 to 15 over 0 to 255, so level 5 becomes 85.
    std::string grey_raw = make_raw(32, 8, [&](int x, int y) {
        int byte = static_cast<uint8_t>(grey_rows[(y * 32 + x) / 2]);
        int level = x % 2 == 0 ? byte >> 4 : byte & 15;
        uint8_t v = static_cast<uint8_t>(level * 17);
        return rgb{v, v, v};
    });
    cases.push_back({"grey, 4 bits", png_bytes(grey, grey_rows, 16), grey_raw});

    // A palette in an order of its own, with entries the picture never uses.
    static uint8_t palette[3 * 250];
    // Entry 0 is colour 249 and entry 249 is colour 0.
    for (int i = 0; i < 250; ++i) {
        rgb c = colour(249 - i);
        palette[3 * i] = c.r;
        palette[3 * i + 1] = c.g;
        palette[3 * i + 2] = c.b;
    }
    png_layout indexed = palette_layout(40, 10, 8, palette, 250);
    // 13 and 200 have no common factor, so the 400 pixels meet each of the indexes 0 to 199 twice
    // and never reach entries 200 to 249.
    std::string indexed_rows;
    for (int i = 0; i < 400; ++i)
        indexed_rows.push_back(static_cast<char>(i * 13 % 200));
    // Undoes the reversed palette: index k stands for colour 249 - k.
    std::string indexed_raw = make_raw(40, 10, [&](int x, int y) {
        return colour(249 - static_cast<uint8_t>(indexed_rows[y * 40 + x]));
    });
    cases.push_back({"palette of 250 entries, 200 used",
                     png_bytes(indexed, indexed_rows, 40), indexed_raw});

    std::string nine = fixture_raw(9, 9, 9);
    png_layout deep;
    deep.width = 9;
    deep.height = 9;
    deep.color_type = PNG_COLOR_TYPE_RGB;
    deep.bit_depth = 16;
    deep.interlaced = true;
    // Every byte is written twice, which makes 16-bit samples that 8 bits hold exactly. A row is 9
    // x 3 x 2 = 54 bytes.
    std::string deep_rows;
    for (size_t i = 4; i < nine.size(); ++i)
        deep_rows += {nine[i], nine[i]};
    cases.push_back({"colour, 16 bits, interlaced", png_bytes(deep, deep_rows, 54),
                     nine});

    png_layout opaque;
    opaque.width = 20;
    opaque.height = 10;
    opaque.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    // The pixels of the first case with an alpha of 255 added. An alpha channel that hides nothing
    // must not make the tool ask for --flatten.
    std::string opaque_rows;
    for (size_t i = 4; i < three.size(); i += 3)
        opaque_rows += three.substr(i, 3) + "\xFF";
    cases.push_back({"colour and alpha, all opaque",
                     png_bytes(opaque, opaque_rows, 80), three});
    return cases;
}

// The MAG file must equal the one the library makes from the bare pixels, so depth, palette order
// and interlacing of the PNG leave no trace. On the way back only pixels are compared, because the
// new PNG need not be stored like the first.
TEST_F(PngTools, PngToMagToPngBitForBit)
{
    for (const png_case &c : png_cases()) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.png.empty());
        put("in.png", c.png);
        program_run to_mag = run(PNG2MAG, {"in.png"});
        EXPECT_EQ(to_mag.status, 0);
        EXPECT_EQ(to_mag.out, "");
        EXPECT_EQ(to_mag.err, "");
        // The library's own writer made it.
        EXPECT_TRUE(same_bytes(file("in.mag"), encode_mag(c.raw)));

        EXPECT_EQ(run(MAG2PNG, {"-o", "out.png", "in.mag"}).status, 0);
        EXPECT_TRUE(same_bytes(png_as_raw(dir + "/out.png"), c.raw));
        EXPECT_EQ(files(), (std::vector<std::string>{"in.mag", "in.png", "out.png"}));
        remove_all_files();
    }
}

// A palette PNG and the same picture as colours: the palette's entries
// (red, green, blue, alpha: alpha below 255 goes into a transparency
// chunk), bit depth, and index rows; indexes past the palette read as
// black.
struct palette_png_case {
    const char *what;
    // Four bytes an entry. At most 2 to the power of bit_depth entries can be reached by an index.
    std::vector<std::vector<uint8_t>> entries;
    int bit_depth;
    bool interlaced;
    int32_t width, height;
    std::vector<uint8_t> indexes;   // one a pixel, row by row
    size_t stored_entries = 0;      // fewer entries stored (libpng writes none
                                    // but those the indexes use): 0 for all
};

// The PNG with only the first `entries` entries of its palette chunk.
std::string with_palette_cut(const std::string &png, size_t entries)
{
    // Expects a palette chunk with at least `entries` entries; with fewer, the copy below would
    // run on into the chunk's CRC.
    const size_t type_at = png.find("PLTE");
    const size_t length_at = type_at - 4;
    // The two low bytes of the length are enough, since 256 entries take 768 bytes, 0x0300.
    const size_t length = static_cast<uint8_t>(png[length_at + 2]) << 8 |
                          static_cast<uint8_t>(png[length_at + 3]);
    // The CRC has to be computed again, because it covers the shortened data. Cutting 40 entries
    // to 20 leaves 60 bytes.
    std::string chunk = "PLTE" + png.substr(type_at + 4, 3 * entries);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(chunk.data()),
                            static_cast<uInt>(chunk.size()));
    auto be32 = [](uint32_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>(value >> (24 - 8 * i));
        return bytes;
    };
    const std::string bytes = png.substr(0, length_at) +
                              be32(static_cast<uint32_t>(3 * entries)) + chunk +
                              be32(static_cast<uint32_t>(crc));
    // Goes on behind the old chunk: 4 bytes of type, its full old data and 4 of CRC.
    return bytes + png.substr(type_at + 4 + length + 4);
}

std::string palette_case_png(const palette_png_case &c)
{
    std::vector<uint8_t> palette, alpha;
    for (const auto &e : c.entries) {
        palette.insert(palette.end(), e.begin(), e.begin() + 3);
        alpha.push_back(e[3]);
    }
    // An entry without a stored alpha counts as opaque, so opaque ones at the end are left out.
    // With 0x80 at entry 3 four values remain; with all opaque none do, and no transparency is
    // stored.
    while (!alpha.empty() && alpha.back() == 0xFF)
        alpha.pop_back();
    // The layout points into `palette` and `alpha`, so both must live until png_bytes has written
    // the picture.
    png_layout layout = palette_layout(c.width, c.height, c.bit_depth, palette.data(),
                                       static_cast<int>(c.entries.size()));
    layout.interlaced = c.interlaced;
    layout.alpha = alpha.empty() ? nullptr : alpha.data();
    layout.alpha_entries = static_cast<int>(alpha.size());
    const size_t row_bytes = packed_row_bytes(c.width, c.bit_depth);
    std::string rows(row_bytes * c.height, '\0');
    // Each row is packed by itself and begins on a new byte: 17 pixels of 4 bits take 9 bytes, the
    // last one half filled.
    for (int32_t y = 0; y < c.height; ++y)
        pack_samples(c.indexes.data() + static_cast<size_t>(y) * c.width, c.width, c.bit_depth,
                     reinterpret_cast<uint8_t *>(&rows[y * row_bytes]));
    const std::string png = png_bytes(layout, rows, row_bytes);
    return c.stored_entries == 0 ? png : with_palette_cut(png, c.stored_entries);
}

// Looks every index up as a reader should. With 20 entries stored, index 25 lies past the palette
// and becomes opaque black, although `entries` still has a colour for it.
std::string colours_case_png(const palette_png_case &c)
{
    std::string rgba;
    for (uint8_t index : c.indexes)
        if (index < (c.stored_entries == 0 ? c.entries.size() : c.stored_entries))
            rgba.append(c.entries[index].begin(), c.entries[index].end());
        else
            rgba += std::string("\x00\x00\x00\xFF", 4);
    return rgba_png(c.width, c.height, rgba);
}

// Indexes 0, 1, ... (mod `entries`), scrambled.
std::vector<uint8_t> scrambled(int count, int entries)
{
    // `count` must be width x height. Pixel 6 of 40 entries gets (42 + 1) % 40 = 3.
    std::vector<uint8_t> indexes;
    for (int i = 0; i < count; ++i)
        indexes.push_back(static_cast<uint8_t>((i * 7 + i / 5) % entries));
    return indexes;
}

// Converts each picture twice, once from indexes and once from plain colours, and asks for the
// same status and the same MAG bytes. The colour form serves as the measure for the palette form.
TEST_F(PngTools, APalettePictureGivesTheBytesItsColoursGive)
{
    std::vector<std::vector<uint8_t>> forty;
    for (int i = 0; i < 40; ++i) {
        const rgb c = colour(i % 30);   // entries 30 to 39 repeat 0 to 9
        forty.push_back({c.r, c.g, c.b, 0xFF});
    }
    // Changes one entry in a copy, so `forty` stays opaque for the other cases.
    auto with_alpha = [&](int entry, uint8_t alpha) {
        auto entries = forty;
        entries[entry][3] = alpha;
        return entries;
    };
    const std::vector<std::vector<uint8_t>> two_blacks = {{0, 0, 0, 0xFF}, {0, 0, 0, 0xFF}};
    // The second argument of scrambled decides which entries are used: 12 leaves entries 12 to 39
    // out, and 30 never reaches the transparent entry 39, while entry 3 is used, by pixel 13 for
    // one.
    const palette_png_case cases[] = {
        {"8 bits, repeated entries", forty, 8, false, 33, 9, scrambled(33 * 9, 40)},
        {"8 bits, entries unused", forty, 8, false, 20, 3, scrambled(60, 12)},
        {"indexes past the palette", forty, 8, false, 33, 9, scrambled(33 * 9, 40), 20},
        {"4 bits, odd width", {forty.begin(), forty.begin() + 16}, 4, false, 17, 5,
         scrambled(85, 16)},
        {"2 bits", {forty.begin(), forty.begin() + 4}, 2, false, 7, 3, scrambled(21, 4)},
        {"1 bit, one colour twice", two_blacks, 1, false, 9, 3, scrambled(27, 2)},
        {"interlaced", forty, 8, true, 13, 11, scrambled(143, 40)},
        {"an unused entry transparent", with_alpha(39, 0), 8, false, 16, 4, scrambled(64, 30)},
        {"a used entry half transparent", with_alpha(3, 0x80), 8, false, 16, 4,
         scrambled(64, 30)},
    };
    for (const palette_png_case &c : cases) {
        SCOPED_TRACE(c.what);
        put("indexed.png", palette_case_png(c));
        put("colours.png", colours_case_png(c));
        ASSERT_EQ(png_color_type(file("indexed.png")), PNG_COLOR_TYPE_PALETTE);
        // --force repeats -f and changes nothing, so the first round is the plain conversion; the
        // second lays the pixels over a colour.
        for (const char *option : {"--force", "--flatten=204080"}) {
            SCOPED_TRACE(option);
            program_run indexed = run(PNG2MAG, {"-f", option, "indexed.png"});
            program_run colours = run(PNG2MAG, {"-f", option, "colours.png"});
            EXPECT_EQ(indexed.status, colours.status);
            // Where the colours convert, the palette form must be silent as well. Where they are
            // refused, it must name transparency as the cause, under its own file name.
            EXPECT_EQ(indexed.err, colours.status == 0 ? "" : "png2mag: indexed.png: has pixels "
                                   "that are not fully opaque, which a MAG picture cannot hold "
                                   "(--flatten lays them over a colour)\n");
            if (colours.status == 0) {
                EXPECT_TRUE(same_bytes(file("indexed.mag"), file("colours.mag")));
            }
            // Clears the MAG files too, so the next option cannot be judged by results of this
            // one.
            remove_all_files();
            put("indexed.png", palette_case_png(c));
            put("colours.png", colours_case_png(c));
        }
    }
}

// The raw image file with every line written twice.
std::string doubled_lines(const std::string &raw)
{
    // The bytes go through uint8_t because a signed char would make sizes with a byte from 0x80 up
    // negative.
    int width = static_cast<uint8_t>(raw[0]) << 8 | static_cast<uint8_t>(raw[1]);
    int height = static_cast<uint8_t>(raw[2]) << 8 | static_cast<uint8_t>(raw[3]);
    std::string out = raw.substr(0, 2);
    // Only the height changes: 24 x 6 becomes 24 x 12, again with the high byte first.
    out += {static_cast<char>((2 * height) >> 8), static_cast<char>(2 * height)};
    for (int y = 0; y < height; ++y) {
        std::string line = raw.substr(4 + 3 * static_cast<size_t>(width) * y,
                                      3 * static_cast<size_t>(width));
        out += line + line;
    }
    return out;
}

TEST_F(PngTools, DoublesLinesOnlyOfPicturesMarkedAs200Lines)
{
    std::string raw = fixture_raw(24, 6, 5);
    std::string mag = encode_mag(raw);
    std::string marked = mag;
    // Bit 0 of the screen mode marks 200 lines. It is set after encoding, so both files hold the
    // same pixel data.
    marked[SCREEN_MODE_AT] = static_cast<char>(marked[SCREEN_MODE_AT] | 0x01);
    // The lines are doubled only when the mark and the option come together; either one alone
    // leaves the picture as it is.
    struct {
        bool marked;
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {true, {"--double-lines"}, doubled_lines(raw)},
        {true, {"-d"}, doubled_lines(raw)},
        {true, {}, raw},
        {false, {"--double-lines"}, raw},
    };
    for (const auto &c : cases) {
        put("pic.mag", c.marked ? marked : mag);
        std::vector<std::string> args = c.options;
        // pic.png from the case before is still there, so --force is needed.
        args.insert(args.end(), {"-f", "pic.mag"});
        EXPECT_EQ(run(MAG2PNG, args).status, 0);
        EXPECT_TRUE(same_bytes(png_as_raw(dir + "/pic.png"), c.expected))
            << c.marked << " " << c.options.size();
    }
}

TEST_F(PngTools, WritesAnEightColourPictureWithItsEightEntries)
{
    std::string raw = fixture_raw(32, 4, 8);
    std::string mag = encode_mag(raw);
    mag[SCREEN_MODE_AT] = 0x02;   // 8 colours: the first 8 of 16 entries
    put("eight.mag", mag);
    EXPECT_EQ(run(MAG2PNG, {"eight.mag"}).status, 0);
    std::string png = file("eight.png");
    // mag_palette still returns 16 entries, because bit 7 is clear; the first 8 of them are 24
    // bytes.
    EXPECT_EQ(png_palette(png), mag_palette(mag).substr(0, 24));
    // Eight entries need 3 bits, and the next depth PNG has is 4.
    EXPECT_EQ(png_bit_depth(png), 4);
    EXPECT_TRUE(same_bytes(png_as_raw(dir + "/eight.png"), raw));
}

TEST_F(PngTools, FlattensTransparencyOnlyWhenAsked)
{
    put("alpha.png", rgba_png(3, 1, std::string("\x00\x00\xFF\x80"
                                                "\x0A\x14\x1E\x00"
                                                "\x28\x32\x3C\xFF", 12)));
    // The first pixel is blue with an alpha of 128: over red it keeps 127 parts of red, 0x7F, and
    // 128 of blue, 0x80. An alpha of 0 gives the background alone and 255 the pixel alone. Without
    // a value the background is black.
    struct {
        const char *option;
        std::string pixels;
    } cases[] = {
        {"--flatten=FF0000", std::string("\x7F\x00\x80\xFF\x00\x00\x28\x32\x3C", 9)},
        {"--flatten=ff0000", std::string("\x7F\x00\x80\xFF\x00\x00\x28\x32\x3C", 9)},
        {"--flatten", std::string("\x00\x00\x80\x00\x00\x00\x28\x32\x3C", 9)},
    };
    for (const auto &c : cases) {
        program_run flat = run(PNG2MAG, {"-f", c.option, "alpha.png"});
        EXPECT_EQ(flat.status, 0) << c.option;
        EXPECT_EQ(flat.err, "");
        EXPECT_EQ(decode_mag(file("alpha.mag")),
                  std::string("\x00\x03\x00\x01", 4) + c.pixels)
            << c.option;
    }
}

// A PNG of `colours` colours (more than 256 is the point).
std::string many_colours_png(int colours)
{
    // Red is the low byte of x and green the high one, so pixel 256 is 0, 1, 7 and differs from
    // pixel 0, which is 0, 0, 7.
    std::string raw = make_raw(colours, 1, [](int x, int) {
        return rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), 7};
    });
    return rgb_png(colours, 1, raw.substr(4));
}

// 256 is the last count accepted; 257 is refused in the table of failures below. Mode 0x80 says
// that the large palette was chosen.
TEST_F(PngTools, TakesExactly256ColoursAndRefusesMore)
{
    put("256.png", many_colours_png(256));
    EXPECT_EQ(run(PNG2MAG, {"256.png"}).status, 0);
    EXPECT_EQ(static_cast<uint8_t>(file("256.mag")[SCREEN_MODE_AT]), 0x80);
}

// A failure and the tool that must show it.
struct tool_failure {
    std::string tool;
    failure_case c;
};

// A 92-byte MAG file whose header claims 32767 x 32767 pixels.
std::string huge_header_mag()
{
    std::string mag = std::string("MAKI02  PC98 huge\x1A", 18) + std::string(1, '\0');
    // After machine code, flags and mode come the start and the end of the picture, low byte
    // first. The end is the last pixel itself: FE 7F is 32766, which from a start of 0 makes 32767
    // pixels.
    mag += std::string("\x00\x00\x00\x00\x00\x00\x00\xFE\x7F\xFE\x7F", 11);
    mag += std::string(20, '\0');
    mag.resize(92, '\x55');
    return mag;
}

TEST_F(PngTools, FailuresSayWhatAndLeaveNothingBehind)
{
    std::string good_png = rgb_png(2, 1, "\x01\x02\x03\x04\x05\x06");
    std::string good_mag = encode_mag(fixture_raw(8, 2, 3));
    std::string text = "this is not a picture\n";
    // One pixel whose red sample, 0x1234, does not fit 8 bits; green and blue are 0.
    std::string deep_rows = std::string("\x12\x34\x00\x00\x00\x00", 6);
    png_layout deep;
    deep.width = 1;
    deep.height = 1;
    deep.color_type = PNG_COLOR_TYPE_RGB;
    deep.bit_depth = 16;
    // Status 1 stands for a picture that could not be converted, 2 for a command line that could
    // not be used. The texts are compared whole, so a changed message has to be changed here too.
    // The cut PNG keeps 40 bytes: the signature and header chunk, 33, and 7 of what follows.
    const tool_failure cases[] = {
        {PNG2MAG, {"more than 256 colours", {{"many.png", many_colours_png(257)}},
         {"many.png"}, 1,
         std::string("png2mag: many.png: has more than 256 colours, which a MAG picture "
                     "cannot hold ") +
             (COLOUR_REDUCTION ? "(--colours reduces them)\n" : "(reduce its colours first)\n")}},
        {PNG2MAG, {"transparency",
         {{"alpha.png", rgba_png(1, 1, std::string("\x01\x02\x03\xFE", 4))}},
         {"alpha.png"}, 1,
         "png2mag: alpha.png: has pixels that are not fully opaque, which a MAG "
         "picture cannot hold (--flatten lays them over a colour)\n"}},
        {PNG2MAG, {"no PNG", {{"text.png", text}}, {"text.png"}, 1,
         "png2mag: text.png: not a PNG file\n"}},
        {PNG2MAG, {"cut short", {{"cut.png", good_png.substr(0, 40)}},
         {"cut.png"}, 1, "png2mag: cut.png: the file ends inside the PNG data\n"}},
        {PNG2MAG, {"16-bit samples", {{"deep.png", png_bytes(deep, deep_rows, 6)}},
         {"deep.png"}, 1,
         "png2mag: deep.png: 16-bit samples that 8 bits cannot hold exactly\n"}},
        {PNG2MAG, {"missing PNG", {}, {"missing.png"}, 1,
         "png2mag: missing.png: cannot open it (No such file or directory)\n"}},
        {PNG2MAG, {"output exists", {{"a.png", good_png}, {"a.mag", text}},
         {"a.png"}, 1, "png2mag: a.mag: a file exists (use --force)\n"}},
        {MAG2PNG, {"no MAG", {{"text.mag", text}}, {"text.mag"}, 1,
         "mag2png: text.mag: not a MAG picture\n"}},
        {MAG2PNG, {"empty MAG", {{"empty.mag", ""}}, {"empty.mag"}, 1,
         "mag2png: empty.mag: empty file\n"}},
        {MAG2PNG, {"cut short inside its pixel data",
         {{"cut.mag", good_mag.substr(0, good_mag.size() - 2)}}, {"cut.mag"}, 1,
         "mag2png: cut.mag: damaged: pixel data is missing 2 bytes, 1 area is stored past "
         "the end of the file; --salvage converts it anyway\n"}},
        {MAG2PNG, {"a header of 32767 x 32767 pixels", {{"huge.mag", huge_header_mag()}},
         {"huge.mag"}, 1,
         "mag2png: huge.mag: its header claims 32767 x 32767 pixels, more than "
         "--max-pixels=67108864\n"}},
        {MAG2PNG, {"more pixels than --max-pixels", {{"a.mag", good_mag}},
         {"--max-pixels=15", "a.mag"}, 1,
         "mag2png: a.mag: its header claims 8 x 2 pixels, more than --max-pixels=15\n"}},
        {MAG2PNG, {"missing MAG", {}, {"missing.mag"}, 1,
         "mag2png: missing.mag: cannot open it (No such file or directory)\n"}},
        {MAG2PNG, {"PNG exists", {{"a.mag", good_mag}, {"a.png", text}},
         {"a.mag"}, 1, "mag2png: a.png: a file exists (use --force)\n"}},
        {MAG2PNG, {"no directory for the output", {{"a.mag", good_mag}},
         {"-o", "none/a.png", "a.mag"}, 1,
         "mag2png: none/a.png: cannot create a file beside it (No such file or "
         "directory)\n"}},
        {PNG2MAG, {"-o with two inputs", {{"a.png", good_png}, {"b.png", good_png}},
         {"-o", "x.mag", "a.png", "b.png"}, 2,
         "png2mag: -o names one output: give one input with it\n"}},
        {PNG2MAG, {"bad flatten colour", {{"a.png", good_png}},
         {"--flatten=12345", "a.png"}, 2,
         "png2mag: --flatten wants a colour RRGGBB in hexadecimal, not \"12345\"\n"}},
        {MAG2PNG, {"unknown option", {{"a.mag", good_mag}}, {"--bogus", "a.mag"}, 2,
         "mag2png: unknown option --bogus (--help lists the options)\n"}},
        {MAG2PNG, {"no input", {}, {}, 2,
         "mag2png: no input given (--help tells how to use it)\n"}},
    };
    for (const tool_failure &f : cases)
        expect_failure(f.tool, f.c);
}

// Control bytes in a name or an option's value (an escape sequence, a line
// feed) are shown in hexadecimal on standard error, never sent as they are.
TEST_F(PngTools, ControlBytesInNamesAreShownNotSent)
{
    // Only the escape and the line feed are control bytes. The printable "[2J" between them must
    // appear unchanged, which gives \x1B[2J\x0A.
    const std::string escapes = "\x1B[2J\n";
    const std::string text = "this is not a picture\n";
    const tool_failure cases[] = {
        {MAG2PNG, {"a MAG name", {{"a" + escapes + ".mag", text}}, {"a" + escapes + ".mag"}, 1,
         "mag2png: a\\x1B[2J\\x0A.mag: not a MAG picture\n"}},
        {MAG2PNG, {"an output name", {{"a.mag", encode_mag(fixture_raw(8, 2, 3))}},
         {"-o", "none" + escapes + "/a.png", "a.mag"}, 1,
         "mag2png: none\\x1B[2J\\x0A/a.png: cannot create a file beside it (No such file "
         "or directory)\n"}},
        {PNG2MAG, {"a PNG name", {}, {"b" + escapes + ".png"}, 1,
         "png2mag: b\\x1B[2J\\x0A.png: cannot open it (No such file or directory)\n"}},
        {PNG2MAG, {"an option", {}, {"--x" + escapes, "b.png"}, 2,
         "png2mag: unknown option --x\\x1B[2J\\x0A (--help lists the options)\n"}},
        {PNGSHEET, {"a sheet's picture", {{"c" + escapes + ".png", text}},
         {"c" + escapes + ".png"}, 1, "pngsheet: c\\x1B[2J\\x0A.png: not a PNG file\n"}},
    };
    for (const tool_failure &f : cases)
        expect_failure(f.tool, f.c);
}

TEST_F(PngTools, SalvageConvertsADamagedPictureWithAWarning)
{
    std::string raw = fixture_raw(8, 2, 3);
    std::string mag = encode_mag(raw);
    // The same cut as in the table of failures, where the tool refuses it without --salvage.
    put("cut.mag", mag.substr(0, mag.size() - 2));
    program_run r = run(MAG2PNG, {"--salvage", "cut.mag"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "mag2png: warning: cut.mag: damaged: pixel data is missing 2 bytes, 1 area "
                     "is stored past the end of the file\n");
    // The missing bytes are 0xFF: the last unit's 4 pixels take entry 15.
    std::string expected = raw;
    std::string entry15 = mag_palette(mag).substr(3 * 15, 3);
    // Four pixels of three bytes are the last 12 bytes of the raw form. All pixels before them
    // must still be right.
    expected.replace(expected.size() - 12, 12, entry15 + entry15 + entry15 + entry15);
    EXPECT_TRUE(same_bytes(png_as_raw(dir + "/cut.png"), expected));
    EXPECT_EQ(files(), (std::vector<std::string>{"cut.mag", "cut.png"}));
}

// Takes a file from the library, gives it texts, machine bytes, a start and the flag, and expects
// PNG2MAG to restore every byte. The MAG file is not given to the second run, so all of this must
// have travelled in the PNG.
TEST_F(PngTools, MagToPngToMagKeepsTheTextsTheMachineBytesTheStartAndThe200LineFlag)
{
    // Text area: machine name, a user name in Shift-JIS, a comment.
    const std::string texts = std::string("PC98\x83\x65\x83\x58\x83\x67", 10) +
                              std::string(12, ' ') + "a comment\x1A";
    std::string raw = fixture_raw(24, 6, 20);
    std::string mag = encode_mag(raw);
    const size_t header = 34;
    // The signature and the new texts replace the first 34 bytes; everything from the header on is
    // moved unchanged. The texts are 32 bytes long, so the header now begins at byte 40.
    std::string moved = "MAKI02  " + texts + mag.substr(header);
    const size_t h = 8 + texts.size();
    moved[h + 1] = '\x12';                          // machine code
    moved[h + 2] = '\x34';                          // machine flags
    // Twenty colours need the large palette, so the mode was 0x80 and becomes 0x81, the value
    // looked for in the PNG below.
    moved[h + 3] = static_cast<char>(moved[h + 3] | 0x01);   // 200 lines
    // 16 is a multiple of 8, so the start can be kept as it is and no note is expected.
    const int x_start = 16, y_start = 100;
    auto set16 = [&](size_t at, int value) {
        moved[at] = static_cast<char>(value & 0xFF);
        moved[at + 1] = static_cast<char>(value >> 8);
    };
    set16(h + 4, x_start);
    set16(h + 6, y_start);
    // The end is the last pixel, not the one behind it: 16 + 23 = 39 across and 100 + 5 = 105
    // down, for 24 x 6 pixels.
    set16(h + 8, x_start + 23);
    set16(h + 10, y_start + 5);
    put("pic.mag", moved);

    EXPECT_EQ(run(MAG2PNG, {"pic.mag"}).status, 0);
    const std::string png = file("pic.png");
    // The searches look at the raw bytes of the file, so they also require that these texts are
    // stored uncompressed.
    EXPECT_NE(png.find("MAG:header"), std::string::npos);
    EXPECT_NE(png.find("machine=12 flags=34 mode=81 x=16 y=100"), std::string::npos);
    EXPECT_NE(png.find("Author"), std::string::npos);
    EXPECT_NE(png.find("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"), std::string::npos);   // テスト
    EXPECT_NE(png.find("a comment"), std::string::npos);

    program_run back = run(PNG2MAG, {"-o", "back.mag", "pic.png"});
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.err, "");
    EXPECT_TRUE(same_bytes(file("back.mag"), moved));
}

TEST_F(PngTools, AnXStartOffTheGridComesBackAsZeroWithANote)
{
    std::string raw = fixture_raw(16, 2, 5);
    put("pic.mag", encode_mag(raw));
    EXPECT_EQ(run(MAG2PNG, {"pic.mag"}).status, 0);
    std::string png = file("pic.png");
    const std::string header = "machine=00 flags=00 mode=00 x=0 y=0";
    const size_t at = png.find(header);
    ASSERT_NE(at, std::string::npos);
    // The same length: the text and the chunk's CRC are all that change.
    png.replace(at, header.size(), "machine=00 flags=00 mode=00 x=4 y=0");
    // Goes back from the text over the zero byte and the keyword, 11 bytes, and the chunk's 4-byte
    // type.
    const size_t type_at = at - std::strlen("MAG:header") - 1 - 4;
    // The keyword, its zero byte and the text: 10 + 1 + 35 = 46 bytes. This holds only while the
    // text is the last thing in the chunk.
    const size_t length = header.size() + std::strlen("MAG:header") + 1;
    // Computed over type and data, as PNG asks. Without a matching CRC the chunk would count as
    // damaged and its x start might not be used.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(png.data() + type_at),
                            static_cast<uInt>(4 + length));
    for (int i = 0; i < 4; ++i)
        png[type_at + 4 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    put("pic.png", png);
    program_run r = run(PNG2MAG, {"-f", "pic.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "png2mag: pic.png: note: x start 4 is off the 8-pixel grid of a 16-colour "
                     "MAG picture; it is stored as 0\n");
    // Apart from the note the odd start has no effect: the file equals the one the library makes
    // with a start of 0.
    EXPECT_TRUE(same_bytes(file("pic.mag"), encode_mag(raw)));
}

TEST_F(PngTools, ConvertsEveryInputAndReportsTheOnesThatFail)
{
    put("one.png", rgb_png(2, 1, "\x01\x02\x03\x04\x05\x06"));
    put("two.png", "no picture");
    put("three.png", rgb_png(1, 1, "\x07\x08\x09"));
    // The bad file stands in the middle, so three.mag shows that the tool goes on after a failure.
    // The status is still 1, though two of three were converted.
    program_run r = run(PNG2MAG, {"one.png", "two.png", "three.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "png2mag: two.png: not a PNG file\n");
    EXPECT_EQ(decode_mag(file("one.mag")),
              std::string("\x00\x02\x00\x01\x01\x02\x03\x04\x05\x06", 10));
    EXPECT_EQ(decode_mag(file("three.mag")),
              std::string("\x00\x01\x00\x01\x07\x08\x09", 7));
    EXPECT_EQ(files(), (std::vector<std::string>{"one.mag", "one.png", "three.mag",
                                                 "three.png", "two.png"}));

    // Several MAG pictures at once, and --force over what exists.
    program_run back = run(MAG2PNG, {"-f", "one.mag", "three.mag"});
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(png_as_raw(dir + "/three.png"),
              std::string("\x00\x01\x00\x01\x07\x08\x09", 7));
    // The file was written as plain colours before, so a palette proves that it was replaced.
    EXPECT_EQ(png_color_type(file("three.png")), PNG_COLOR_TYPE_PALETTE);
}

TEST_F(PngTools, HelpAndVersionFollowTheUsualConventions)
{
    for (const std::string &tool : {MAG2PNG, PNG2MAG, PNGSHEET, DEMOPICTURES}) {
        // The tools are expected to call themselves by the last part of their path.
        std::string name = tool.substr(tool.rfind('/') + 1);
        SCOPED_TRACE(name);
        for (const char *option : {"--help", "-h"}) {
            program_run help = run(tool, {option});
            EXPECT_EQ(help.status, 0);
            // Matches at position 0 only, so the usage line must be the very first thing printed.
            EXPECT_EQ(help.out.rfind("Usage: " + name + " [OPTION]... ", 0), 0u);
            EXPECT_EQ(help.err, "");
        }
        for (const char *option : {"--version", "-V"}) {
            program_run version = run(tool, {option});
            EXPECT_EQ(version.status, 0);
            EXPECT_EQ(version.out, name + " (Quoralen tool set) 1.1\n");
        }
    }
    EXPECT_TRUE(files().empty());
}

TEST_F(PngTools, ContactSheetPlacesShrinksAndNumbersThePictures)
{
    put("black.png", rgb_png(8, 4, std::string(3 * 32, '\0')));
    std::string green;
    for (int i = 0; i < 32; ++i)
        green += std::string("\x00\xC0\x00", 3);
    put("g.png", rgb_png(8, 4, green));
    // Black and white columns, and a transparent pixel on the second line.
    std::string stripes;
    for (int i = 0; i < 8; ++i)
        stripes += i % 2 == 0 ? std::string("\x00\x00\x00\xFF", 4)
                              : std::string("\xFF\xFF\xFF\xFF", 4);
    // Eight pixels of four zero bytes: the whole second line has an alpha of 0.
    stripes += std::string(4 * 8, '\0');
    put("s.png", rgba_png(8, 2, stripes));

    program_run r = run(PNGSHEET, {"-s", "1", "-c", "2", "--label=number", "--font=builtin", "black.png",
                                   "g.png", "s.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string sheet;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(png_pixels(dir + "/contact-sheet.png", &sheet, &width, &height));
    // Two columns of 8 + 8, two rows of 4 + 14 + 8, and a margin of 8.
    EXPECT_EQ(width, 40);
    // 8 + 2 x 26 = 60, where 26 is 4 of picture, 14 of label and 8 of gap.
    EXPECT_EQ(height, 60);
    // Refers to `sheet` and `width` themselves, so it also reads the half-size sheet once these
    // have been filled again below.
    auto at = [&](int x, int y) { return sheet.substr(3 * (y * width + x), 3); };
    const std::string grey(3, '\x28'), ink(3, '\xE8');
    EXPECT_EQ(at(0, 0), grey);
    // Pictures begin at 8 + 16 x column and 8 + 26 x row. The first therefore covers (8, 8) to
    // (15, 11), the second begins at (24, 8) and the third at (8, 34).
    EXPECT_EQ(at(8, 8), std::string(3, '\0'));
    EXPECT_EQ(at(15, 11), std::string(3, '\0'));
    EXPECT_EQ(at(16, 8), grey);
    EXPECT_EQ(at(24, 8), std::string("\x00\xC0\x00", 3));
    EXPECT_EQ(at(8, 34), std::string(3, '\0'));
    EXPECT_EQ(at(9, 34), std::string(3, '\xFF'));
    EXPECT_EQ(at(9, 35), grey);   // transparent: the sheet shows through
    EXPECT_EQ(at(24, 34), grey);  // no fourth picture
    // The number 0 under the first picture: its top row is three pixels of
    // ink at twice their size; the number 1 under the second starts further in.
    EXPECT_EQ(at(8, 14), ink);
    EXPECT_EQ(at(13, 15), ink);
    EXPECT_EQ(at(14, 14), grey);
    EXPECT_EQ(at(24, 14), grey);
    EXPECT_EQ(at(26, 14), ink);

    // Shrunk to half: the mean of every 2 x 2 block.
    EXPECT_EQ(run(PNGSHEET, {"-s", "2", "-l", "number", "--font=builtin", "-o", "half.png", "s.png"}).status, 0);
    ASSERT_TRUE(png_pixels(dir + "/half.png", &sheet, &width, &height));
    // 8 x 2 pixels shrink to 4 x 1, with margins of 8 on both sides and a label of 14 below.
    EXPECT_EQ(width, 4 + 16);
    EXPECT_EQ(height, 1 + 14 + 16);
    // Transparent pixels count with the grey of the sheet: (0 + 255 + 40 + 40) / 4 is 83.75,
    // rounded to 84, 0x54.
    EXPECT_EQ(at(8, 8), std::string(3, '\x54'));   // (0 + 255 + 2 * 0x28) / 4
}

TEST_F(PngTools, DemoPicturesGiveFramesThatAreMagPictures)
{
    program_run r = run(DEMOPICTURES, {"back.png", "layer.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Gathers the colours of both pictures in one set, since the limit has to hold for them
    // together and not just for each.
    std::set<std::string> all;
    for (const char *name : {"back.png", "layer.png"}) {
        std::string rgb;
        int32_t width = 0, height = 0;
        ASSERT_TRUE(png_pixels(dir + "/" + name, &rgb, &width, &height));
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 400);
        for (size_t i = 0; i < rgb.size(); i += 3)
            all.insert(rgb.substr(i, 3));
    }
    // Any mix of the two has at most 256 colours.
    EXPECT_LE(all.size(), 256u);
    EXPECT_EQ(run(PNG2MAG, {"back.png", "layer.png"}).status, 0);
    // Bit 7 is clear, so the background gets by with 16 entries, while the layer needs the large
    // palette.
    EXPECT_EQ(file("back.mag")[SCREEN_MODE_AT], '\x00');
    EXPECT_EQ(file("layer.mag")[SCREEN_MODE_AT], '\x80');
}

// A PNG of a few kilobytes whose header claims 32767 x 32767 pixels (a
// gigabyte of indexes, four of colours): refused from its header, within an
// address space of 200 MB, where reading it first runs out of memory.
TEST_F(PngTools, APictureClaimingMoreThanAToolTakesIsRefusedFromItsHeader)
{
    // Only 64 rows are really present, 2 MiB of zeros, and the check below makes sure that they
    // compress to less than 10000 bytes.
    const std::string bomb = png_claiming(32767, 32767, 64);
    ASSERT_LT(bomb.size(), 10000u);
    const size_t address_space = 200u << 20;
    // 5 x 3 is 15 pixels, one more than the 14 allowed. The upper bound in the last message,
    // 1073676289, is 32767 x 32767. That case ends with status 2, because the option itself is
    // wrong.
    const tool_failure cases[] = {
        {PNG2MAG, {"beyond --max-pixels", {{"bomb.png", bomb}}, {"bomb.png"}, 1,
         "png2mag: bomb.png: its header claims 32767 x 32767 pixels, more than "
         "--max-pixels=67108864\n"}},
        {PNG2MAG, {"beyond --max-pixels=N", {{"a.png", rgb_png(5, 3, std::string(45, '\x20'))}},
         {"--max-pixels=14", "a.png"}, 1,
         "png2mag: a.png: its header claims 5 x 3 pixels, more than --max-pixels=14\n"}},
        {PNGSHEET, {"beyond --max-pixels", {{"bomb.png", bomb}}, {"bomb.png"}, 1,
         "pngsheet: bomb.png: its header claims 32767 x 32767 pixels, more than "
         "--max-pixels=67108864\n"}},
        {PNGSHEET, {"beyond --max-pixels=N", {{"a.png", rgb_png(5, 3, std::string(45, '\x20'))}},
         {"--max-pixels=14", "a.png"}, 1,
         "pngsheet: a.png: its header claims 5 x 3 pixels, more than --max-pixels=14\n"}},
        {PNGSHEET, {"--max-pixels of 0", {{"a.png", rgb_png(5, 3, std::string(45, '\x20'))}},
         {"--max-pixels=0", "a.png"}, 2,
         "pngsheet: --max-pixels wants a number from 1 to 1073676289, not \"0\"\n"}},
    };
    // Passing the limit makes expect_failure use run_within. A tool that set aside the claimed
    // picture would run out of memory and fail with another message.
    for (const tool_failure &c : cases)
        expect_failure(c.tool, c.c, address_space);

    // At the limit the picture is taken.
    put("a.png", rgb_png(5, 3, std::string(45, '\x20')));
    // 15 pixels with a limit of 15: the limit itself still counts as allowed.
    const program_run r = run(PNGSHEET, {"--max-pixels=15", "a.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

} // namespace

// The raw image file of a MAKI01 picture of the test writer.
std::string maki01_raw(const maki01_picture &p)
{
    // Sizes with the high byte first, then the palette entry of every pixel. The indexes are not
    // checked, so each must lie inside the palette.
    std::string raw = {char(p.width >> 8), char(p.width), char(p.height >> 8), char(p.height)};
    for (uint8_t index : p.indexes)
        raw += {char(p.palette[index][0]), char(p.palette[index][1]), char(p.palette[index][2])};
    return raw;
}

TEST_F(PngTools, ConvertsMaki01PicturesByTheirContentWhateverTheirName)
{
    for (bool b : {false, true}) {
        SCOPED_TRACE(b ? "MAKI01B" : "MAKI01A");
        const maki01_picture p = maki01_example_picture(b);
        // One name has the extension of another format and one has none, yet the result must be
        // the same for all three.
        for (const char *name : {"example.mki", "EXAMPLE.MAG", "example"}) {
            put(name, maki01_example_file(b));
            const program_run r = run(MAG2PNG, {"-f", "-o", "example.png", name});
            EXPECT_EQ(r.status, 0) << name;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(same_bytes(png_as_raw(dir + "/example.png"), maki01_raw(p))) << name;
            std::string stored;
            // Compares the whole palette in its order, which the pixels alone would not show.
            for (const auto &entry : p.palette)
                stored += {char(entry[0]), char(entry[1]), char(entry[2])};
            EXPECT_EQ(png_palette(file("example.png")), stored);
            const program_run thumb = run(MAG2PNG, {"--thumbnail", "64", "-f", "-o", "t.png", name});
            EXPECT_EQ(thumb.status, 0);
            // With --thumbnail 64 the example must come out with the same size and pixels as
            // without it.
            EXPECT_TRUE(same_bytes(png_as_raw(dir + "/t.png"), maki01_raw(p)));
        }
    }
}

TEST_F(PngTools, ACutMaki01PictureIsToldDamaged)
{
    std::string cut = maki01_example_file(true);
    // Two bytes less at the end must be reported as exactly two missing, in the same words as for
    // a MAG file.
    cut.resize(cut.size() - 2);
    put("cut.mki", cut);
    const program_run r = run(MAG2PNG, {"-f", "-o", "cut.png", "cut.mki"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mag2png: cut.mki: damaged: pixel data is missing 2 bytes, 1 area is stored "
                     "past the end of the file; --salvage converts it anyway\n");
}
