// SPDX-License-Identifier: MIT
// Tests of PNG reading and writing and of the output and command-line
// helpers that the PNG tools and maskgen share.
#include <gtest/gtest.h>

#include <png.h>

#include "png_files.h"
#include "png_test_support.h"
#include "test_support.h"
#include "tool_files.h"

namespace {

// Reads PNG bytes through a stream.
bool read_bytes(const std::string &png, rgba_picture *picture,
                std::string *error)
{
    // The readers take a stream, so the bytes pass through a temporary file. The rewind below is
    // needed because writing leaves the position at the end, where a reader would find nothing.
    FILE *stream = std::tmpfile();
    std::fwrite(png.data(), 1, png.size(), stream);
    std::rewind(stream);
    bool ok = read_png(stream, {}, picture, error);
    std::fclose(stream);
    return ok;
}

// Copies width x height pixels of four bytes each, 60 bytes for 5 x 3. The width is widened to
// size_t before the product is taken. Use it only after a successful read, since a refused one
// leaves `pixels` null.
std::string rgba_of(const rgba_picture &picture)
{
    return std::string(reinterpret_cast<const char *>(picture.pixels.get()),
                       4 * static_cast<size_t>(picture.width) * picture.height);
}

// One stored form of a picture of 5 x 3 pixels and the pixels it must give.
struct stored_form {
    const char *what;
    png_layout layout;
    std::string rows;
    // Distance in bytes from one row to the next, rounded up to whole bytes: 5 pixels of 2 bits
    // are 10 bits and take 2 bytes. png_bytes gives an empty string if `rows` holds less than
    // three times this.
    size_t row_bytes;
    // Red, green, blue and alpha of all 15 pixels, row by row from the top: 60 bytes.
    std::string rgba;
};

// Takes a std::string, not a pointer, so that a part containing zero bytes keeps its full length;
// 0 times gives an empty string.
std::string repeat(const std::string &part, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += part;
    return all;
}

// Sets the size that all stored forms share and leaves the other fields of png_layout as they
// start out, so a palette form must still be given its palette and entry count.
png_layout layout_of(int color_type, int bit_depth, bool interlaced = false)
{
    png_layout layout;
    layout.width = 5;
    layout.height = 3;
    layout.color_type = color_type;
    layout.bit_depth = bit_depth;
    layout.interlaced = interlaced;
    return layout;
}

const uint8_t PALETTE[] = {0x10, 0x20, 0x30, 0xF0, 0x70, 0x00, 0x00, 0x00, 0xFF};
// Covers entries 0 and 1 only; entry 2 has no stored alpha and must read as 0xFF. Layouts refer to
// this array by pointer, so it has to outlive them.
const uint8_t PALETTE_ALPHA[] = {0xFF, 0x80};

// The one table behind both the whole-picture test and the row-by-row test, which holds the two
// ways of reading to the same pixels. Literals with zero bytes are given an explicit length,
// because a string built from the pointer alone ends at the first zero.
std::vector<stored_form> stored_forms()
{
    std::vector<stored_form> forms;
    // Palette, 2 bits: indexes 0 1 2 0 1 on every row.
    png_layout palette = layout_of(PNG_COLOR_TYPE_PALETTE, 2);
    palette.palette = PALETTE;
    palette.palette_entries = 3;
    std::string palette_rgba = repeat(
        std::string("\x10\x20\x30\xFF\xF0\x70\x00\xFF\x00\x00\xFF\xFF"
                    "\x10\x20\x30\xFF\xF0\x70\x00\xFF", 20), 3);
    // Four indexes go into a byte from the high bits down: 0 1 2 0 is 00 01 10 00, 0x18. The
    // fifth, 1, is 01 and six bits of padding, 0x40.
    forms.push_back({"palette, 2 bits", palette,
                     repeat(std::string("\x18\x40", 2), 3), 2, palette_rgba});
    png_layout palette8 = palette;
    palette8.bit_depth = 8;
    // The same indexes at one byte each must give the same pixels as the packed form.
    forms.push_back({"palette, 8 bits", palette8,
                     repeat(std::string("\x00\x01\x02\x00\x01", 5), 3), 5,
                     palette_rgba});
    png_layout transparent = palette8;
    transparent.alpha = PALETTE_ALPHA;
    // One entry fewer than the palette has, so the case also covers an entry without an alpha of
    // its own.
    transparent.alpha_entries = 2;
    forms.push_back({"palette with transparency", transparent,
                     repeat(std::string("\x00\x01\x02\x00\x01", 5), 3), 5,
                     repeat(std::string("\x10\x20\x30\xFF\xF0\x70\x00\x80"
                                        "\x00\x00\xFF\xFF\x10\x20\x30\xFF"
                                        "\xF0\x70\x00\x80", 20), 3)});
    // Grey 1 bit: 1 0 1 1 0 -> 0b10110000.
    std::string grey_rgba = repeat(
        std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\xFF\xFF\xFF\xFF\xFF"
                    "\xFF\xFF\xFF\xFF\x00\x00\x00\xFF", 20), 3);
    forms.push_back({"grey, 1 bit", layout_of(PNG_COLOR_TYPE_GRAY, 1),
                     repeat("\xB0", 3), 1, grey_rgba});
    // The rows are passed top to bottom as for a plain picture, and the expected pixels are those
    // of the 1-bit case: neither the depth nor the interlacing may show in the result.
    forms.push_back({"grey, 8 bits, interlaced",
                     layout_of(PNG_COLOR_TYPE_GRAY, 8, true),
                     repeat(std::string("\xFF\x00\xFF\xFF\x00", 5), 3), 5,
                     grey_rgba});
    // Grey 4 bits: 0x7 is 0x77, not a rescaled value.
    forms.push_back({"grey, 4 bits", layout_of(PNG_COLOR_TYPE_GRAY, 4),
                     repeat(std::string("\x70\x70\x70", 3), 3), 3,
                     repeat(std::string("\x77\x77\x77\xFF\x00\x00\x00\xFF"
                                        "\x77\x77\x77\xFF\x00\x00\x00\xFF"
                                        "\x77\x77\x77\xFF", 20), 3)});
    // A 16-bit sample fits 8 bits exactly when its two bytes are equal: 0x1212 is 0x12 x 257 and
    // reads as 0x12. Two such samples make 4 bytes a pixel, 20 a row.
    forms.push_back({"grey and alpha, 16 bits",
                     layout_of(PNG_COLOR_TYPE_GRAY_ALPHA, 16),
                     repeat(std::string("\x12\x12\x80\x80", 4), 15), 20,
                     repeat(std::string("\x12\x12\x12\x80", 4), 15)});
    std::string rgb_row = std::string("\x01\x02\x03\xFE\xFD\xFC", 6);
    forms.push_back({"colour, 8 bits, interlaced",
                     layout_of(PNG_COLOR_TYPE_RGB, 8, true),
                     repeat(std::string("\x01\x02\x03", 3), 15), 15,
                     repeat(std::string("\x01\x02\x03\xFF", 4), 15)});
    // Four samples of 2 bytes are 8 bytes a pixel and 40 a row. Each channel has a value of its
    // own, so exchanged channels would be noticed.
    forms.push_back({"colour and alpha, 16 bits",
                     layout_of(PNG_COLOR_TYPE_RGB_ALPHA, 16),
                     repeat(std::string("\x01\x01\xFE\xFE\x70\x70\x00\x00", 8), 15),
                     40, repeat(std::string("\x01\xFE\x70\x00", 4), 15)});
    return forms;
}

