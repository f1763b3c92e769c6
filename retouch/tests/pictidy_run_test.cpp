// SPDX-License-Identifier: MIT
// Whole runs of pictidy in scratch directories: the console output byte for
// byte (Shift-JIS), the exit status, and on every path the files on disk, the
// input's content among them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fault_shim.h"
#include "magimage.h"
#include "picture_fixtures.h"
#include "run_checks.h"
#include "program_texts.h"
#include "test_support.h"

static const std::string &BANNER = PICTIDY_BANNER;

static const std::string &USAGE = PICTIDY_USAGE;

static std::string read_line(const std::string &name)
{
    return "\n" SQ "read file : " + name + "\r";
}
static const std::string OUTPUT_LINE = "\n" SQ "output MAG file now...\r";

// What a run prints, with the error texts of the decoding and the encoding.
static std::string expected_output(const std::string &name,
                                   const std::string &space = NOT_USE_TEMP,
                                   const std::string &decode_error = "",
                                   const std::string &encode_error = "")
{
    return BANNER + space + read_line(name) + decode_error + OUTPUT_LINE + encode_error +
           COMPLETED;
}

// ---------------------------------------------------------------------------
// Pictures

static const rgb COLOURS[] = {
    {0x00, 0x00, 0x00}, {0xF0, 0xF0, 0xF0}, {0xF0, 0x00, 0x00}, {0x00, 0xF0, 0x00},
    {0x00, 0x00, 0xF0}, {0xF0, 0xF0, 0x00}, {0x00, 0xF0, 0xF0}, {0xF0, 0x00, 0xF0},
};

static std::string eight_colour_raw()
{
    return make_raw_indexed(64, 24, COLOURS, [](int x, int y) { return (x / 8 + y / 3) % 8; });
}

static std::string many_colour_raw()
{
    return make_raw(64, 24, [](int x, int y) {
        int c = (x + 64 * y) % 200;
        return rgb{static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c), 0x40};
    });
}

// An 8-colour MAG picture: a 16-colour one of at most 8 colours with the
// 8-colour bit of its screen mode set.
static std::string as_eight_colour(std::string mag)
{
    size_t header = mag.find('\0', 8);
    mag[header + 3] = static_cast<char>(mag[header + 3] | 0x02);
    return mag;
}

// A 256-colour MAG picture, whatever the number of its colours.
static std::string encode_with_256_colours(const std::string &raw)
{
    FILE *in = std::tmpfile();
    FILE *out = std::tmpfile();
    std::fwrite(raw.data(), 1, raw.size(), in);
    std::rewind(in);
    uint8_t palette[PALETTE_BYTES] = {};
    int16_t width = 0, height = 0;
    read_raw_header(in, &width, &height);
    collect_palette(in, 256, palette);
    result_code code = raw_to_mag256(in, out, &width, &height, palette);
    std::string mag;
    std::rewind(out);
    int byte;
    while ((byte = std::fgetc(out)) != EOF)
        mag.push_back(static_cast<char>(byte));
    std::fclose(in);
    std::fclose(out);
    EXPECT_EQ(code, RES_SUCCESS);
    return mag;
}

class PictidyRun : public ProgramRunTest {
protected:
    PictidyRun() : ProgramRunTest(PICTIDY_PATH) {}
    const std::string picture = encode_mag(eight_colour_raw());
};

// ---------------------------------------------------------------------------

TEST_F(PictidyRun, NoArgumentPrintsTheUsage)
{
    program_run r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + USAGE);
    EXPECT_TRUE(list_dir(dir).empty());
}

