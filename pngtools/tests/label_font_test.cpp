// SPDX-License-Identifier: MIT
// Tests of pngsheet's labels in an outline font (a Japanese font of Debian,
// found in its place): names in Japanese, from UTF-8 and from code page 932,
// and in ASCII, inked inside the label's box and nowhere else, cut at the
// picture's right edge, and unlike the sheet's own glyphs.  The font's
// pixels are not compared with a fixed bitmap: they change with its version.
#include <gtest/gtest.h>

#include "png_test_support.h"
#include "test_support.h"

namespace {

const std::string PNGSHEET = PNGSHEET_PATH;
const std::string GREY(3, '\x28');
const int GAP = 8;
const int LABEL_TOP = GAP + 4 + 2;   // below the picture
const int LABEL_ROWS = 12;

class LabelFont : public ScratchDirTest {
protected:
    // The sheet of the one picture `name` (a dark blue one of `width` x 4
    // pixels), shrunk by 1, with `options`.
    std::string sheet_of(const std::string &name, int width,
                         const std::vector<std::string> &options = {})
    {
        std::string rgb;
        for (int i = 0; i < width * 4; ++i)
            rgb += std::string("\x10\x20\x80", 3);
        put(name, rgb_png(width, 4, rgb));
        std::vector<std::string> args = {"-f", "-s", "1"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(name);
        const program_run r = run(PNGSHEET, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::string sheet;
        int32_t sheet_width = 0, height = 0;
        EXPECT_TRUE(png_pixels(dir + "/contact-sheet.png", &sheet, &sheet_width, &height));
        EXPECT_EQ(sheet_width, width + 2 * GAP);
        EXPECT_EQ(height, 4 + 14 + 2 * GAP);
        std::remove((dir + "/" + name).c_str());
        return sheet;
    }
};

std::string at(const std::string &sheet, int sheet_width, int x, int y)
{
    return sheet.substr(3 * (static_cast<size_t>(y) * sheet_width + x), 3);
}

// The pixels of the sheet that are not its grey, inside the label's box
// (the picture's columns, the label's rows) and outside it (below the
// picture).
struct ink_count {
    int inside = 0, outside = 0;
};

ink_count ink_of(const std::string &sheet, int width)
{
    const int sheet_width = width + 2 * GAP, height = 4 + 14 + 2 * GAP;
    ink_count ink;
    for (int y = GAP + 4; y < height; ++y)
        for (int x = 0; x < sheet_width; ++x) {
            if (at(sheet, sheet_width, x, y) == GREY)
                continue;
            const bool inside = x >= GAP && x < GAP + width && y >= LABEL_TOP &&
                                y < LABEL_TOP + LABEL_ROWS;
            ++(inside ? ink.inside : ink.outside);
        }
    return ink;
}

TEST_F(LabelFont, JapaneseNamesInTheFontFromUtf8AndCodePage932)
{
    const int width = 80;
    const std::string utf8 = sheet_of("\xE5\x86\x99\xE7\x9C\x9F.png", width);   // 写真.png
    const ink_count ink = ink_of(utf8, width);
    EXPECT_GT(ink.inside, 40);
    EXPECT_EQ(ink.outside, 0);
    // The sheet's own glyphs show each of the two characters as a question
    // mark; the font draws them.
    EXPECT_NE(utf8, sheet_of("\xE5\x86\x99\xE7\x9C\x9F.png", width, {"--font=builtin"}));
    // The same name in code page 932 (not valid UTF-8) is the same label.
    EXPECT_EQ(sheet_of("\x8E\xCA\x90\x5E.png", width), utf8);
    // Two different names, two different labels.
    EXPECT_NE(sheet_of("\xE7\x94\xBB\xE5\x83\x8F.png", width), utf8);   // 画像.png
}

TEST_F(LabelFont, AsciiNamesInTheFontCutAtThePicturesEdge)
{
    const int wide = 120;
    const std::string whole = sheet_of("image0.png", wide);
    const ink_count ink = ink_of(whole, wide);
    EXPECT_GT(ink.inside, 30);
    EXPECT_EQ(ink.outside, 0);
    EXPECT_NE(whole, sheet_of("image0.png", wide, {"--font=builtin"}));
    // Some of the label's ink is anti-aliased: between the grey and the ink.
    bool between = false;
    for (size_t i = 0; i < whole.size(); i += 3)
        between |= whole[i] != '\x28' && whole[i] != '\xE8' && whole[i] != '\x10';
    EXPECT_TRUE(between);

    // At 24 pixels the label is cut at the picture's right edge: the columns
    // inside it are those of the whole label, and nothing lies right of it.
    const int narrow = 24;
    const std::string cut = sheet_of("image0.png", narrow);
    EXPECT_EQ(ink_of(cut, narrow).outside, 0);
    EXPECT_GT(ink_of(cut, narrow).inside, 0);
    EXPECT_LT(ink_of(cut, narrow).inside, ink.inside);
    for (int y = LABEL_TOP; y < LABEL_TOP + LABEL_ROWS; ++y)
        for (int x = GAP; x < GAP + narrow; ++x)
            ASSERT_EQ(at(cut, narrow + 2 * GAP, x, y), at(whole, wide + 2 * GAP, x, y))
                << x << ", " << y;
}

TEST_F(LabelFont, AFontThatCannotBeReadIsRefused)
{
    const std::string png = rgb_png(1, 1, std::string("\x01\x02\x03", 3));
    expect_failure(PNGSHEET, {"no such font", {{"a.png", png}}, {"--font=none.ttf", "a.png"}, 1,
                              "pngsheet: none.ttf: cannot be read as a font\n"});
    expect_failure(PNGSHEET, {"not a font", {{"a.png", png}, {"bad.ttf", "not a font"}},
                              {"--font", "bad.ttf", "a.png"}, 1,
                              "pngsheet: bad.ttf: cannot be read as a font\n"});
}

} // namespace