TEST(PngFiles, ReadsEveryStoredFormAsTheSamplesItHolds)
{
    for (const stored_form &form : stored_forms()) {
        SCOPED_TRACE(form.what);
        std::string png = png_bytes(form.layout, form.rows, form.row_bytes);
        ASSERT_FALSE(png.empty());
        // Confirms that the PNG really has the colour type and depth of the case. Had the writer
        // chosen another form, the reader would pass without meeting the one named.
        EXPECT_EQ(png_color_type(png), form.layout.color_type);
        EXPECT_EQ(png_bit_depth(png), form.layout.bit_depth);
        rgba_picture picture;
        std::string error;
        ASSERT_TRUE(read_bytes(png, &picture, &error)) << error;
        EXPECT_EQ(picture.width, 5);
        EXPECT_EQ(picture.height, 3);
        EXPECT_EQ(rgba_of(picture), form.rgba);
    }
}

// What a row-by-row reading handed on: the size it began with, then every
// row in order; `stop_at` stops it with a message at that row.
struct collected_rows {
    // -1 until begin_collecting has run.
    int32_t width = -1, height = -1;
    std::string rgba;
    // Counts the rows accepted so far and is at the same time the number the next row must have.
    int32_t next_row = 0;
    bool in_order = true;
    // Rows count from 0, so -1 matches none and the reading runs to its end.
    int32_t stop_at = -1;
};

