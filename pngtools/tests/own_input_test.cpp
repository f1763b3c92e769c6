// SPDX-License-Identifier: MIT
// The PNG tools never replace their own input, not even with --force, nor
// under another spelling of its name or through a link to it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "picture_fixtures.h"
#include "png_test_support.h"
#include "run_checks.h"
#include "test_support.h"

namespace {

// Lends the test one scratch directory, filled once before the cases: each program runs inside it
// on the same files, so a case that changed an input would spoil the ones after it too.
class OwnInput : public ProgramRunTest {};

TEST_F(OwnInput, AnOutputThatIsTheInputIsRefused)
{
    const rgb colours[] = {{0, 0, 0}, {0xF0, 0x10, 0x10}};
    const std::string raw = make_raw_indexed(16, 4, colours, [](int x, int) { return x % 2; });
    const std::string mag = encode_mag(raw);
    // rgb_png takes the size as arguments, so the 4 bytes in front of the raw pixels are dropped.
    const std::string png = rgb_png(16, 4, raw.substr(4));
    put("a.mag", mag);
    put("a.png", png);
    // The link targets are bare names, which resolve against the directory that holds the link.
    ASSERT_EQ(symlink("a.mag", path("link.mag").c_str()), 0);
    ASSERT_EQ(symlink("a.png", path("link.png").c_str()), 0);

    struct own_case {
        const char *program;
        std::vector<std::string> args;
        std::string message;
    };
    const own_case cases[] = {
        {MAG2PNG_PATH, {"-f", "-o", "a.mag", "a.mag"},
         "mag2png: a.mag: is the input a.mag; an output never replaces its input\n"},
        {MAG2PNG_PATH, {"-f", "-o", "./a.mag", "a.mag"},
         "mag2png: ./a.mag: is the input a.mag; an output never replaces its input\n"},
        {MAG2PNG_PATH, {"-f", "-o", "link.mag", "a.mag"},
         "mag2png: link.mag: is the input a.mag; an output never replaces its input\n"},
        {PNG2MAG_PATH, {"-f", "-o", "a.png", "a.png"},
         "png2mag: a.png: is the input a.png; an output never replaces its input\n"},
        {PNG2MAG_PATH, {"--force", "--output=link.png", "a.png"},
         "png2mag: link.png: is the input a.png; an output never replaces its input\n"},
        {PNGSHEET_PATH, {"-f", "-o", "link.png", "a.png"},
         "pngsheet: link.png: is the input a.png; an output never replaces its input\n"},
    };
    for (const own_case &c : cases) {
        // Names the output in the cases with -o; in the --output= case the third argument is the
        // input.
        SCOPED_TRACE(c.args[2]);
        program_run r = run_program(c.program, c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(read_file(path("a.mag")), mag);
        EXPECT_EQ(read_file(path("a.png")), png);
        // The listing shows that a refusal leaves no partial or temporary file beside the inputs,
        // and that both links are still there.
        EXPECT_EQ(list_dir(dir),
                  (std::vector<std::string>{"a.mag", "a.png", "link.mag", "link.png"}));
    }
}

}  // namespace
