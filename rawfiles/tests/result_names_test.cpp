// SPDX-License-Identifier: MIT
// Result code texts and the extension functions of file names.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "magimage_internal.h"

namespace {

struct text_case {
    int code;
    const char *text;
};

TEST(ResultText, EveryCodeHasItsText)
{
    const text_case cases[] = {
        {RES_SUCCESS, "success"},
        {RES_READ_ERROR, "read error"},
        {RES_WRITE_ERROR, "write error"},
        {RES_OPEN_ERROR, "file open error"},
        {RES_CLOSE_ERROR, "file close error"},
        {RES_EMPTY_FILE, "empty file"},
        {RES_DIFFERENT_FILE, "different file"},
        {RES_DECODE_ERROR, "decode file error"},
        {RES_DATA_ERROR, "data error"},
        {RES_DATA_SIZE_ERROR, "data size error"},
        {RES_DATA_COLOR_ERROR, "data color error"},
        {RES_NO_MEMORY, "not enough memory"},
        {101, "a"}, {102, "b"}, {103, "c"}, {104, "d"}, {105, "e"},
        {106, "f"}, {107, "g"}, {108, "h"}, {109, "i"}, {110, "j"},
        // Everything else, on both sides of each range.
        {12, "unknown"}, {100, "unknown"}, {111, "unknown"}, {-1, "unknown"},
        {INT16_MIN, "unknown"}, {INT16_MAX, "unknown"}, {255, "unknown"},
        {256, "unknown"}, {-255, "unknown"},
    };
    for (const text_case &c : cases)
        EXPECT_STREQ(result_text(static_cast<result_code>(c.code)), c.text) << "code " << c.code;
}

TEST(ResultText, NeverNullNeverEmptyAndConstant)
{
    for (int code = INT16_MIN; code <= INT16_MAX; ++code) {
        const char *text = result_text(static_cast<result_code>(code));
        ASSERT_NE(text, nullptr) << code;
        ASSERT_NE(text[0], '\0') << code;
        // The same program-wide text on every call.
        ASSERT_EQ(text, result_text(static_cast<result_code>(code))) << code;
    }
}

struct ext_case {
    const char *name;
    int position;   // of the extension's first character; -1: none
};

TEST(FindExt, PositionAfterTheLastDotUnlessASeparatorFollows)
{
    const ext_case cases[] = {
        {"A.MAG", 2},
        {"A", -1},
        {"", -1},
        {"A.", 2},                    // the terminating zero: an empty extension
        {".MAG", 1},
        {"A.B.MAG", 4},
        {"D:\\WORK.1\\PIC", -1},      // the dot belongs to a directory
        {"D:\\WORK.1\\PIC.MAG", 14},
        {"WORK.1\\", -1},
        {"X.Y/PIC", -1},              // a slash separates as a backslash does
        {"X.Y/PIC.MAG", 8},
        {"dir.d/old", -1},
        {"../old", -1},
        {"../old.dat", 7},
        {"./.", 3},
        {"dir.d/", -1},               // a trailing separator: an empty last component
        {"dir/..", 6},
        {"/abs.1/sub\\x.y", 13},
        {"a.b\\c/d", -1},
        {"a\\b.c/d.e", 8},
        {"d/\x95\x5C.MAG", 5},          // the trail byte 0x5C before the dot
        {"d.e/A.\x95\x5C" "B", -1},     // and after it
        {"C:PIC.MAG", 6},
        {"..\\PIC", -1},
        {"..", 2},
        // The second byte of a Shift-JIS character counts as a backslash.
        {"A.\x95\x5C" "B", -1},
        {"\x95\x5C.MAG", 3},
    };
    for (const ext_case &c : cases) {
        const char *ext = find_ext(c.name);
        if (c.position < 0)
            EXPECT_EQ(ext, nullptr) << c.name;
        else
            EXPECT_EQ(ext, c.name + c.position) << c.name;
    }
}

TEST(FindExt, MutableNameGivesAPositionInTheSameBuffer)
{
    char name[NAME_BUFFER_SIZE] = "PIC.MAG";
    char *ext = find_ext(name);
    ASSERT_EQ(ext, name + 4);
    ext[0] = 'X';
    EXPECT_STREQ(name, "PIC.XAG");
}

struct change_case {
    const char *name;
    const char *ext;
    const char *result;
};

TEST(ChangeExt, ReplacesTheExtensionOrAppendsOne)
{
    const change_case cases[] = {
        {"A.MAG", "px", "A.px"},
        {"A", "px", "A.px"},
        {"A.", "px", "A.px"},
        {"A.B.MAG", "px", "A.B.px"},
        {"D:\\WORK.1\\PIC", "px", "D:\\WORK.1\\PIC.px"},
        {"D:\\WORK.1\\PIC.MAG", "px", "D:\\WORK.1\\PIC.px"},
        {"X.Y/PIC", "px", "X.Y/PIC.px"},
        {"dir.d/old", "da2", "dir.d/old.da2"},
        {"dir.d/pic", "bak", "dir.d/pic.bak"},
        {"../old", "da2", "../old.da2"},
        {"../old.dat", "da2", "../old.da2"},
        {"..", "da2", "..da2"},                   // no separator: as on DOS
        {"dir.d/", "px", "dir.d/.px"},
        {"a/b.c/", "px", "a/b.c/.px"},
        {"dir/..", "px", "dir/..px"},
        {"/abs.1/x", "px", "/abs.1/x.px"},
        {"a.b\\c/d", "px", "a.b\\c/d.px"},
        {"a/b.c\\d", "px", "a/b.c\\d.px"},
        {"a\\b.c/d.e", "px", "a\\b.c/d.px"},
        {"d/\x95\x5C.MAG", "px", "d/\x95\x5C.px"},
        {"d.e/A.\x95\x5C" "B", "px", "d.e/A.\x95\x5C" "B.px"},
        {"", "px", ".px"},
        {".MAG", "px", ".px"},
        {"DIR\\", "px", "DIR\\.px"},
        {"PICTURE.LONGEXT", "px", "PICTURE.px"},   // nothing of the old one stays
        {"PIC.M", "bak", "PIC.bak"},              // a longer extension
        {"PIC.MAG", "bak", "PIC.bak"},
        {"OLD.DAT", "da2", "OLD.da2"},
        {"OLD.da2", "da2", "OLD.da2"},
        {"A.\x95\x5C" "B", "px", "A.\x95\x5C" "B.px"},
        {"/tmp\\A.MAG", "px", "/tmp\\A.px"},
    };
    for (const change_case &c : cases) {
        char buffer[NAME_BUFFER_SIZE];
        // Filled beyond the name, so that a missing terminating zero shows.
        std::memset(buffer, 'Z', sizeof buffer);
        std::strcpy(buffer, c.name);
        char *returned = change_ext(buffer, c.ext);
        EXPECT_EQ(returned, buffer) << c.name;
        EXPECT_STREQ(buffer, c.result) << c.name << " with " << c.ext;
    }
}

TEST(ChangeExt, FillsAnEightyByteBufferToItsLastByte)
{
    // 76 characters and ".px" make 79, the most an 80-byte buffer holds.
    char buffer[NAME_BUFFER_SIZE];
    const std::string name(76, 'N');
    std::strcpy(buffer, name.c_str());
    change_ext(buffer, "px");
    EXPECT_EQ(std::string(buffer), name + ".px");
    EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(NAME_BUFFER_SIZE - 1));
}

} // namespace
