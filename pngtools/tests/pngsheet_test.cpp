// SPDX-License-Identifier: MIT
// Tests of pngsheet's labels run as a program: the file's name without its
// directory under each picture, drawn pixel for pixel in the sheet's own
// glyphs (--font=builtin, as where no outline font is found), cut at the
// picture's right edge.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <set>
#include <vector>

#include "png_test_support.h"
#include "test_support.h"

namespace {

const std::string PNGSHEET = PNGSHEET_PATH;

class PngSheet : public ScratchDirTest {};

const int GAP = 8;     // the sheet's margin
const int SCALE = 2;   // every pixel of the font is 2 x 2 sheet pixels
const int ADVANCE = 4 * SCALE;
const int ROWS = 6;

struct sheet_picture {
    std::string rgb;
    int32_t width = 0, height = 0;

    std::string at(int x, int y) const
    {
        return rgb.substr(3 * (static_cast<size_t>(y) * width + x), 3);
    }

    // The character at `position` of the label whose top left corner is at
    // (left, top), as 6 rows of 3 font pixels plus the column of space after
    // it: '#' for ink, '.' for the sheet's grey, '?' for a block of 2 x 2
    // sheet pixels that is neither all ink nor all grey.
    std::vector<std::string> glyph(int left, int top, int position) const
    {
        const std::string ink(3, '\xE8'), grey(3, '\x28');
        std::vector<std::string> rows;
        for (int row = 0; row < ROWS; ++row) {
            std::string text;
            for (int col = 0; col < 4; ++col) {
                std::set<std::string> seen;
                for (int dy = 0; dy < SCALE; ++dy)
                    for (int dx = 0; dx < SCALE; ++dx)
                        seen.insert(at(left + position * ADVANCE + col * SCALE + dx,
                                       top + row * SCALE + dy));
                text += seen == std::set<std::string>{ink}    ? '#'
                        : seen == std::set<std::string>{grey} ? '.'
                                                              : '?';
            }
            rows.push_back(text);
        }
        return rows;
    }
};

sheet_picture read_sheet(const std::string &path)
{
    sheet_picture sheet;
    EXPECT_TRUE(png_pixels(path, &sheet.rgb, &sheet.width, &sheet.height));
    return sheet;
}

// A picture of one dark blue colour.
std::string plain_png(int32_t width, int32_t height)
{
    std::string rgb;
    for (int32_t i = 0; i < width * height; ++i)
        rgb += std::string("\x10\x20\x80", 3);
    return rgb_png(width, height, rgb);
}

// The font's characters that frame names need, as 6 rows of their 3 pixels
// and the column of space after them.
const std::vector<std::string> &expected_glyph(char c)
{
    static const std::map<char, std::vector<std::string>> glyphs = {
        {'0', {"###.", "#.#.", "#.#.", "#.#.", "###.", "...."}},
        {'1', {".#..", "##..", ".#..", ".#..", "###.", "...."}},
        {'2', {"###.", "..#.", "###.", "#...", "###.", "...."}},
        {'3', {"###.", "..#.", "###.", "..#.", "###.", "...."}},
        {'4', {"#.#.", "#.#.", "###.", "..#.", "..#.", "...."}},
        {'5', {"###.", "#...", "###.", "..#.", "###.", "...."}},
        {'6', {"###.", "#...", "###.", "#.#.", "###.", "...."}},
        {'7', {"###.", "..#.", "..#.", "..#.", "..#.", "...."}},
        {'8', {"###.", "#.#.", "###.", "#.#.", "###.", "...."}},
        {'9', {"###.", "#.#.", "###.", "..#.", "###.", "...."}},
        {'a', {"....", ".##.", "#.#.", "#.#.", ".##.", "...."}},
        {'b', {"#...", "#...", "##..", "#.#.", "##..", "...."}},
        {'c', {"....", ".##.", "#...", "#...", ".##.", "...."}},
        {'d', {"..#.", "..#.", ".##.", "#.#.", ".##.", "...."}},
        {'e', {"....", ".#..", "###.", "#...", ".##.", "...."}},
        {'f', {"..#.", ".#..", "###.", ".#..", ".#..", "...."}},
        {'g', {"....", ".##.", "#.#.", ".##.", "..#.", "##.."}},
        {'i', {".#..", "....", "##..", ".#..", "###.", "...."}},
        {'m', {"....", "##..", "###.", "#.#.", "#.#.", "...."}},
        {'n', {"....", "##..", "#.#.", "#.#.", "#.#.", "...."}},
        {'p', {"....", "##..", "#.#.", "#.#.", "##..", "#..."}},
        {'x', {"....", "#.#.", ".#..", ".#..", "#.#.", "...."}},
        {'.', {"....", "....", "....", "....", ".#..", "...."}},
        {'?', {"##..", "..#.", ".#..", "....", ".#..", "...."}},
        {' ', {"....", "....", "....", "....", "....", "...."}},
    };
    return glyphs.at(c);
}

TEST_F(PngSheet, LabelsEachPictureWithItsFileNameWithoutTheDirectory)
{
    ASSERT_EQ(mkdir((dir + "/frames").c_str(), 0755), 0);
    // 40 pixels: room for five characters of the label.
    put("frames/imagea.png", plain_png(40, 4));
    program_run r = run(PNGSHEET, {"-s", "1", "--font=builtin", "frames/imagea.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    sheet_picture sheet = read_sheet(dir + "/contact-sheet.png");
    // One picture of 40 x 4, its label of 14 lines, a margin of 8 around.
    ASSERT_EQ(sheet.width, 40 + 2 * GAP);
    ASSERT_EQ(sheet.height, 4 + 14 + 2 * GAP);
    EXPECT_EQ(sheet.at(GAP, GAP), std::string("\x10\x20\x80", 3));
    // "image" of "imagea.png": the directory is left out, and the sixth
    // character would begin at the picture's right edge, where the label is
    // cut.
    const int label_top = GAP + 4 + 2;
    const std::string shown = "image";
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sheet.glyph(GAP, label_top, static_cast<int>(i)),
                  expected_glyph(shown[i]));
    }
    for (int y = GAP + 4; y < sheet.height; ++y)
        for (int x = GAP + 40; x < sheet.width; ++x)
            ASSERT_EQ(sheet.at(x, y), std::string(3, '\x28')) << x << ", " << y;
}

TEST_F(PngSheet, FrameNamesShowTheirHexadecimalIndex)
{
    // The frames of a compositor run, image0.png ... imagef.png, each wide
    // enough for its whole name.
    std::vector<std::string> args = {"-s", "1", "-c", "4", "--font=builtin"};
    const std::string digits = "0123456789abcdef";
    for (char digit : digits) {
        std::string name = std::string("image") + digit + ".png";
        put(name, plain_png(80, 2));
        args.push_back(name);
    }
    ASSERT_EQ(run(PNGSHEET, args).status, 0);
    sheet_picture sheet = read_sheet(dir + "/contact-sheet.png");
    ASSERT_EQ(sheet.width, 4 * (80 + GAP) + GAP);
    ASSERT_EQ(sheet.height, 4 * (2 + 14 + GAP) + GAP);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const int left = GAP + (i % 4) * (80 + GAP);
        const int top = GAP + (i / 4) * (2 + 14 + GAP) + 2 + 2;
        const std::string name = std::string("image") + digits[i] + ".png";
        for (size_t k = 0; k < name.size(); ++k) {
            SCOPED_TRACE(name.substr(0, k + 1));
            EXPECT_EQ(sheet.glyph(left, top, static_cast<int>(k)),
                      expected_glyph(name[k]));
        }
    }
}