bool begin_collecting(void *context, const rgba_picture &picture, std::string *)
{
    collected_rows *c = static_cast<collected_rows *>(context);
    c->width = picture.width;
    c->height = picture.height;
    return true;
}

// The stop is tested before anything is recorded, so the refused row is not counted: with
// `stop_at` 1 only row 0 is accepted and next_row ends at 1.
bool collect_row(void *context, int32_t y, const uint8_t *pixels, std::string *error)
{
    collected_rows *c = static_cast<collected_rows *>(context);
    if (y == c->stop_at) {
        *error = "stopped at row " + std::to_string(y);
        return false;
    }
    // Once false it stays false, so one row out of place is remembered to the end.
    c->in_order = c->in_order && y == c->next_row;
    ++c->next_row;
    // A row is 4 x width bytes. The width comes from begin_collecting, which therefore has to run
    // before the first row.
    c->rgba.append(reinterpret_cast<const char *>(pixels), 4 * static_cast<size_t>(c->width));
    return true;
}

// The counterpart of read_bytes for the row sink. What was collected before a failure stays in
// `rows`, which lets a test check how far the reading came.
bool read_rows_of(const std::string &png, collected_rows *rows, std::string *error)
{
    FILE *stream = std::tmpfile();
    std::fwrite(png.data(), 1, png.size(), stream);
    std::rewind(stream);
    png_row_sink sink;
    sink.begin = begin_collecting;
    sink.row = collect_row;
    // Comes back as the first argument of both callbacks, which cast it to collected_rows; it must
    // point to exactly that type.
    sink.context = rows;
    bool ok = read_png_rows(stream, {}, sink, error);
    std::fclose(stream);
    return ok;
}

TEST(PngFiles, HandsEveryStoredFormOnRowByRowAsItReadsWhole)
{
    for (const stored_form &form : stored_forms()) {
        SCOPED_TRACE(form.what);
        const std::string png = png_bytes(form.layout, form.rows, form.row_bytes);
        collected_rows rows;
        std::string error;
        ASSERT_TRUE(read_rows_of(png, &rows, &error)) << error;
        EXPECT_EQ(rows.width, 5);
        EXPECT_EQ(rows.height, 3);
        EXPECT_TRUE(rows.in_order);
        EXPECT_EQ(rows.rgba, form.rgba);
    }
}

