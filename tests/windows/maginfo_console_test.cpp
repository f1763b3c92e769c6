// SPDX-License-Identifier: MIT
// maginfo on a console, as a Windows user sees it: a file with a Japanese
// name and user name, told on a console of its own (console_session) whose
// output code page is 932, 437 or 65001, and the message about a missing
// file of a name in any script.  The screen shows the characters of the
// UTF-8 text that maginfo writes to a file, on every code page.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "console_screen.h"
#include "picture_fixtures.h"
#include "test_support.h"

namespace {

const unsigned CODE_PAGES[] = {932, 437, 65001};

// 背景.mag in code page 932, as the tests' names are.
const std::string NAME = "\x94\x77\x8C\x69.mag";

class MaginfoConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_scratch_dir("maginfo-console");
        // A picture of this library with テスト over the first six bytes of
        // its user name (which begins at byte 12).
        std::string mag = encode_mag(make_raw(8, 2, [](int x, int y) {
            return rgb{static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 90), 0};
        }));
        ASSERT_GT(mag.size(), 30u);
        mag.replace(12, 6, "\x83\x65\x83\x58\x83\x67");
        write_file(dir + "\\" + NAME, mag);
    }
    void TearDown() override { remove_tree(dir); }

    std::string dir;
};

TEST_F(MaginfoConsole, JapaneseNameAndUserReadRightOnEveryCodePage)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{NAME}, std::vector<std::string>{"--json", NAME}}) {
        SCOPED_TRACE(args.front());
        // Redirected: the UTF-8 bytes, as the POSIX build writes them.
        const program_run file = run_program(MAGINFO_PATH, args, dir);
        EXPECT_EQ(file.status, 0) << file.err;
        const std::string user = args.size() == 1 ? "  user:        \"テストlen for DOS\"\n"
                                                  : "\"user\":\"テストlen for DOS\"";
        EXPECT_NE(file.out.find(user), std::string::npos) << file.out;
        EXPECT_NE(file.out.find(args.size() == 1 ? "背景.mag\n" : "{\"file\":\"背景.mag\""),
                  std::string::npos)
            << file.out;
        for (unsigned code_page : CODE_PAGES) {
            SCOPED_TRACE("code page " + std::to_string(code_page));
            std::vector<std::string> session_args = {std::to_string(code_page), MAGINFO_PATH};
            session_args.insert(session_args.end(), args.begin(), args.end());
            const program_run r = run_program(CONSOLE_SESSION_PATH, session_args, dir);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            ASSERT_GT(screen_width(r.out), 0) << r.out;
            EXPECT_EQ(r.out, screen_after(EARLIER + wide_of_utf8(file.out), screen_width(r.out)));
        }
    }
}

// A file not there whose name code page 932 cannot hold, or can: the
// message on standard error names it as typed on every code page, as the
// UTF-8 bytes that maginfo writes to a file make it.
TEST_F(MaginfoConsole, MissingFileNamedRightOnEveryCodePage)
{
    for (const std::string name : {"\xC3\x84.mag", "\xED\x95\x9C.mag", "\xF0\x9F\x98\x80.mag",
                                   "\xE5\x89\x8D\xE6\x99\xAF.mag"}) {   // Ä 한 😀 前景
        SCOPED_TRACE(name);
        const program_run file = run_program_utf8(MAGINFO_PATH, {name}, dir);
        EXPECT_EQ(file.status, 1);
        EXPECT_EQ(file.err, "maginfo: " + name + ": cannot open it (No such file or directory)\n");
        for (unsigned code_page : CODE_PAGES) {
            SCOPED_TRACE("code page " + std::to_string(code_page));
            const program_run r = run_program_utf8(
                CONSOLE_SESSION_PATH, {std::to_string(code_page), MAGINFO_PATH, name}, dir);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "");
            ASSERT_GT(screen_width(r.out), 0) << r.out;
            EXPECT_EQ(r.out, screen_after(EARLIER + wide_of_utf8(file.err), screen_width(r.out)));
        }
    }
}

} // namespace
