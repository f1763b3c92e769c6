// SPDX-License-Identifier: MIT
// The picture tools on a console, as a Windows user sees them: a batch of
// mag2png over inputs whose names code page 932 cannot hold, each under its
// progress line, and the message about one not there, on consoles of code
// pages 932, 437 and 65001.  The screen shows the characters of the names
// as typed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "console_screen.h"
#include "picture_fixtures.h"
#include "test_support.h"

namespace {

const unsigned CODE_PAGES[] = {932, 437, 65001};

const std::string LATIN = "\xC3\x84.mag";        // Ä.mag
const std::string HANGUL = "\xED\x95\x9C.mag";   // 한.mag
const std::string EMOJI = "\xF0\x9F\x98\x80.mag";   // 😀.mag, not there

TEST(ToolConsole, ProgressLinesAndMessagesNameInputsOfAnyScript)
{
    const std::string dir = make_scratch_dir("tool-console");
    const std::string mag = encode_mag(make_raw(8, 2, [](int x, int y) {
        return rgb{static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 90), 0};
    }));
    for (const std::string &name : {LATIN, HANGUL}) {
        std::ofstream out(host_file_path(dir) / utf8_file_path(name), std::ios::binary);
        out << mag;
    }
    const std::string shown = "[1/3] " + LATIN + "\n[2/3] " + HANGUL + "\n[3/3] " + EMOJI +
                              "\nmag2png: " + EMOJI +
                              ": cannot open it (No such file or directory)\n";
    for (unsigned code_page : CODE_PAGES) {
        SCOPED_TRACE("code page " + std::to_string(code_page));
        const program_run r = run_program_utf8(
            CONSOLE_SESSION_PATH,
            {std::to_string(code_page), MAG2PNG_PATH, "-f", "-j", "1", LATIN, HANGUL, EMOJI},
            dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        ASSERT_GT(screen_width(r.out), 0) << r.out;
        EXPECT_EQ(r.out, screen_after(EARLIER + wide_of_utf8(shown), screen_width(r.out)));
    }
    remove_tree(dir);
}

} // namespace