TEST(PngFiles, RowByRowReadingStopsAtTheFirstFault)
{
    const std::string good = rgb_png(5, 3, std::string(45, '\x20'));
    // At 16 bits a row is 5 x 3 x 2 = 30 bytes. 0x1212 can be held in 8 bits, 0x1234 cannot.
    png_layout deep = layout_of(PNG_COLOR_TYPE_RGB, 16);
    // Row 0 holds 8-bit values, row 1 does not.
    const std::string deep_rows = repeat(std::string("\x12\x12", 2), 15) +
                                  repeat(std::string("\x12\x34", 2), 15) +
                                  repeat(std::string("\x12\x12", 2), 15);
    png_layout interlaced = layout_of(PNG_COLOR_TYPE_RGB, 8, true);
    const struct {
        const char *what;
        std::string png;
        int32_t stop_at;
        // Rows the sink must have accepted before the fault, or -1 where that number is left open,
        // as for the file cut short. A fault in row 1 leaves 1 row, and a stop at row 2 leaves 2.
        int32_t rows_handed;
        const char *message;
    } cases[] = {
        {"cut short", good.substr(0, good.size() - 20), -1, -1,
         "the file ends inside the PNG data"},
        {"16 bits beyond 8 in the second row", png_bytes(deep, deep_rows, 30), -1, 1,
         "16-bit samples that 8 bits cannot hold exactly"},
        {"the sink stops", good, 1, 1, "stopped at row 1"},
        {"the sink stops an interlaced picture", png_bytes(interlaced, std::string(45, 'x'), 15),
         2, 2, "stopped at row 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        collected_rows rows;
        rows.stop_at = c.stop_at;
        std::string error;
        EXPECT_FALSE(read_rows_of(c.png, &rows, &error));
        EXPECT_EQ(error, c.message);
        if (c.rows_handed >= 0) {
            EXPECT_EQ(rows.next_row, c.rows_handed);
        }
    }
}

// The chunk holds 0x0000B18F, 45455, which in PNG's unit of 1/100000 is a gamma of about 1/2.2. A
// reader that applied it could alter the middle values 0x40, 0x80 and 0xC0 used here.
TEST(PngFiles, KeepsSamplesAsStoredWhateverTheGammaChunkSays)
{
    std::string rgb = repeat(std::string("\x40\x80\xC0", 3), 15);
    std::string png = with_chunk(rgb_png(5, 3, rgb), "gAMA",
                                 std::string("\x00\x00\xB1\x8F", 4));
    rgba_picture picture;
    std::string error;
    ASSERT_TRUE(read_bytes(png, &picture, &error)) << error;
    EXPECT_EQ(rgba_of(picture), repeat(std::string("\x40\x80\xC0\xFF", 4), 15));
}

TEST(PngFiles, RefusesWhatItCannotReadExactly)
{
    std::string good = rgb_png(5, 3, std::string(45, '\x20'));
    std::string bad_crc = good;
    // The end chunk takes the last 12 bytes and the CRC of the pixel data the 4 before them, so
    // this flips a bit in the fourth byte from the end of the data.
    bad_crc[good.size() - 20] ^= 0x01;   // inside the pixel data chunk
    png_layout wide = layout_of(PNG_COLOR_TYPE_GRAY, 1);
    // One past the limit would do as well; 40000 pixels of 1 bit pack into 5000 bytes, which keeps
    // the file small.
    wide.width = 40000;
    wide.height = 1;
    png_layout deep = layout_of(PNG_COLOR_TYPE_RGB, 16);
    struct refusal {
        const char *what;
        std::string png;
        // Empty where the wording is left open; the test then only asks that there is some
        // message.
        const char *message;
    } refusals[] = {
        {"empty", "", "not a PNG file"},
        {"text", "hello, this is no picture", "not a PNG file"},
        {"cut short", good.substr(0, good.size() / 2),
         "the file ends inside the PNG data"},
        {"damaged", bad_crc, ""},
        {"too wide", png_bytes(wide, std::string(5000, '\0'), 5000),
         "40000 x 1 pixels is too large (at most 32767 x 32767)"},
        {"16 bits beyond 8", png_bytes(deep, repeat(std::string("\x12\x34\x56\x56"
                                                    "\x78\x78", 6), 15), 30),
         "16-bit samples that 8 bits cannot hold exactly"},
    };
    for (const refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        rgba_picture picture;
        std::string error;
        EXPECT_FALSE(read_bytes(r.png, &picture, &error));
        EXPECT_FALSE(error.empty());
        if (r.message[0] != '\0') {
            EXPECT_EQ(error, r.message);
        }
        // A refused picture must not leave half-read pixels with the caller.
        EXPECT_EQ(picture.pixels, nullptr);
    }
}

TEST(PngFiles, PacksSamplesFromTheHighBits)
{
    const uint8_t samples[] = {1, 0, 1, 1, 0, 0, 0, 1, 1};
    // Starts with every bit set, so the checks also show that the unused low bits are written as
    // zeros: the ninth sample alone gives 0x80, not 0xFF.
    uint8_t row[2] = {0xFF, 0xFF};
    pack_samples(samples, 9, 1, row);
    // The first eight samples, 1 0 1 1 0 0 0 1, read as one binary number.
    EXPECT_EQ(row[0], 0xB1);
    EXPECT_EQ(row[1], 0x80);
    const uint8_t nibbles[] = {0xA, 0x5, 0xF};
    pack_samples(nibbles, 3, 4, row);
    EXPECT_EQ(row[0], 0xA5);
    EXPECT_EQ(row[1], 0xF0);
    EXPECT_EQ(packed_row_bytes(9, 1), 2u);
    EXPECT_EQ(packed_row_bytes(640, 1), 80u);
    EXPECT_EQ(packed_row_bytes(5, 2), 2u);
    // The smallest PNG depth that can number the entries: 2 bits reach 4 entries and 4 bits reach
    // 16, so 8 entries need 4 bits and 17 need 8.
    EXPECT_EQ(index_bit_depth(2), 1);
    EXPECT_EQ(index_bit_depth(3), 2);
    EXPECT_EQ(index_bit_depth(8), 4);
    EXPECT_EQ(index_bit_depth(16), 4);
    EXPECT_EQ(index_bit_depth(17), 8);
}

TEST(ToolFiles, ReplacesTheExtensionOfTheLastPathComponent)
{
    // Only a dot inside the last component counts, after a slash or a backslash, so the dot of
    // "dir.x" stays. A dot that begins the name is part of it, and the lone dot of "pic." is
    // replaced with its empty extension.
    const char *cases[][2] = {
        {"pic.mag", "pic.png"},       {"PIC.MAG", "PIC.png"},
        {"pic", "pic.png"},           {"a.b.mag", "a.b.png"},
        {"dir.x/pic", "dir.x/pic.png"}, {"dir.x\\pic", "dir.x\\pic.png"},
        {"dir/pic.mag", "dir/pic.png"}, {".hidden", ".hidden.png"},
        {"dir/.hidden", "dir/.hidden.png"}, {"pic.", "pic.png"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(replace_extension(c[0], "png"), c[1]) << c[0];
    EXPECT_EQ(strip_extension("frames/mask.da2"), "frames/mask");
}

TEST(ToolFiles, AnOutputAppearsOnlyWhenCommitted)
{
    std::string dir = make_scratch_dir("tool-files");
    std::string name = dir + "/out.bin";
    std::string error;

    pending_output output;
    ASSERT_TRUE(open_output(name, false, &output, &error)) << error;
    std::fputs("new", output.stream);
    EXPECT_FALSE(path_exists(name));
    // The new file, hidden beside its name until it is complete.
    ASSERT_EQ(list_dir(dir).size(), 1u);
    // rfind with position 0 can match at the start only, so this asks whether the name begins with
    // ".out.bin.".
    EXPECT_EQ(list_dir(dir)[0].rfind(".out.bin.", 0), 0u) << list_dir(dir)[0];
    EXPECT_EQ(output.temp_name, dir + "/" + list_dir(dir)[0]);
    ASSERT_TRUE(commit_output(&output, false, &error)) << error;
    EXPECT_EQ(read_file(name), "new");
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"out.bin"});

    // An existing file is kept unless it is to be replaced.
    EXPECT_FALSE(open_output(name, false, &output, &error));
    EXPECT_EQ(error, "a file exists (use --force)");
    ASSERT_TRUE(open_output(name, true, &output, &error)) << error;
    std::fputs("newer", output.stream);
    // Replacing works through a work file too: the old contents can be read until the commit.
    EXPECT_EQ(read_file(name), "new");
    ASSERT_TRUE(commit_output(&output, true, &error)) << error;
    EXPECT_EQ(read_file(name), "newer");

    // A discarded output leaves nothing.
    ASSERT_TRUE(open_output(dir + "/other", false, &output, &error)) << error;
    discard_output(&output);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"out.bin"}));

    // No directory to put it in.
    EXPECT_FALSE(open_output(dir + "/none/x", false, &output, &error));
    EXPECT_EQ(error, "cannot create a file beside it (No such file or directory)");
    remove_tree(dir);
}

