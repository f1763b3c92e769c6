// SPDX-License-Identifier: MIT
// maginfo run as a user runs it: its whole output, text and JSON, byte for
// byte, over a table of files (whole pictures with this library's texts and
// with others, damaged pictures, files that are not MAG), its exit status
// and its messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mag_codec.h"
#include "msx_pictures.h"
#include "maki01_writer.h"
#include "picture_fixtures.h"
#include "test_support.h"

namespace {

// Runs the built maginfo program on files made here and compares standard output, standard error
// and exit status with literal expectations. The encoder helpers make the pictures, some of which
// are then cut or patched; file_cases pairs each file with its expected text, JSON and messages,
// and two tests go through that table, one file a run and then all files in one run. The other
// tests cover file names in several encodings, the pixel limit and the command line. A change of
// wording, key order or spacing in info_output.cpp has to be made here too.
const std::string MAGINFO = MAGINFO_PATH;

// A picture of width x height at `colours` (16 or 256) whose pixel (x, y)
// has the index (x + 3y) mod `values`, with the texts and header fields of
// `start` (null: this library's).
std::string picture(int width, int height, int colours, int values,
                    const mag_start_facts *start = nullptr)
{
    std::vector<uint8_t> palette(MAG_PALETTE_MAX_BYTES);
    // A fixed pattern, so that the picture is the same in each run; the colours themselves do not
    // appear in maginfo's output.
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> indexes(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indexes[size_t(y) * width + x] = static_cast<uint8_t>((x + 3 * y) % values);
    mag_indexed_picture p;
    p.width = width;
    p.height = height;
    p.colours = colours;
    // The picture holds bare pointers into the two vectors, which therefore have to live until
    // mag_encode_picture has returned.
    p.palette = palette.data();
    p.indexes = indexes.data();
    p.row_stride = size_t(width);
    p.start = start;
    // One mebibyte is far more than the small pictures of these tests need; the part really used
    // is cut out below by the sink's count.
    std::vector<uint8_t> file(1 << 20);
    mag_sink sink = sink_to_memory(file.data(), file.size());
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and cannot
    // stand in a function that returns a string.
    EXPECT_EQ(mag_encode_picture(&p, &sink), RES_SUCCESS);
    return std::string(reinterpret_cast<const char *>(file.data()), size_t(sink.written));
}

// A 24 x 6 picture of 256 colours with the given texts and header fields. The 256 colours add 0x80
// to the screen mode, so mode_flags of 0 are told as 0x80 and the 200-line flag as 0x81. The start
// facts point into `texts`, which is fine because the encoding is over before the function
// returns.
std::string with_texts(const std::string &texts, uint8_t mode_flags = 0, uint16_t x = 0,
                       uint16_t y = 0, uint8_t code = 0, uint8_t flags = 0)
{
    mag_start_facts start;
    start.texts = reinterpret_cast<const uint8_t *>(texts.data());
    start.texts_length = texts.size();
    start.mode_flags = mode_flags;
    start.x_start = x;
    start.y_start = y;
    start.machine_code = code;
    start.machine_flags = flags;
    return picture(24, 6, 256, 200, &start);
}

// This library's picture of 32 x 8 at 16 colours: its facts in text and JSON
// but for the file's name, its size and the damage.
const std::string LIBRARY = picture(32, 8, 16, 16);
// The blank before "Quoralen" and the three blanks of the comment are expected: the user name
// loses trailing blanks only, and the comment is not trimmed. The file's name goes before this
// block, the size and damage lines after it.
const std::string LIBRARY_TEXT =
    "  variant:     MAKI02\n"
    "  size:        32 x 8 pixels, 16 colours\n"
    "  pixels:      palette indexes\n"
    "  shown size:  32 x 8 pixels (as stored)\n"
    "  screen mode: 0x00\n"
    "  position:    0, 0\n"
    "  machine:     \"PC98\" (code 0x00, flags 0x00)\n"
    "  user:        \" Quoralen for DOS\"\n"
    "  comment:     \"   \"\n";
// Starts without a comma and ends without one, so that it can be set between file_keys and the
// file_size key.
const std::string LIBRARY_JSON =
    "\"variant\":\"MAKI02\",\"width\":32,\"height\":8,\"colours\":16,\"screen_mode\":0,\"lines_200\":false,\"pixels\":\"palette\",\"pixel_width\":32,\"shown_width\":32,\"shown_height\":8,"
    "\"x_start\":0,\"y_start\":0,\"machine\":\"PC98\",\"user\":\" Quoralen for DOS\","
    "\"comment\":\"   \",\"machine_code\":0,\"machine_flags\":0";

// The library's picture without its last 5 bytes of pixel data.
const std::string CUT_SHORT = LIBRARY.substr(0, LIBRARY.size() - 5);

// The library's picture cut inside its header (which begins at byte 34) and
// inside its palette (which begins at byte 66 and holds 48 bytes).
const std::string HEADER_CUT = LIBRARY.substr(0, 44);
// 20 of the palette's 48 bytes are left, so 28 are missing and the file is 86 bytes long. Nothing
// after the palette is there: the 32 x 8 pixels at half a byte each make the 128 missing bytes of
// pixel data.
const std::string PALETTE_CUT = LIBRARY.substr(0, 66 + 20);
// Just one byte short, for the singular "1 byte short" in the text.
const std::string PALETTE_BYTE_SHORT = LIBRARY.substr(0, 66 + 47);

// A 16-colour picture told to be an 8-colour one: its values 8 to 15 show.
std::string eight_colours()
{
    // With (x + 3y) mod 16 over 16 columns, each of the two rows holds every value from 0 to 15
    // once. That is 8 values above 7 in a row, and so the 16 pixels that the damage line counts.
    mag_start_facts start;
    start.mode_flags = MAG_MODE_8_COLOURS;
    return picture(16, 2, 16, 16, &start);
}

// The keys that begin a file's JSON object, for a name that JSON shows as
// it is: the name and its bytes in hexadecimal.
std::string file_keys(const std::string &name)
{
    // The name goes in without escapes, so a name with quotes, control bytes or broken UTF-8 needs
    // its keys written out by hand, as some cases below do. The unsigned loop variable keeps a
    // byte above 0x7F from being widened to a negative number and printed as ffffff...
    std::string hex;
    for (const unsigned char byte : name) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return "\"file\":\"" + name + "\",\"file_hex\":\"" + hex + "\"";
}

// Lets an expectation follow the length that the encoder really produced, so that a change in its
// compression does not break the tests of maginfo's output.
std::string size(const std::string &bytes)
{
    return std::to_string(bytes.size());
}

// One file and all that maginfo must say of it. An empty text means that the file is not told as a
// MAG picture, while the JSON form has a line for every file. The messages are the same with and
// without --json, hence a single err.
struct file_case {
    const char *name;
    std::string bytes;
    bool whole;          // exit status 0 alone
    std::string text;    // standard output of maginfo NAME
    std::string json;    // standard output of maginfo --json NAME
    std::string err;     // standard error of both
};

// Builds the table from scratch at each call, as both tests that use it write the files into a
// scratch directory of their own.
std::vector<file_case> file_cases()
{
    // Laid out by the field positions: 4 bytes of machine name, then 18 of user name (6 for the
    // kana, a blank, 4 more bytes and 7 blanks), then the comment from byte 22. The blank after
    // 0xE5 is trimmed before the conversion, so the lead byte stands alone and becomes U+FFFD. The
    // last literal is split off because "\x1A" followed by "af" would be read as one longer
    // hexadecimal escape.
    const std::string sjis_texts =
        "MP\xE5 "                                        // a lead byte, no trail byte
        "\x82\xE2\x82\xDC\x82\xBE \xB1\xB2\x80\xFF       "   // やまだ ｱｲ, then no CP932
        "line 1\r\n\tline 2 \"\\\x1B[31m\x7F\x1A"
        "after the end mark";
    // Mode 0x81, code 0x03 and flags 0x10 give a picture shown with its columns doubled, 24 to 48,
    // while the 6 rows stay 6 in spite of the 200-line flag. The PC98 picture further down has the
    // same flag and gets its rows doubled.
    const std::string sjis = with_texts(sjis_texts, MAG_MODE_200_LINES, 16, 40, 0x03, 0x10);
    // Shorter than the machine name's 4 bytes: the name is what there is, and user and comment are
    // empty.
    const std::string short_texts = with_texts("PC");
    // 4 + 18 = 22 bytes come before "comment", so the user name fills its field to the last byte
    // and the comment must begin right after it without a blank between them.
    const std::string long_user = with_texts("X68K" + std::string(18, 'u') + "comment");
    const std::string eight = eight_colours();
    const std::string fffd = "\xEF\xBF\xBD";
    // No width: x end one below x start (header at 34, x end at +8).
    std::string no_width = LIBRARY;
    // Both bytes at 0xFF make the x end 65535, which is -1 in 16 bits. With an x start of 0 the
    // width becomes -1 - 0 + 1 = 0. The facts are still read and told; it is the decoding that
    // fails, with a data size error.
    no_width[34 + 8] = '\xFF';
    no_width[34 + 9] = '\xFF';
    const std::string maki01b = maki01_example_file(true);
    // The pixel data is last in this file, so dropping 3 bytes of its 1106 leaves 1103 and is told
    // as 3 missing bytes and one area past the end.
    std::string maki01a_cut = maki01_example_file(false);
    maki01a_cut.resize(maki01a_cut.size() - 3);
    // Sizes of 44, 86 and 113 are literal because the cuts above fix them. Damaged pictures expect
    // status 1 with an empty err, whereas files that were not decoded also expect a message.
    // "MAKI01" without a variant letter is no MAG picture, but "MAKI02  PC98" has a full magic and
    // then ends, so it is a read error and has no text block.
    std::vector<file_case> cases = {
        {"example.mki", maki01b, true,
         "example.mki\n"
         "  variant:     MAKI01B\n"
         "  size:        64 x 4 pixels, 16 colours\n"
         "  pixels:      palette indexes\n"
         "  shown size:  64 x 4 pixels (as stored)\n"
         "  screen mode: 0x00\n"
         "  position:    0, 0\n"
         "  machine:     \"PC98\" (code 0x00, flags 0x00)\n"
         "  user:        \"TESTUSER\"\n"
         "  comment:     \" \"\n"
         "  file size:   1108 bytes\n"
         "  damage:      none\n",
         "{" + file_keys("example.mki") + ",\"variant\":\"MAKI01B\",\"width\":64,\"height\":4,"
         "\"colours\":16,\"screen_mode\":0,\"lines_200\":false,\"pixels\":\"palette\","
         "\"pixel_width\":64,\"shown_width\":64,\"shown_height\":4,\"x_start\":0,\"y_start\":0,"
         "\"machine\":\"PC98\",\"user\":\"TESTUSER\",\"comment\":\" \",\"machine_code\":0,"
         "\"machine_flags\":0,\"file_size\":1108,\"damage\":{}}\n",
         ""},
        {"cut.mki", maki01a_cut, false,
         "cut.mki\n"
         "  variant:     MAKI01A\n"
         "  size:        64 x 4 pixels, 16 colours\n"
         "  pixels:      palette indexes\n"
         "  shown size:  64 x 4 pixels (as stored)\n"
         "  screen mode: 0x00\n"
         "  position:    0, 0\n"
         "  machine:     \"PC98\" (code 0x00, flags 0x00)\n"
         "  user:        \"TESTUSER\"\n"
         "  comment:     \" \"\n"
         "  file size:   1103 bytes\n"
         "  damage:      pixel data is missing 3 bytes, 1 area is stored past the end of the file\n",
         "{" + file_keys("cut.mki") + ",\"variant\":\"MAKI01A\",\"width\":64,\"height\":4,"
         "\"colours\":16,\"screen_mode\":0,\"lines_200\":false,\"pixels\":\"palette\","
         "\"pixel_width\":64,\"shown_width\":64,\"shown_height\":4,\"x_start\":0,\"y_start\":0,"
         "\"machine\":\"PC98\",\"user\":\"TESTUSER\",\"comment\":\" \",\"machine_code\":0,"
         "\"machine_flags\":0,\"file_size\":1103,\"damage\":{\"pixel_data_missing\":3,\"areas_past_end\":1}}\n",
         ""},
        {"library.mag", LIBRARY, true,
         "library.mag\n" + LIBRARY_TEXT + "  file size:   " + size(LIBRARY) +
             " bytes\n  damage:      none\n",
         "{" + file_keys("library.mag") + "," + LIBRARY_JSON + ",\"file_size\":" + size(LIBRARY) +
             ",\"damage\":{}}\n",
         ""},
        {"texts.mag", sjis, true,
         "texts.mag\n"
         "  variant:     MAKI02\n"
         "  size:        24 x 6 pixels, 256 colours\n"
         "  pixels:      palette indexes\n"
         "  shown size:  48 x 6 pixels (columns twice)\n"
         "  screen mode: 0x81 (a 200-line picture)\n"
         "  position:    16, 40\n"
         "  machine:     \"MP" + fffd + "\" (code 0x03, flags 0x10)\n"
         "  user:        \"やまだ ｱｲ" + fffd + fffd + "\"\n"
         "  comment:     \"line 1\\r\\n\\tline 2 \\\"\\\\\\u001b[31m\\u007f\"\n"
         "  file size:   " + size(sjis) + " bytes\n"
         "  damage:      none\n",
         "{" + file_keys("texts.mag") + ",\"variant\":\"MAKI02\",\"width\":24,\"height\":6,\"colours\":256,"
         "\"screen_mode\":129,\"lines_200\":true,\"pixels\":\"palette\",\"pixel_width\":24,\"shown_width\":48,\"shown_height\":6,\"x_start\":16,\"y_start\":40,"
         "\"machine\":\"MP" + fffd + "\",\"user\":\"やまだ ｱｲ" + fffd + fffd +
             "\",\"comment\":\"line 1\\r\\n\\tline 2 \\\"\\\\\\u001b[31m\\u007f\","
         "\"machine_code\":3,\"machine_flags\":16,\"file_size\":" + size(sjis) +
             ",\"damage\":{}}\n",
         ""},
        {"short.mag", short_texts, true,
         "short.mag\n"
         "  variant:     MAKI02\n"
         "  size:        24 x 6 pixels, 256 colours\n"
         "  pixels:      palette indexes\n"
         "  shown size:  24 x 6 pixels (as stored)\n"
         "  screen mode: 0x80\n"
         "  position:    0, 0\n"
         "  machine:     \"PC\" (code 0x00, flags 0x00)\n"
         "  user:        \"\"\n"
         "  comment:     \"\"\n"
         "  file size:   " + size(short_texts) + " bytes\n"
         "  damage:      none\n",
         "{" + file_keys("short.mag") + ",\"variant\":\"MAKI02\",\"width\":24,\"height\":6,\"colours\":256,"
         "\"screen_mode\":128,\"lines_200\":false,\"pixels\":\"palette\",\"pixel_width\":24,\"shown_width\":24,\"shown_height\":6,\"x_start\":0,\"y_start\":0,"
         "\"machine\":\"PC\",\"user\":\"\",\"comment\":\"\",\"machine_code\":0,"
         "\"machine_flags\":0,\"file_size\":" + size(short_texts) + ",\"damage\":{}}\n",
         ""},
        {"no end mark.mag", long_user, true,
         "no end mark.mag\n"
         "  variant:     MAKI02\n"
         "  size:        24 x 6 pixels, 256 colours\n"
         "  pixels:      palette indexes\n"
         "  shown size:  24 x 6 pixels (as stored)\n"
         "  screen mode: 0x80\n"
         "  position:    0, 0\n"
         "  machine:     \"X68K\" (code 0x00, flags 0x00)\n"
         "  user:        \"uuuuuuuuuuuuuuuuuu\"\n"
         "  comment:     \"comment\"\n"
         "  file size:   " + size(long_user) + " bytes\n"
         "  damage:      none\n",
         "{" + file_keys("no end mark.mag") + ",\"variant\":\"MAKI02\",\"width\":24,\"height\":6,\"colours\":256,"
         "\"screen_mode\":128,\"lines_200\":false,\"pixels\":\"palette\",\"pixel_width\":24,\"shown_width\":24,\"shown_height\":6,\"x_start\":0,\"y_start\":0,"
         "\"machine\":\"X68K\",\"user\":\"uuuuuuuuuuuuuuuuuu\",\"comment\":\"comment\","
         "\"machine_code\":0,\"machine_flags\":0,\"file_size\":" + size(long_user) +
             ",\"damage\":{}}\n",
         ""},
        {"cut.mag", CUT_SHORT, false,
         "cut.mag\n" + LIBRARY_TEXT + "  file size:   " + size(CUT_SHORT) +
             " bytes\n  damage:      pixel data is missing 5 bytes, 1 area is stored past the "
             "end of the file\n",
         "{" + file_keys("cut.mag") + "," + LIBRARY_JSON + ",\"file_size\":" + size(CUT_SHORT) +
             ",\"damage\":{\"pixel_data_missing\":5,\"areas_past_end\":1}}\n",
         ""},
        // Of a header cut short only the texts are known.
        {"cut header.mag", HEADER_CUT, false,
         "cut header.mag\n"
         "  variant:     MAKI02\n"
         "  machine:     \"PC98\"\n"
         "  user:        \" Quoralen for DOS\"\n"
         "  comment:     \"   \"\n"
         "  file size:   44 bytes\n"
         "  damage:      not known: the header is cut at byte 44\n",
         "{" + file_keys("cut header.mag") + ",\"variant\":\"MAKI02\",\"machine\":\"PC98\",\"user\":\" Quoralen for DOS\","
         "\"comment\":\"   \",\"file_size\":44,\"error\":\"the header is cut at byte 44\"}\n",
         "maginfo: cut header.mag: the header is cut at byte 44\n"},
        {"cut palette.mag", PALETTE_CUT, false,
         "cut palette.mag\n" + LIBRARY_TEXT +
             "  file size:   86 bytes\n"
             "  damage:      the palette is incomplete, 28 bytes short, pixel data is missing 128 "
             "bytes, flag A is missing 4 bytes, 3 areas are stored past the end of the file\n",
         "{" + file_keys("cut palette.mag") + "," + LIBRARY_JSON +
             ",\"file_size\":86,\"damage\":{\"palette_missing\":28,\"pixel_data_missing\":128,"
             "\"flag_a_missing\":4,\"areas_past_end\":3}}\n",
         ""},
        {"palette byte short.mag", PALETTE_BYTE_SHORT, false,
         "palette byte short.mag\n" + LIBRARY_TEXT +
             "  file size:   113 bytes\n"
             "  damage:      the palette is incomplete, 1 byte short, pixel data is missing 128 "
             "bytes, flag A is missing 4 bytes, 3 areas are stored past the end of the file\n",
         "{" + file_keys("palette byte short.mag") + "," + LIBRARY_JSON +
             ",\"file_size\":113,\"damage\":{\"palette_missing\":1,\"pixel_data_missing\":128,"
             "\"flag_a_missing\":4,\"areas_past_end\":3}}\n",
         ""},
        {"eight.mag", eight, false,
         "eight.mag\n"
         "  variant:     MAKI02\n"
         "  size:        16 x 2 pixels, 8 colours\n"
         "  pixels:      palette indexes\n"
         "  shown size:  16 x 2 pixels (as stored)\n"
         "  screen mode: 0x02\n"
         "  position:    0, 0\n"
         "  machine:     \"PC98\" (code 0x00, flags 0x00)\n"
         "  user:        \" Quoralen for DOS\"\n"
         "  comment:     \"   \"\n"
         "  file size:   " + size(eight) + " bytes\n"
         "  damage:      16 pixels have values of 8 to 15 in an 8-colour picture\n",
         "{" + file_keys("eight.mag") + ",\"variant\":\"MAKI02\",\"width\":16,\"height\":2,\"colours\":8,\"screen_mode\":2,"
         "\"lines_200\":false,\"pixels\":\"palette\",\"pixel_width\":16,\"shown_width\":16,\"shown_height\":2,\"x_start\":0,\"y_start\":0,\"machine\":\"PC98\","
         "\"user\":\" Quoralen for DOS\",\"comment\":\"   \",\"machine_code\":0,"
         "\"machine_flags\":0,\"file_size\":" + size(eight) +
             ",\"damage\":{\"eight_colour_values\":16}}\n",
         ""},
        {"no width.mag", no_width, false,
         "no width.mag\n"
         "  variant:     MAKI02\n"
         "  size:        0 x 8 pixels, 16 colours\n"
         "  pixels:      palette indexes\n"
         "  shown size:  0 x 8 pixels (as stored)\n"
         "  screen mode: 0x00\n"
         "  position:    0, 0\n"
         "  machine:     \"PC98\" (code 0x00, flags 0x00)\n"
         "  user:        \" Quoralen for DOS\"\n"
         "  comment:     \"   \"\n"
         "  file size:   " + size(no_width) + " bytes\n"
         "  damage:      not known: the picture cannot be decoded (data size error)\n",
         "{" + file_keys("no width.mag") + ",\"variant\":\"MAKI02\",\"width\":0,\"height\":8,\"colours\":16,\"screen_mode\":0,"
         "\"lines_200\":false,\"pixels\":\"palette\",\"pixel_width\":0,\"shown_width\":0,\"shown_height\":8,\"x_start\":0,\"y_start\":0,\"machine\":\"PC98\","
         "\"user\":\" Quoralen for DOS\",\"comment\":\"   \",\"machine_code\":0,"
         "\"machine_flags\":0,\"file_size\":" + size(no_width) +
             ",\"error\":\"cannot be decoded (data size error)\"}\n",
         "maginfo: no width.mag: cannot be decoded (data size error)\n"},
        {"note.txt", "MAKI01  not this one\n", false, "",
         "{" + file_keys("note.txt") + ",\"error\":\"not a MAG picture\"}\n",
         "maginfo: note.txt: not a MAG picture\n"},
        {"empty.mag", "", false, "", "{" + file_keys("empty.mag") + ",\"error\":\"empty file\"}\n",
         "maginfo: empty.mag: empty file\n"},
        {"\"quoted\"\n.mag", "MAKI02  PC98", false, "",
         "{\"file\":\"\\\"quoted\\\"\\\\x0A.mag\",\"file_hex\":\"2271756f746564220a2e6d6167\","
         "\"error\":\"cannot be decoded (read error)\"}\n",
         "maginfo: \"quoted\"\\x0A.mag: cannot be decoded (read error)\n"},
        // Control bytes in a name are shown in hexadecimal, in JSON too.
        {"esc\x1B[2J\n.mag", LIBRARY, true,
         "esc\\x1B[2J\\x0A.mag\n" + LIBRARY_TEXT + "  file size:   " + size(LIBRARY) +
             " bytes\n  damage:      none\n",
         "{\"file\":\"esc\\\\x1B[2J\\\\x0A.mag\",\"file_hex\":\"6573631b5b324a0a2e6d6167\"," +
             LIBRARY_JSON + ",\"file_size\":" + size(LIBRARY) + ",\"damage\":{}}\n",
         ""},
        {"esc\x1B[2J\n.txt", "MAKI01", false, "",
         "{\"file\":\"esc\\\\x1B[2J\\\\x0A.txt\",\"file_hex\":\"6573631b5b324a0a2e747874\","
         "\"error\":\"not a MAG picture\"}\n",
         "maginfo: esc\\x1B[2J\\x0A.txt: not a MAG picture\n"},
    };
    // Windows file names hold no quotes and no control bytes.
    if (!posix_host())
        std::erase_if(cases, [](const file_case &c) {
            // Looking for the quote and the line break is enough: the names with an escape byte
            // hold a line break as well and go out with them.
            return std::strpbrk(c.name, "\"\n") != nullptr;
        });
    // MSX pictures whose bytes are not a pixel each, and a 200-line picture.
    const msx_colour black[16] = {};
    // 16 bytes at 8 a row make 2 rows. The header counts 4-bit pixels and so says 16 x 2, but in
    // YJK a byte is one pixel, which leaves 8 x 2 colours.
    const std::string yjk = msx_mag(std::vector<uint8_t>(16, 0x80), 8, 0x40, 16, black);
    // Flags 0x64 mark 2-bit pixels: each of the 24 bytes of a row holds 4 of them, so a row has 96
    // pixels. JSON shows the same flags in decimal, 100.
    const std::string screen6 = with_texts("MSX2", 0, 0, 0, 0x03, 0x64);
    // Code and flags stay 0, so the 200-line flag alone is behind the doubled rows, 6 to 12.
    const std::string lines_200 = with_texts("PC98", MAG_MODE_200_LINES);
    // Added after the erase above, which these names would pass in any case. The "size" line keeps
    // the header's 16 while "pixels" gives 8 x 2, and the shown width comes to 16 again because
    // the columns are doubled.
    cases.push_back({"yjk.mag", yjk, true,
                     "yjk.mag\n"
                     "  variant:     MAKI02\n"
                     "  size:        16 x 2 pixels, 16 colours\n"
                     "  pixels:      YJK (MSX SCREEN 12), 8 x 2\n"
                     "  shown size:  16 x 2 pixels (columns twice)\n"
                     "  screen mode: 0x00\n"
                     "  position:    0, 0\n"
                     "  machine:     \"PC98\" (code 0x03, flags 0x40)\n"
                     "  user:        \" Quoralen for DOS\"\n"
                     "  comment:     \"   \"\n"
                     "  file size:   " + size(yjk) + " bytes\n"
                     "  damage:      none\n",
                     "{" + file_keys("yjk.mag") +
                         ",\"variant\":\"MAKI02\",\"width\":16,\"height\":2,\"colours\":16,\"screen_mode\":0,"
                         "\"lines_200\":false,\"pixels\":\"yjk\",\"pixel_width\":8,"
                         "\"shown_width\":16,\"shown_height\":2,\"x_start\":0,\"y_start\":0,"
                         "\"machine\":\"PC98\",\"user\":\" Quoralen for DOS\",\"comment\":\"   \","
                         "\"machine_code\":3,\"machine_flags\":64,\"file_size\":" + size(yjk) +
                         ",\"damage\":{}}\n",
                     ""});
    // Here the wide row is not stretched: 96 pixels are shown as 96, and the rows are doubled
    // instead. This is the case in which pixel_width is larger than the header's width.
    cases.push_back({"screen6.mag", screen6, true,
                     "screen6.mag\n"
                     "  variant:     MAKI02\n"
                     "  size:        24 x 6 pixels, 256 colours\n"
                     "  pixels:      2-bit palette indexes (MSX SCREEN 6), 96 x 6\n"
                     "  shown size:  96 x 12 pixels (rows twice)\n"
                     "  screen mode: 0x80\n"
                     "  position:    0, 0\n"
                     "  machine:     \"MSX2\" (code 0x03, flags 0x64)\n"
                     "  user:        \"\"\n"
                     "  comment:     \"\"\n"
                     "  file size:   " + size(screen6) + " bytes\n"
                     "  damage:      none\n",
                     "{" + file_keys("screen6.mag") +
                         ",\"variant\":\"MAKI02\",\"width\":24,\"height\":6,\"colours\":256,\"screen_mode\":128,"
                         "\"lines_200\":false,\"pixels\":\"screen6\",\"pixel_width\":96,"
                         "\"shown_width\":96,\"shown_height\":12,\"x_start\":0,\"y_start\":0,"
                         "\"machine\":\"MSX2\",\"user\":\"\",\"comment\":\"\","
                         "\"machine_code\":3,\"machine_flags\":100,\"file_size\":" + size(screen6) +
                         ",\"damage\":{}}\n",
                     ""});
    // An ordinary palette picture has as many pixels in a row as its header says, so its "pixels"
    // line carries no second size.
    cases.push_back({"lines200.mag", lines_200, true,
                     "lines200.mag\n"
                     "  variant:     MAKI02\n"
                     "  size:        24 x 6 pixels, 256 colours\n"
                     "  pixels:      palette indexes\n"
                     "  shown size:  24 x 12 pixels (rows twice)\n"
                     "  screen mode: 0x81 (a 200-line picture)\n"
                     "  position:    0, 0\n"
                     "  machine:     \"PC98\" (code 0x00, flags 0x00)\n"
                     "  user:        \"\"\n"
                     "  comment:     \"\"\n"
                     "  file size:   " + size(lines_200) + " bytes\n"
                     "  damage:      none\n",
                     "{" + file_keys("lines200.mag") +
                         ",\"variant\":\"MAKI02\",\"width\":24,\"height\":6,\"colours\":256,\"screen_mode\":129,"
                         "\"lines_200\":true,\"pixels\":\"palette\",\"pixel_width\":24,"
                         "\"shown_width\":24,\"shown_height\":12,\"x_start\":0,\"y_start\":0,"
                         "\"machine\":\"PC98\",\"user\":\"\",\"comment\":\"\","
                         "\"machine_code\":0,\"machine_flags\":0,\"file_size\":" + size(lines_200) +
                         ",\"damage\":{}}\n",
                     ""});
    return cases;
}

// Gives each test a scratch directory of its own, so that files of one test cannot be seen by
// another. GoogleTest calls TearDown even when an expectation has failed, and the tree is removed
// then too.
class Maginfo : public ::testing::Test {
protected:
    void SetUp() override { dir = make_scratch_dir("maginfo"); }
    void TearDown() override { remove_tree(dir); }
    // Starts the program in the scratch directory; the tests can therefore pass bare file names,
    // and the output shows them without a path that differs from run to run.
    program_run run(const std::vector<std::string> &args)
    {
        return run_program(MAGINFO, args, dir);
    }
    std::string dir;
};

TEST_F(Maginfo, EveryFileAloneInTextAndJson)
{
    // The trace names the file in a failure message, since the expectations below are the same
    // lines for the whole table.
    for (const file_case &c : file_cases()) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/" + c.name, c.bytes);
        // Text first, then JSON, on the same file: the second run also shows that the first one
        // left the file as it was.
        for (bool json : {false, true}) {
            const program_run r = json ? run({"--json", c.name}) : run({c.name});
            EXPECT_EQ(r.out, json ? c.json : c.text);
            EXPECT_EQ(r.err, c.err);
            // A damaged picture has to give 1 even where err is empty; scripts can tell it from a
            // whole one without reading the output.
            EXPECT_EQ(r.status, c.whole ? 0 : 1);
        }
    }
}

// All files of the table in one run, with a missing one at the end. The expected output is joined
// from the single expectations, so what is tested here is the order, the separators and the fact
// that a failing file does not end the run.
TEST_F(Maginfo, ManyFilesInOneRunInTheirOrder)
{
    std::vector<std::string> names;
    std::string text, json, err;
    for (const file_case &c : file_cases()) {
        write_file(dir + "/" + c.name, c.bytes);
        names.push_back(c.name);
        // Follows the rule of program_main: a blank line stands between two blocks, and a file
        // without a block adds neither text nor separator. JSON lines follow each other directly.
        if (!c.text.empty())
            text += (text.empty() ? "" : "\n") + c.text;
        json += c.json;
        err += c.err;
    }
    // Never written to the directory. It adds a JSON line and a message but no text block, so
    // `text` needs no change.
    names.push_back("missing.mag");
    json += "{" + file_keys("missing.mag") + ",\"error\":\"cannot open it (No such file or directory)\"}\n";
    err += "maginfo: missing.mag: cannot open it (No such file or directory)\n";

    program_run r = run(names);
    EXPECT_EQ(r.out, text);
    EXPECT_EQ(r.err, err);
    // One failing file is enough for status 1, wherever it stands among the whole ones.
    EXPECT_EQ(r.status, 1);
    // Options and names share one argument list, so the same vector serves for the JSON run with
    // --json put before the names.
    names.insert(names.begin(), "--json");
    r = run(names);
    EXPECT_EQ(r.out, json);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 1);