TEST_F(PngSheet, CharactersOutsideTheFontShowAsQuestionMarks)
{
    // "x", an e with an acute accent (two bytes of UTF-8, one character),
    // "\x01" (a control character), then ".png".
    const std::string name = "x\xC3\xA9\x01.png";
    put(name, plain_png(64, 2));
    ASSERT_EQ(run(PNGSHEET, {"-s", "1", "--font=builtin", name}).status, 0);
    sheet_picture sheet = read_sheet(dir + "/contact-sheet.png");
    const std::string shown = "x??.png";
    for (size_t k = 0; k < shown.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(sheet.glyph(GAP, GAP + 2 + 2, static_cast<int>(k)),
                  expected_glyph(shown[k]));
    }
    EXPECT_EQ(sheet.glyph(GAP, GAP + 2 + 2, 7), expected_glyph(' '));
}

TEST_F(PngSheet, NumbersInsteadOfNamesOnRequest)
{
    put("image0.png", plain_png(24, 2));
    put("image1.png", plain_png(24, 2));
    ASSERT_EQ(run(PNGSHEET, {"-s", "1", "--font=builtin", "--label", "number", "image1.png",
                             "image0.png"})
                  .status,
              0);
    sheet_picture sheet = read_sheet(dir + "/contact-sheet.png");
    // Counted from 0 in the order given, whatever the names.
    EXPECT_EQ(sheet.glyph(GAP, GAP + 2 + 2, 0), expected_glyph('0'));
    EXPECT_EQ(sheet.glyph(GAP, GAP + 2 + 2, 1), expected_glyph(' '));
    EXPECT_EQ(sheet.glyph(2 * GAP + 24, GAP + 2 + 2, 0), expected_glyph('1'));
    EXPECT_EQ(sheet.glyph(2 * GAP + 24, GAP + 2 + 2, 1), expected_glyph(' '));
}