// Parses argv (program name first) with parse_command and no own options.
parse_outcome parse(std::vector<const char *> args, tool_command *command)
{
    // The list is a copy, so the program name can be put in front without changing the caller's
    // arguments.
    args.insert(args.begin(), "tool");
    command->program = "tool";
    command->output_help = "the output";
    return parse_command(static_cast<int>(args.size()),
                         const_cast<char **>(args.data()), command);
}

TEST(ToolFiles, ParsesTheCommonOptions)
{
    tool_command a;
    EXPECT_EQ(parse({"-o", "x.png", "in.mag"}, &a), PARSE_RUN);
    EXPECT_STREQ(a.output, "x.png");
    ASSERT_EQ(a.inputs.size(), 1u);
    EXPECT_STREQ(a.inputs[0], "in.mag");

    tool_command b;
    // Lets an output be combined with several inputs, as the two inputs here need. After "--" even
    // "-dash.mag" is an input.
    b.one_output_name = false;
    EXPECT_EQ(parse({"--output=y", "-f", "--", "-dash.mag", "-"}, &b), PARSE_RUN);
    EXPECT_STREQ(b.output, "y");
    EXPECT_TRUE(b.force);
    ASSERT_EQ(b.inputs.size(), 2u);
    EXPECT_STREQ(b.inputs[0], "-dash.mag");
    EXPECT_STREQ(b.inputs[1], "-");

    tool_command c;
    EXPECT_EQ(parse({"-oz", "--force", "a"}, &c), PARSE_RUN);
    EXPECT_STREQ(c.output, "z");

    // In order: no input, an option without its value, an unknown option, one output for two
    // inputs, and options without any input.
    const std::vector<const char *> failing[] = {
        {}, {"-o"}, {"--bogus", "a"}, {"-o", "x", "a", "b"}, {"-f"},
    };
    for (const auto &args : failing) {
        tool_command d;
        EXPECT_EQ(parse(args, &d), PARSE_FAILED) << args.size();
    }
    // The fourth failing list again, accepted once `one_output_name` is off.
    tool_command e;
    e.one_output_name = false;
    EXPECT_EQ(parse({"-o", "x", "a", "b"}, &e), PARSE_RUN);
}

TEST(ToolFiles, ParsesNumbersWhole)
{
    long n = 0;
    EXPECT_TRUE(parse_number("16", 2, 4095, &n));
    EXPECT_EQ(n, 16);
    // 1 and 4096 lie just outside the range 2 to 4095. The others begin with or contain something
    // that is not a digit, or are empty; none may be read in part.
    for (const char *bad : {"", "1", "4096", "16x", " 16", "-3", "1e3"})
        EXPECT_FALSE(parse_number(bad, 2, 4095, &n)) << bad;
}

} // namespace