    // Whole pictures only: status 0.
    r = run({"--json", "library.mag", "texts.mag"});
    // Both files were written by the loop above. This shows that the 1 of the earlier runs came
    // from the other files and not from the number of inputs.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Whatever bytes a name holds, the JSON is valid UTF-8 that a JSON parser
// takes: a byte run that is no UTF-8 character shows as U+FFFD, and
// file_hex keeps every byte of the name.
TEST_F(Maginfo, JsonOfANameThatIsNotUtf8ParsesAndKeepsItsBytes)
{
    SKIP_WITHOUT_POSIX("file names that are not UTF-8");
    // Two broken runs stand here: 0xFF, which no UTF-8 character contains, and 0xE3 0x81, the
    // first two bytes of a three-byte character. Each becomes one U+FFFD. The 0xC3 0xA9 after them
    // is a valid character and has to pass unchanged.
    const std::string name = "bad \xFF\xE3\x81 \xC3\xA9\x1B.mag";
    // A magic and the start of a text area suffice, as the test is about the name; the file ends
    // in a read error and still gets its JSON line.
    write_file(dir + "/" + name, "MAKI02  PC98");
    program_run r = run({"--json", name});
    EXPECT_EQ(r.status, 1);
    // The escape byte appears with a doubled backslash: shown_name writes it as the four
    // characters \x1B and json_string escapes that backslash. In file_hex it is still the single
    // byte 1b.
    EXPECT_EQ(r.out, "{\"file\":\"bad \xEF\xBF\xBD\xEF\xBF\xBD \xC3\xA9\\\\x1B.mag\","
                     "\"file_hex\":\"62616420ffe38120c3a91b2e6d6167\","
                     "\"error\":\"cannot be decoded (read error)\"}\n");
    // Goes through a file because the Python script below opens out.json in the same directory and
    // decodes it strictly, so one bad byte would end it with an error.
    write_file(dir + "/out.json", r.out);
    // The parser reads the file as strict UTF-8 and prints what it found in
    // ASCII; from file_hex it gets the name's bytes back.
    r = run_program("/usr/bin/python3",
                    {"-c",
                     "import json, sys\n"
                     "with open('out.json', encoding='utf-8', errors='strict') as f:\n"
                     "    d = json.loads(f.read())\n"
                     "print(ascii(d['file']))\n"
                     "sys.stdout.flush()\n"
                     "sys.stdout.buffer.write(bytes.fromhex(d['file_hex']))\n"},
                    dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // The first line is Python's ASCII form of the parsed name, in which the backslash of \x1B is
    // doubled once more. The raw bytes from file_hex follow with no line break; the script flushes
    // its text output before it writes them, or the two could change places.
    EXPECT_EQ(r.out, "'bad \\ufffd\\ufffd \\xe9\\\\x1B.mag'\n" + name);
}

// The name in JSON is the host's name as UTF-8: on Windows a name of code
// page 932 characters comes out as those characters; on POSIX the same bytes
// are no UTF-8 and come out as U+FFFD, with the bytes in file_hex on both.
TEST_F(Maginfo, JsonShowsTheHostsNameInUtf8)
{
    // Read as UTF-8, the four bytes fall into three broken runs: 0x82 alone, 0xE2 0x82 without its
    // third byte, and 0xDC without a second. That is why the POSIX expectation has three
    // replacement characters for two kana.
    const std::string name = "\x82\xE2\x82\xDC.mag";   // やま.mag in code page 932
    // An empty file keeps the expected line short: no facts, just the name and the error.
    write_file(dir + "/" + name, "");
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string file = posix_host() ? fffd + fffd + fffd + ".mag" : "やま.mag";
    // On Windows the name is the typed one's UTF-8, as a POSIX name is.
    const std::string hex = posix_host() ? "82e282dc2e6d6167" : "e38284e381be2e6d6167";
    // Only the JSON form is run, because it alone promises valid UTF-8 whatever the name holds.
    const program_run r = run({"--json", name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"file\":\"" + file + "\",\"file_hex\":\"" + hex + "\","
                     "\"error\":\"empty file\"}\n");
}

// A Japanese name and user name, in text and JSON: the same UTF-8 bytes from
// both hosts (on POSIX the name is typed as UTF-8, on Windows as characters,
// which the test's code page 932 bytes stand for).
TEST_F(Maginfo, JapaneseNameAndUserTheSameOnEveryHost)
{
    const std::string name = posix_host() ? "背景.mag" : "\x94\x77\x8C\x69.mag";
    // テスト as the user, 背景 as the comment, in Shift-JIS.
    const std::string texts = "PC98\x83\x65\x83\x58\x83\x67" + std::string(12, ' ') +
                              "\x94\x77\x8C\x69";
    // The texts are 4 bytes of machine name, 6 of kana and 12 blanks, 22 in all, so the last four
    // bytes are exactly the start of the comment.
    const std::string file = with_texts(texts);
    write_file(dir + "/" + name, file);
    const std::string facts =
        "\"x_start\":0,\"y_start\":0,\"machine\":\"PC98\",\"user\":\"テスト\","
        "\"comment\":\"背景\",\"machine_code\":0,\"machine_flags\":0";
    program_run r = run({"--json", name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // file_hex is the UTF-8 form of the name, three bytes for each of the two characters, on
    // Windows as well, although the test hands over code page 932 bytes there.
    EXPECT_EQ(r.out, "{\"file\":\"背景.mag\",\"file_hex\":\"e8838ce699af2e6d6167\","
                     "\"variant\":\"MAKI02\",\"width\":24,\"height\":6,\"colours\":256,"
                     "\"screen_mode\":128,\"lines_200\":false,\"pixels\":\"palette\","
                     "\"pixel_width\":24,\"shown_width\":24,\"shown_height\":6," + facts +
                     ",\"file_size\":" + size(file) + ",\"damage\":{}}\n");
    r = run({name});
    EXPECT_EQ(r.status, 0);
    // The 12 blanks that fill up the user name are gone, and the characters stand in the quotes
    // unescaped, since json_string lets bytes above 0x7F pass.
    EXPECT_EQ(r.out, "背景.mag\n"
                     "  variant:     MAKI02\n"
                     "  size:        24 x 6 pixels, 256 colours\n"
                     "  pixels:      palette indexes\n"
                     "  shown size:  24 x 6 pixels (as stored)\n"
                     "  screen mode: 0x80\n"
                     "  position:    0, 0\n"
                     "  machine:     \"PC98\" (code 0x00, flags 0x00)\n"
                     "  user:        \"テスト\"\n"
                     "  comment:     \"背景\"\n"
                     "  file size:   " + size(file) + " bytes\n"
                     "  damage:      none\n");
}

// Names in UTF-8 on both hosts, as typed: ones of characters code page 932
// lacks (Latin, Hangul, one beyond the 16-bit range) and one it holds.
const char *const TYPED_NAMES[] = {"\xC3\x84.mag",            // Ä.mag
                                   "\xED\x95\x9C.mag",        // 한.mag
                                   "\xF0\x9F\x98\x80.mag",    // 😀.mag
                                   "\xE8\x83\x8C\xE6\x99\xAF.mag"};   // 背景.mag

// A file of any such name opens, and is told by that name in text and JSON:
// the same bytes from both hosts (on Windows the name reaches maginfo as
// UTF-16, which code page 932 could not carry).
TEST_F(Maginfo, NamesOfAnyScriptOpenAndAreToldTheSameOnEveryHost)
{
    for (const std::string name : TYPED_NAMES) {
        SCOPED_TRACE(name);
        {
            // The inner block closes the stream, and so writes out its buffer, before maginfo
            // opens the file. Binary mode keeps Windows from changing line break bytes inside the
            // picture.
            std::ofstream out(host_file_path(dir) / utf8_file_path(name), std::ios::binary);
            out << LIBRARY;
        }
        // Used in place of the fixture's run, as these names are UTF-8 on both hosts and some have
        // no form in code page 932.
        program_run r = run_program_utf8(MAGINFO, {name}, dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, name + "\n" + LIBRARY_TEXT + "  file size:   " + size(LIBRARY) +
                             " bytes\n  damage:      none\n");
        r = run_program_utf8(MAGINFO, {"--json", name}, dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // file_keys can be used as it is: none of these names has a byte that JSON escapes, and
        // its hexadecimal digits are those of the same UTF-8 bytes.
        EXPECT_EQ(r.out, "{" + file_keys(name) + "," + LIBRARY_JSON + ",\"file_size\":" +
                             size(LIBRARY) + ",\"damage\":{}}\n");
        // Removed by the same path expression that made it, so each name is tested in a directory
        // without the others.
        std::filesystem::remove(host_file_path(dir) / utf8_file_path(name));
    }
}

// A file of such a name that is not there: the message names it as typed,
// in UTF-8, the same bytes from both hosts; with --json its line too.
TEST_F(Maginfo, MissingFileOfAnyScriptToldByItsTypedName)
{
    // The files are deliberately not made; the names must come through to the message even though
    // no file confirms them.
    for (const std::string name : TYPED_NAMES) {
        SCOPED_TRACE(name);
        // Expected from both runs, since program_main writes the message whether or not --json is
        // given.
        const std::string message =
            "maginfo: " + name + ": cannot open it (No such file or directory)\n";
        program_run r = run_program_utf8(MAGINFO, {name}, dir);
        EXPECT_EQ(r.status, 1);
        // Without --json a file that could not be opened leaves standard output empty, and the
        // message is all there is.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
        r = run_program_utf8(MAGINFO, {"--json", name}, dir);
        EXPECT_EQ(r.status, 1);
        // A file that was not opened has no facts, not even a variant or a size, so the object
        // holds the name keys and the error alone.
        EXPECT_EQ(r.out, "{" + file_keys(name) +
                             ",\"error\":\"cannot open it (No such file or directory)\"}\n");
        EXPECT_EQ(r.err, message);
    }
}

// A file of 114 bytes whose header claims 8192 x 8192 pixels is decoded to
// its end (its damage told), one that claims more than --max-pixels is not.
TEST_F(Maginfo, HeadersClaimingLargePictures)
{
    // 8192 x 8192 is 67108864, exactly the default limit, so this picture is still decoded: the
    // limit itself is allowed.
    write_file(dir + "/large.mag", mag_claiming(8192, 8192));
    // 32767 x 32767 is 1073676289 pixels, far above the default limit, and it is also the highest
    // number that --max-pixels takes.
    write_file(dir + "/largest.mag", mag_claiming(32767, 32767));
    // The same for both pictures and known before any decoding, so a refused picture tells these
    // lines too.
    const std::string facts =
        "  screen mode: 0x00\n"
        "  position:    0, 0\n"
        "  machine:     \"TEST\" (code 0x00, flags 0x00)\n"
        "  user:        \"hostile user\"\n"
        "  comment:     \"\"\n"
        "  file size:   114 bytes\n";
    const std::string json_mode = "\"colours\":16,\"screen_mode\":0,\"lines_200\":false,";
    const std::string json_facts =
        "\"x_start\":0,\"y_start\":0,"
        "\"machine\":\"TEST\",\"user\":\"hostile user\",\"comment\":\"\",\"machine_code\":0,"
        "\"machine_flags\":0,\"file_size\":114";
    // At half a byte a pixel, 67108864 pixels need 33554432 bytes, and all of them are missing.
    // Flag A needs one bit for 8 pixels, 1048576 bytes, of which the small file has 3, which
    // leaves 1048573 missing.
    const std::string large_text =
        "large.mag\n  variant:     MAKI02\n  size:        8192 x 8192 pixels, 16 colours\n"
        "  pixels:      palette indexes\n  shown size:  8192 x 8192 pixels (as stored)\n" + facts +
        "  damage:      pixel data is missing 33554432 bytes, flag A is missing 1048573 bytes\n";
    // Size, pixels and shown size are told as the header claims them; only the damage is not
    // known. The reason starts with "its header", so info_text puts no "the picture" before it.
    const std::string largest_text =
        "largest.mag\n  variant:     MAKI02\n  size:        32767 x 32767 pixels, 16 colours\n"
        "  pixels:      palette indexes\n  shown size:  32767 x 32767 pixels (as stored)\n" + facts +
        "  damage:      not known: its header claims 32767 x 32767 pixels, more than "
        "--max-pixels=67108864\n";
    const std::string largest_err =
        "maginfo: largest.mag: its header claims 32767 x 32767 pixels, more than "
        "--max-pixels=67108864\n";
    // The run with two files shows that a refused picture does not keep the next one from being
    // decoded. The last case sets the limit one below 8192 x 8192, so the picture that passes by
    // default is refused, and the message names the limit in force.
    const struct {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"large.mag"}, large_text, ""},
        {{"--json", "large.mag"},
         "{\"file\":\"large.mag\",\"file_hex\":\"6c617267652e6d6167\",\"variant\":\"MAKI02\",\"width\":8192,\"height\":8192," + json_mode +
             "\"pixels\":\"palette\",\"pixel_width\":8192,\"shown_width\":8192,\"shown_height\":8192," + json_facts +
             ",\"damage\":{\"pixel_data_missing\":33554432,\"flag_a_missing\":1048573}}\n",
         ""},
        {{"largest.mag", "large.mag"}, largest_text + "\n" + large_text, largest_err},
        {{"--json", "largest.mag"},
         "{\"file\":\"largest.mag\",\"file_hex\":\"6c6172676573742e6d6167\",\"variant\":\"MAKI02\",\"width\":32767,\"height\":32767," + json_mode +
             "\"pixels\":\"palette\",\"pixel_width\":32767,\"shown_width\":32767,\"shown_height\":32767," + json_facts +
             ",\"error\":\"its header claims 32767 x 32767 pixels, more than "
             "--max-pixels=67108864\"}\n",
         largest_err},
        {{"--max-pixels=67108863", "large.mag"},
         "large.mag\n  variant:     MAKI02\n  size:        8192 x 8192 pixels, 16 colours\n"
        "  pixels:      palette indexes\n  shown size:  8192 x 8192 pixels (as stored)\n" + facts +
             "  damage:      not known: its header claims 8192 x 8192 pixels, more than "
             "--max-pixels=67108863\n",
         "maginfo: large.mag: its header claims 8192 x 8192 pixels, more than "
         "--max-pixels=67108863\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.front());
        const program_run r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // Holds for the decoded picture as well as for the refused ones: the first is damaged, the
        // others have no report.
        EXPECT_EQ(r.status, 1);
    }
}

TEST_F(Maginfo, CommandLine)
{
    // No a.mag is ever made, yet no message speaks of a missing file: the whole command line is
    // judged before any input is opened. That also holds for an option after the name, as in the
    // last case.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, "maginfo: no input given (--help tells how to use it)\n"},
        {{"--jsn", "a.mag"}, 2, "maginfo: unknown option --jsn (--help lists the options)\n"},
        {{"-o", "out", "a.mag"}, 2, "maginfo: unknown option -o (--help lists the options)\n"},
        {{"-f", "a.mag"}, 2, "maginfo: unknown option -f (--help lists the options)\n"},
        {{"--max-pixels=0", "a.mag"}, 2,
         "maginfo: --max-pixels wants a number from 1 to 1073676289, not \"0\"\n"},
        {{"a.mag", "--max-pixels"}, 2, "maginfo: option --max-pixels needs a value\n"},
    };
    for (const auto &c : cases) {
        const program_run r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // Standard output stays empty on a wrong command line, so a script reading JSON gets no
        // stray text.
        EXPECT_EQ(r.out, "");
    }
    program_run r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match at the very start only, so this tests the first line and
    // leaves the option list free to change.
    EXPECT_EQ(r.out.rfind("Usage: maginfo [OPTION]... FILE...\n", 0), 0u);
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    // Stops before the version number, so that a new release does not break the test.
    EXPECT_EQ(r.out.rfind("maginfo (Quoralen tool set) ", 0), 0u);
    // None of the runs may leave a file behind, the one with "-o out" included.
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
}

}  // namespace
