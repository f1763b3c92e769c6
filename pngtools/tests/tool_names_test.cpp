// SPDX-License-Identifier: MIT
// The picture tools on names of any script, typed in UTF-8 (on Windows given
// as their UTF-16): characters code page 932 lacks (Latin, Hangul, one
// beyond the 16-bit range) and ones it holds.  Every input opens by its
// name, every output, derived or named, appears under the name it should
// have, holding what a run on a plain name writes, and a missing input is
// told by its name as typed.  The same on both hosts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture_fixtures.h"
#include "test_support.h"

namespace {

const std::string MAG2PNG = MAG2PNG_PATH;
const std::string PNG2MAG = PNG2MAG_PATH;
const std::string PNGSHEET = PNGSHEET_PATH;
const std::string MAG2GIF = MAG2GIF_PATH;

const char *const NAMES[] = {"\xC3\x84",                  // Ä
                             "\xED\x95\x9C",              // 한
                             "\xF0\x9F\x98\x80",          // 😀
                             "\xE8\x83\x8C\xE6\x99\xAF"};  // 背景

class ToolNames : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        dir = make_scratch_dir("names");
        const rgb palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        write_file(dir + "/plain.mag",
                   encode_mag(make_raw_indexed(16, 4, palette,
                                               [](int x, int y) { return (x + y) % 4; })));
    }
    void TearDown() override { remove_tree(dir); }

    std::filesystem::path path_of(const std::string &name) const
    {
        return host_file_path(dir) / utf8_file_path(name);
    }

    // The bytes of the file `name` (UTF-8) in the scratch directory; "" and
    // a failure when there is none.
    std::string bytes_of(const std::string &name) const
    {
        std::ifstream in(path_of(name), std::ios::binary);
        EXPECT_TRUE(in.good()) << name << " is missing";
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void copy(const std::string &from, const std::string &to) const
    {
        std::filesystem::copy_file(path_of(from), path_of(to));
    }

    // A run that succeeds without a word.
    void run_quietly(const std::string &program, const std::vector<std::string> &args) const
    {
        const program_run r = run_program_utf8(program, args, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
};

// mag2png's PNG of a picture, png2mag's MAG file of that PNG and mag2gif's
// GIF of the picture, by derived and by given names: the files of a run on
// plain names.
TEST_F(ToolNames, ConvertersOpenAndNameTheirFilesByAnyScript)
{
    run_quietly(MAG2PNG, {"plain.mag"});
    run_quietly(PNG2MAG, {"-o", "plain-again.mag", "plain.png"});
    run_quietly(MAG2GIF, {"plain.mag"});
    const std::string png = bytes_of("plain.png");
    const std::string mag = bytes_of("plain-again.mag");
    const std::string gif = bytes_of("plain.gif");
    std::filesystem::create_directory(path_of("out"));
    for (const std::string name : NAMES) {
        SCOPED_TRACE(name);
        copy("plain.mag", name + ".mag");
        run_quietly(MAG2PNG, {name + ".mag"});
        EXPECT_EQ(bytes_of(name + ".png"), png);
        run_quietly(MAG2PNG, {"-o", name + name + ".png", name + ".mag"});
        EXPECT_EQ(bytes_of(name + name + ".png"), png);

        run_quietly(PNG2MAG, {"-O", "out", name + ".png"});
        EXPECT_EQ(bytes_of("out/" + name + ".mag"), mag);
        run_quietly(PNG2MAG, {"-o", name + name + ".mag", name + ".png"});
        EXPECT_EQ(bytes_of(name + name + ".mag"), mag);

        run_quietly(MAG2GIF, {name + ".mag"});
        EXPECT_EQ(bytes_of(name + ".gif"), gif);
        run_quietly(MAG2GIF, {"-o", "out/" + name + ".gif", name + ".mag"});
        EXPECT_EQ(bytes_of("out/" + name + ".gif"), gif);
    }
}

// pngsheet reads PNG pictures of such names and writes its sheet under such
// a name; the default name beside them.
TEST_F(ToolNames, ContactSheetOfPicturesOfAnyScript)
{
    run_quietly(MAG2PNG, {"plain.mag"});
    std::vector<std::string> inputs;
    for (const std::string name : NAMES) {
        copy("plain.png", name + ".png");
        inputs.push_back(name + ".png");
    }
    std::vector<std::string> args = {"-o", std::string(NAMES[2]) + "-sheet.png"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    run_quietly(PNGSHEET, args);
    EXPECT_EQ(bytes_of(std::string(NAMES[2]) + "-sheet.png").substr(0, 4), "\x89PNG");
    run_quietly(PNGSHEET, inputs);
    EXPECT_EQ(bytes_of("contact-sheet.png").substr(0, 4), "\x89PNG");
}

// An input of such a name that is not there: the message names it as typed,
// the same bytes on both hosts, and nothing is written.
TEST_F(ToolNames, MissingInputOfAnyScriptToldByItsTypedName)
{
    struct tool {
        const std::string &program;
        const char *name;
        const char *ext;
    };
    const tool tools[] = {{MAG2PNG, "mag2png", ".mag"},
                          {PNG2MAG, "png2mag", ".png"},
                          {MAG2GIF, "mag2gif", ".mag"},
                          {PNGSHEET, "pngsheet", ".png"}};
    for (const tool &t : tools)
        for (const std::string name : NAMES) {
            SCOPED_TRACE(std::string(t.name) + " " + name);
            const program_run r = run_program_utf8(t.program, {name + t.ext}, dir);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, std::string(t.name) + ": " + name + t.ext +
                                 ": cannot open it (No such file or directory)\n");
            EXPECT_EQ(list_dir(dir), std::vector<std::string>{"plain.mag"});
        }
}

} // namespace
