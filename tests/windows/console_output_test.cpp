// SPDX-License-Identifier: MIT
// The three original programs on a console, as a Windows user sees them:
// each run in a console of its own (console_session) whose output code page
// is 932, 437 or 65001, and the screen read back afterwards.  On a code page
// 932 console the Shift-JIS bytes show as they are, on any other the same
// texts go through WriteConsoleW: the screen reads the same on every code
// page.  (Redirected, standard output carries the Shift-JIS bytes, as the
// whole-run tests check.)
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console_screen.h"
#include "program_texts.h"
#include "run_checks.h"
#include "test_support.h"

namespace {

const unsigned CODE_PAGES[] = {932, 437, 65001};
class ConsoleOutput : public ::testing::Test {
protected:
    void SetUp() override { dir = make_scratch_dir("console"); }
    void TearDown() override { remove_tree(dir); }
    std::string at(const std::string &name) const { return dir + "\\" + name; }

    // Runs `program` on a console of `code_page`; the screen in out.
    program_run run(unsigned code_page, const char *program,
                    const std::vector<std::string> &args) const
    {
        std::vector<std::string> session_args = {std::to_string(code_page), program};
        session_args.insert(session_args.end(), args.begin(), args.end());
        return run_program(CONSOLE_SESSION_PATH, session_args, dir);
    }

    std::string dir;
};

TEST_F(ConsoleOutput, BannersAndUsageTextsReadTheSameOnEveryCodePage)
{
    const struct {
        const char *program;
        std::string shown;   // Shift-JIS
    } cases[] = {
        {QUORALEN_PATH, QUORALEN_BANNER + QUORALEN_USAGE},
        {PICTIDY_PATH, PICTIDY_BANNER + PICTIDY_USAGE},
        {MASKUP_PATH, MASKUP_BANNER + MASKUP_USAGE},
    };
    for (unsigned code_page : CODE_PAGES)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.program) + " on code page " + std::to_string(code_page));
            const program_run r = run(code_page, c.program, {});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "");
            ASSERT_GT(screen_width(r.out), 0) << r.out;
            EXPECT_EQ(r.out, expected_screen(c.shown, false, screen_width(r.out)));
            EXPECT_TRUE(list_dir(dir).empty());
        }
}

TEST_F(ConsoleOutput, MaskupsProgressLineIsOverwrittenByItsEnd)
{
    // 16 old bytes, two new ones.
    const std::string old_mask("\1\0\0\0\0\0\0\1\1\1\1\1\1\1\1\1", 16);
    for (unsigned code_page : CODE_PAGES) {
        SCOPED_TRACE("code page " + std::to_string(code_page));
        write_file(at("OLD.DAT"), old_mask);
        const program_run r = run(code_page, MASKUP_PATH, {"OLD.DAT"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string shown = MASKUP_BANNER + "\n" SQ "coverting now...\r" + COMPLETED;
        EXPECT_EQ(r.out, expected_screen(shown, false, screen_width(r.out)));
        EXPECT_EQ(read_file(at("OLD.da2")), "\x81\xFF");
        EXPECT_EQ(read_file(at("OLD.DAT")), old_mask);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"OLD.DAT", "OLD.da2"}));
        remove_tree(dir);
        dir = make_scratch_dir("console");
    }
}

TEST_F(ConsoleOutput, QuoralenClearsTheScreenBeforeSayingItsDataFileWontOpen)
{
    for (unsigned code_page : CODE_PAGES) {
        SCOPED_TRACE("code page " + std::to_string(code_page));
        const program_run r = run(code_page, QUORALEN_PATH, {"back.mag", "layer.mag", "none.da2"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        const std::string shown =
            QUORALEN_BANNER + "\n" SQ "cannot open data file : none.da2\n" + QUORALEN_USAGE;
        EXPECT_EQ(r.out, expected_screen(shown, true, screen_width(r.out)));
        EXPECT_TRUE(list_dir(dir).empty());
    }
}

} // namespace
