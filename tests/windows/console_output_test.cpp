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

#include "program_texts.h"
#include "run_checks.h"
#include "test_support.h"

namespace {

const unsigned CODE_PAGES[] = {932, 437, 65001};
const std::wstring EARLIER = L"earlier text\n";   // what the session writes first

std::string utf8_of(const std::wstring &wide)
{
    if (wide.empty())
        return std::string();
    const int units = static_cast<int>(wide.size());
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr,
                                          nullptr);
    std::string bytes(static_cast<size_t>(count > 0 ? count : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, bytes.data(), count, nullptr, nullptr);
    return bytes;
}

// What a console `width` columns wide shows after `text` is written to its
// empty screen, in console_session's form: the rows down to the cursor's
// without their trailing spaces, and the cursor's column.  A line feed
// begins the next row, a carriage return goes back to the row's start, and
// a row that is full goes on in the next.
std::string screen_after(const std::wstring &text, int width)
{
    std::vector<std::wstring> rows(1);
    size_t x = 0;
    for (wchar_t c : text) {
        if (c == L'\n' || c == L'\r') {
            if (c == L'\n')
                rows.emplace_back();
            x = 0;
            continue;
        }
        std::wstring &row = rows.back();
        if (row.size() <= x)
            row.resize(x + 1, L' ');
        row[x] = c;
        if (++x == static_cast<size_t>(width)) {
            rows.emplace_back();
            x = 0;
        }
    }
    std::string screen;
    for (std::wstring row : rows) {
        while (!row.empty() && row.back() == L' ')
            row.pop_back();
        screen += utf8_of(row) + "\n";
    }
    return screen + "cursor: " + std::to_string(x) + " of " + std::to_string(width) + "\n";
}

// The screen's width, from the session's last line.
int screen_width(const std::string &screen)
{
    const size_t at = screen.rfind(" of ");
    return at == std::string::npos ? 0 : std::atoi(screen.c_str() + at + 4);
}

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

    // The screen expected after `shift_jis` on a console that showed the
    // session's earlier line, unless the program cleared the screen first
    // (host_file_path reads code page 932 bytes with the system's tables).
    static std::string expected_screen(const std::string &shift_jis, bool cleared, int width)
    {
        return screen_after((cleared ? L"" : EARLIER) + host_file_path(shift_jis).wstring(), width);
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