TEST_F(PngSheet, RefusesAnUnknownKindOfLabel)
{
    const std::string png = plain_png(8, 2);
    for (const failure_case &c : std::vector<failure_case>{
             {"unknown kind", {{"a.png", png}}, {"--label=names", "a.png"}, 2,
              "pngsheet: --label wants name or number, not \"names\"\n"},
             {"missing kind", {{"a.png", png}}, {"a.png", "-l"}, 2,
              "pngsheet: option -l needs a value\n"},
         })
        expect_failure(PNGSHEET, c);
}

// An 8000 x 8000 picture of 16 colours in bands and checks: a few hundred
// kilobytes of PNG that hold 256 MB of red, green, blue and alpha.
std::string large_palette_png()
{
    const int32_t side = 8000;
    uint8_t palette[3 * 16];
    for (int i = 0; i < 16; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i * 17);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i * 13);
        palette[3 * i + 2] = static_cast<uint8_t>(i * 5 + 40);
    }
    const png_layout layout = palette_layout(side, side, 4, palette, 16);
    const size_t row_bytes = packed_row_bytes(side, 4);
    std::string rows(row_bytes * side, '\0');
    std::vector<uint8_t> indexes(side);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x)
            indexes[x] = static_cast<uint8_t>((x / 97 + y / 89 + (x ^ y) % 3) % 16);
        pack_samples(indexes.data(), side, 4,
                     reinterpret_cast<uint8_t *>(rows.data()) + y * row_bytes);
    }
    return png_bytes(layout, rows, row_bytes);
}

TEST_F(PngSheet, ALargePictureNeedsMemoryForItsShrunkRowsOnly)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' run-time reserves more address space than the limit";
#endif
    put("large.png", large_palette_png());
    put("small.png", plain_png(30, 20));
    const std::vector<std::string> args = {"-o", "free.png", "large.png", "small.png"};
    const program_run free_run = run(PNGSHEET, args);
    ASSERT_EQ(free_run.status, 0) << free_run.err;

    // The picture whole would take 256 MB; its sheet takes 12 MB.
    const program_run limited = run_within(96u << 20, PNGSHEET,
                                           {"-o", "limited.png", "large.png", "small.png"});
    EXPECT_EQ(limited.status, 0);
    EXPECT_EQ(limited.err, "");
    EXPECT_EQ(limited.out, "");
    EXPECT_TRUE(same_bytes(file("limited.png"), file("free.png")));
}

} // namespace