TEST_F(PictidyRun, EveryPictureComesBackFromThisLibrarysWriter)
{
    struct { const char *what; std::string input, output; } cases[] = {
        {"16 colours", picture, picture},
        {"8 colours", as_eight_colour(picture), picture},
        {"256 colours with 8 used", encode_with_256_colours(eight_colour_raw()), picture},
        {"200 colours", encode_with_256_colours(many_colour_raw()),
         encode_mag(many_colour_raw())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        put("A.MAG", c.input);
        program_run r = run({"A.MAG", "ignored"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected_output("A.MAG"));
        EXPECT_TRUE(read_file(path("A.MAG")) == c.output);
        EXPECT_TRUE(read_file(path("A.bak")) == c.input);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.MAG", "A.bak"}));
    }
    // The 8-colour input really differs from what is written for it.
    EXPECT_NE(as_eight_colour(picture), picture);
}

TEST_F(PictidyRun, TheBackupAndTheWorkFileAreNamedAfterTheArgument)
{
    make_subdir("pics");
    struct { const char *argument, *input, *backup; } cases[] = {
        {"PIC", "PIC", "PIC.bak"},
        {"pics\\A.MAG", "pics/A.MAG", "pics/A.bak"},
        {"pics/B.MAG", "pics/B.MAG", "pics/B.bak"},
    };
    for (const auto &c : cases) {
        put(c.input, picture);
        program_run r = run({c.argument});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected_output(c.argument));
        EXPECT_EQ(read_file(path(c.input)), picture) << c.argument;
        EXPECT_EQ(read_file(path(c.backup)), picture) << c.argument;
    }
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"PIC", "PIC.bak", "pics"}));
    EXPECT_EQ(list_dir(path("pics")),
              (std::vector<std::string>{"A.MAG", "A.bak", "B.MAG", "B.bak"}));

    // The work file lives in the run's own directory: a file beside the
    // picture under the name of its work file stays as it is.
    put("pics/C.MAG", picture);
    put("pics/C.px", "mine");
    program_run r = run({"pics\\C.MAG"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_output("pics\\C.MAG"));
    EXPECT_EQ(read_file(path("pics/C.px")), "mine");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"PIC", "PIC.bak", "pics"}));
}

// A directory part with a dot, or "..", holds the backup beside the
// picture; nothing in the current directory changes, not even a file under
// the name that the dot would once have made the backup's.
TEST_F(PictidyRun, TheBackupLiesBesideThePictureWhateverItsDirectoryHolds)
{
    make_subdir("run");
    make_subdir("run/dir.d");
    const struct {
        const char *argument;
        const char *input;    // from the scratch directory
        const char *backup;
    } cases[] = {
        {"dir.d/pic", "run/dir.d/pic", "run/dir.d/pic.bak"},
        {"../pic", "pic", "pic.bak"},
        {"dir.d/pic.mag", "run/dir.d/pic.mag", "run/dir.d/pic.bak"},
    };
    const std::vector<std::string> unrelated = {"..bak", "dir.bak", "dir.d"};
    put("run/..bak", "unrelated");
    put("run/dir.bak", "unrelated");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument);
        put(c.input, picture);
        const program_run r = run_program(PICTIDY_PATH, {c.argument}, path("run"),
                                          {{"TMP", std::nullopt}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected_output(c.argument));
        EXPECT_EQ(read_file(path(c.input)), picture);
        EXPECT_EQ(read_file(path(c.backup)), picture);
        EXPECT_EQ(list_dir(path("run")), unrelated);
        EXPECT_EQ(read_file(path("run/..bak")), "unrelated");
        EXPECT_EQ(read_file(path("run/dir.bak")), "unrelated");
        ASSERT_EQ(unlink(path(c.input).c_str()), 0);
        ASSERT_EQ(unlink(path(c.backup).c_str()), 0);
    }
    EXPECT_TRUE(list_dir(path("run/dir.d")).empty());
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"run"});
}

// A name holding control bytes is used as typed; every message shows them
// in hexadecimal, the work directory prefix from TMP included.
TEST_F(PictidyRun, ControlBytesInNamesAreShownNotSent)
{
    SKIP_WITHOUT_POSIX("file names with control bytes");
    const std::string name = "p\x1B[2J\n";
    const std::string shown = "p\\x1B[2J\\x0A";
    put(name + ".mag", picture);
    program_run r = run({name + ".mag"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_output(shown + ".mag"));
    EXPECT_EQ(read_file(path(name + ".mag")), picture);
    EXPECT_EQ(read_file(path(name + ".bak")), picture);

    // Now the backup exists; TMP names a directory with room.
    make_subdir("t\x1B[2J\n");
    const std::string tmp = path("t\x1B[2J\n");
    const std::string shown_tmp = path("t\\x1B[2J\\x0A");
    r = run({name + ".mag"}, {{"TMP", tmp}});
    EXPECT_EQ(r.status, 1);
    long long free_bytes = 0;
    EXPECT_TRUE(output_matches(r.out,
                               BANNER + work_space_lines(shown_tmp + "\\", 768004, 8) +
                                   USE_TEMP + read_line(shown + ".mag") + OUTPUT_LINE +
                                   "\ncannot rename [ " + shown + ".mag ] to [ " + shown +
                                   ".bak ] : the backup exists\n",
                               8, &free_bytes))
        << r.out;
    r = run({name + ".none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + NOT_USE_TEMP + read_line(shown + ".none") + "\ncannot open [ " +
                         shown + ".none ]\n");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{name + ".bak", name + ".mag",
                                                       "t\x1B[2J\n"}));
    EXPECT_TRUE(list_dir(tmp).empty());
}

TEST_F(PictidyRun, NamesLongerThanSeventyNineCharactersAreUsedWhole)
{
    const std::string folder(90, 'd');
    make_subdir(folder);
    put(folder + "/A.MAG", picture);
    program_run r = run({folder + "\\A.MAG"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_output(folder + "\\A.MAG"));
    EXPECT_EQ(list_dir(path(folder)), (std::vector<std::string>{"A.MAG", "A.bak"}));
}

TEST_F(PictidyRun, TmpSetEmptyCountsAsNotSet)
{
    put("A.MAG", picture);
    program_run r = run({"A.MAG"}, {{"TMP", ""}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_output("A.MAG"));
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.MAG", "A.bak"}));
}

TEST_F(PictidyRun, ATmpDirectoryThatDoesNotExistReportsNoRoom)
{
    put("A.MAG", picture);
    std::string tmp = path("absent");
    program_run r = run({"A.MAG"}, {{"TMP", tmp}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_output("A.MAG", work_space_lines(tmp + "\\", 768004, 8, "0") +
                                                  NOT_USE_TEMP));
    EXPECT_EQ(read_file(path("A.MAG")), picture);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.MAG", "A.bak"}));
}

TEST_F(PictidyRun, ATmpDirectoryWithRoomTakesTheWorkFile)
{
    SKIP_WITHOUT_POSIX("the preloaded open failure shim");
    make_subdir("tmp");
    std::string tmp = path("tmp");
    std::string space = work_space_lines(tmp + "\\", 768004, 8) + USE_TEMP;
    put("A.MAG", picture);
    program_run r = run({"A.MAG"}, {{"TMP", tmp}});
    EXPECT_EQ(r.status, 0);
    long long free_bytes = 0;
    EXPECT_TRUE(output_matches(r.out, expected_output("A.MAG", space), 8, &free_bytes)) << r.out;
    EXPECT_GT(free_bytes, 768004);
    EXPECT_EQ(read_file(path("A.MAG")), picture);
    EXPECT_TRUE(list_dir(tmp).empty());
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.MAG", "A.bak", "tmp"}));

    // A work file that cannot be created shows where it would have been: in
    // the run's own directory under the prefix, which goes with it.
    put("B.MAG", picture);
    r = run_program(PICTIDY_PATH, {"B.MAG"}, dir,
                    shim_environment({{"TMP", tmp + "\\"},
                                      {"FAIL_OPEN_NAME", "B.px"},
                                      {"FAIL_OPEN_MODE", "w"}},
                                     OPEN_FAILURE_SHIM_PATH));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(output_matches(with_work_directories_masked(r.out),
                               BANNER + space + read_line("B.MAG") + "\ncannot open [ " + tmp +
                                   "\\pictidy-XXXXXX\\B.px ]\n",
                               8, &free_bytes)) << r.out;
    EXPECT_EQ(read_file(path("B.MAG")), picture);
    EXPECT_FALSE(path_exists(path("B.bak")));
    EXPECT_TRUE(list_dir(tmp).empty());

    // An argument with a directory part needs nothing of it under the prefix.
    make_subdir("pics");
    put("pics/C.MAG", picture);
    r = run({"pics\\C.MAG"}, {{"TMP", tmp}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(output_matches(r.out, expected_output("pics\\C.MAG", space), 8, &free_bytes))
        << r.out;
    EXPECT_EQ(list_dir(path("pics")), (std::vector<std::string>{"C.MAG", "C.bak"}));
    EXPECT_TRUE(list_dir(tmp).empty());
}

TEST_F(PictidyRun, AnInputThatCannotBeOpenedChangesNothing)
{
    program_run r = run({"A.MAG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + NOT_USE_TEMP + read_line("A.MAG") + "\ncannot open [ A.MAG ]\n");
    EXPECT_TRUE(list_dir(dir).empty());
}

TEST_F(PictidyRun, AFileThatIsNotMagIsLeftAsItIs)
{
    // The decoding fails: the run stops before the rename, exit status 1.
    const std::string text = "not a picture\n";
    put("A.MAG", text);
    program_run r = run({"A.MAG"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + NOT_USE_TEMP + read_line("A.MAG") +
                         "file error [ different file ]\n");
    EXPECT_EQ(read_file(path("A.MAG")), text);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.MAG"}));
}

TEST_F(PictidyRun, APictureCutShortIsReencodedOrLeftAsItIs)
{
    // Cut inside the pixel data, the reader fills the picture up and the run
    // completes; cut after the magic, the decoding fails and nothing changes.
    for (size_t length : {picture.size() - 20, size_t{8}}) {
        SCOPED_TRACE(length);
        remove_tree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const std::string cut = picture.substr(0, length);
        int16_t decode_code = 0, encode_code = 0;
        std::string encoded = encode_mag(decode_mag(cut, &decode_code), &encode_code);
        put("A.MAG", cut);
        program_run r = run({"A.MAG"});
        if (length == 8) {
            EXPECT_EQ(decode_code, RES_READ_ERROR);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, BANNER + NOT_USE_TEMP + read_line("A.MAG") +
                                 "file error [ read error ]\n");
            EXPECT_EQ(read_file(path("A.MAG")), cut);
            EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.MAG"}));
            continue;
        }
        EXPECT_EQ(decode_code, RES_SUCCESS);
        EXPECT_EQ(encode_code, RES_SUCCESS);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected_output("A.MAG"));
        EXPECT_EQ(read_file(path("A.bak")), cut);
        EXPECT_TRUE(read_file(path("A.MAG")) == encoded);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.MAG", "A.bak"}));
    }
}

TEST_F(PictidyRun, ABackupFromAnEarlierRunStopsTheRunBeforeAnyWriting)
{
    // Over a good picture the rename stops the run and says why; over one
    // whose decoding fails the run stops before it.  Neither the input nor
    // the old backup changes, and no work file is left.
    const std::string old_backup = "the backup of an earlier run";
    for (const std::string &input : {picture, std::string("not a picture")}) {
        put("A.MAG", input);
        put("A.bak", old_backup);
        program_run r = run({"A.MAG"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out,
                  BANNER + NOT_USE_TEMP + read_line("A.MAG") +
                      (input == picture
                           ? OUTPUT_LINE + "\ncannot rename [ A.MAG ] to [ A.bak ] : the backup exists\n"
                           : std::string("file error [ different file ]\n")));
        EXPECT_EQ(read_file(path("A.MAG")), input);
        EXPECT_EQ(read_file(path("A.bak")), old_backup);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.MAG", "A.bak"}));
    }
}

TEST_F(PictidyRun, AnInputWhoseExtensionIsBakCannotBeItsOwnBackup)
{
    put("A.bak", picture);
    program_run r = run({"A.bak"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + NOT_USE_TEMP + read_line("A.bak") + OUTPUT_LINE +
                         "\ncannot rename [ A.bak ] to [ A.bak ] : the backup exists\n");
    EXPECT_EQ(read_file(path("A.bak")), picture);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.bak"}));
}

TEST_F(PictidyRun, AnInputWhoseExtensionIsPxIsNotItsOwnWorkFile)
{
    const std::string eight = as_eight_colour(picture);
    put("A.px", eight);
    program_run r = run({"A.px"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_output("A.px"));
    EXPECT_EQ(read_file(path("A.px")), picture);
    EXPECT_EQ(read_file(path("A.bak")), eight);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.bak", "A.px"}));

    // The same through TMP naming the input's own directory.
    put("B.px", eight);
    r = run({"B.px"}, {{"TMP", dir}});
    EXPECT_EQ(r.status, 0);
    long long free_bytes = 0;
    EXPECT_TRUE(output_matches(
        r.out, expected_output("B.px", work_space_lines(dir + "\\", 768004, 8) + USE_TEMP), 8,
        &free_bytes)) << r.out;
    EXPECT_EQ(read_file(path("B.px")), picture);
    EXPECT_EQ(read_file(path("B.bak")), eight);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.bak", "A.px", "B.bak", "B.px"}));
}

TEST_F(PictidyRun, APngIsLeftAsItIs)
{
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(40, '\x01');
    put("pic.png", png);
    program_run r = run({"pic.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + NOT_USE_TEMP + read_line("pic.png") +
                         "file error [ different file ]\n");
    EXPECT_EQ(read_file(path("pic.png")), png);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"pic.png"});
}

// A header that claims a size no writer's block can take, whatever the
// colours: refused before anything is decoded, so that a file of a hundred
// bytes writes no work file of gigabytes (the run's files may not pass a
// megabyte here: a decoding would fail with a write error instead).
TEST_F(PictidyRun, APictureTooLargeForTheWriterIsRefusedBeforeDecoding)
{
    SKIP_WITHOUT_POSIX("prlimit's file-size limit");
    struct { int width, height; } cases[] = {{32767, 32767}, {640, 820}, {7712, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::string mag = picture;
        const size_t header = mag.find('\0', 8);
        mag[header + 8] = static_cast<char>((c.width - 1) & 0xFF);
        mag[header + 9] = static_cast<char>((c.width - 1) >> 8);
        mag[header + 10] = static_cast<char>((c.height - 1) & 0xFF);
        mag[header + 11] = static_cast<char>((c.height - 1) >> 8);
        put("BIG.MAG", mag);
        program_run r = run_program(
            "/bin/sh",
            {"-c", "trap '' XFSZ; exec prlimit --fsize=1000000 -- \"$0\" \"$@\"", PICTIDY_PATH,
             "BIG.MAG"},
            dir, {{"TMP", std::nullopt}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, BANNER + NOT_USE_TEMP + read_line("BIG.MAG") +
                             "file error [ not enough memory ]\n");
        EXPECT_EQ(read_file(path("BIG.MAG")), mag);
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"BIG.MAG"});
    }
    // The limits at their edges: the flag table of a width of 640, the unit
    // ring of two lines.
    EXPECT_TRUE(mag_writer_can_take(640, 819));
    EXPECT_FALSE(mag_writer_can_take(640, 820));
    EXPECT_TRUE(mag_writer_can_take(7704, 2));
    EXPECT_FALSE(mag_writer_can_take(7712, 2));
}
