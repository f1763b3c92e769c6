// Fault tests of the three programs: outputs and work files on a full disk,
// inputs that cannot be opened or read, work directories that cannot take a
// work file.  Every program must report the failure (a "file error [ %s ]"
// line or its open failure message, never a silent success with a broken
// file), leave every input file as it was, and pictidy must never lose the
// picture it was given.
//
// An input that opens but cannot be read is a symbolic link to /proc/self/mem:
// the program opens its own memory, and reading its first bytes (an address
// that is never mapped) fails with EIO, for root too.  A directory, or a
// symbolic link to itself, is an input that cannot be opened.
//
// A full disk is shown two ways that also work for root: a name that is a
// symbolic link to /dev/full, and a limit on the size of the files a program
// may write (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write fails with
// EFBIG instead of ending the program).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"
#include "picture_fixtures.h"
#include "program_texts.h"
#include "test_support.h"

namespace {

const std::string SQUARE = "\x81\xA1";   // "■" in Shift-JIS

const rgb PALETTE[] = {
    {0x00, 0x00, 0x00}, {0xF0, 0x00, 0x00}, {0x00, 0xF0, 0x00}, {0x00, 0x00, 0xF0},
    {0xF0, 0xF0, 0x00}, {0xF0, 0x00, 0xF0}, {0x00, 0xF0, 0xF0}, {0xF0, 0xF0, 0xF0},
    {0x70, 0x70, 0x70}, {0x70, 0x00, 0x00}, {0x00, 0x70, 0x00}, {0x00, 0x00, 0x70},
    {0x70, 0x70, 0x00}, {0x70, 0x00, 0x70}, {0x00, 0x70, 0x70}, {0xA0, 0xA0, 0xA0},
};

// A 16-colour MAG picture of width x height with some structure and noise.
std::string picture_16(int width, int height, int seed)
{
    std::string raw = make_raw_indexed(width, height, PALETTE, [&](int x, int y) {
        unsigned v = static_cast<unsigned>(x * 7 + y * 13 + seed) * 2654435761u;
        return static_cast<int>(((x / 8 + y / 4 + seed) % 4 + (v >> 29)) % 16);
    });
    int16_t result = -1;
    std::string mag = encode_mag(raw, &result);
    EXPECT_EQ(result, 0);
    return mag;
}

// A MAG picture of 64 colours (kept by the 256-colour encoder), small enough
// that its MAG file is larger than its raw image file.
std::string picture_64_colours(int width, int height)
{
    std::string raw = make_raw(width, height, [](int x, int y) {
        int i = (x * 5 + y * 3) % 64;
        return rgb{static_cast<uint8_t>(i * 4), static_cast<uint8_t>(255 - i), 0x11};
    });
    int16_t result = -1;
    std::string mag = encode_mag(raw, &result);
    EXPECT_EQ(result, 0);
    return mag;
}

bool starts_with(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// `text` with `insert` put right after the first `after`; `text` itself
// when `after` is not in it (which the comparison then shows).
std::string inserted_after(const std::string &text, const std::string &after,
                           const std::string &insert)
{
    size_t at = text.find(after);
    if (at == std::string::npos)
        return text;
    return text.substr(0, at + after.size()) + insert + text.substr(at + after.size());
}

class faults : public testing::Test {
protected:
    void SetUp() override { dir_ = make_scratch_dir("faults"); }
    void TearDown() override { remove_tree(dir_); }
    // A fresh scratch directory in place of the current one (for the cases
    // of a table).
    void renew()
    {
        remove_tree(dir_);
        dir_ = make_scratch_dir("faults");
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    void put(const std::string &name, const std::string &bytes) const
    {
        write_file(path(name), bytes);
    }
    void link_to(const std::string &name, const std::string &target) const
    {
        ASSERT_EQ(symlink(target.c_str(), path(name).c_str()), 0) << name;
    }
    void make_dir(const std::string &name) const
    {
        ASSERT_EQ(mkdir(path(name).c_str(), 0777), 0) << name;
    }

    program_run run(const char *program, const std::vector<std::string> &args,
                    const env_changes &env = {{"TMP", std::nullopt}}) const
    {
        return run_program(program, args, dir_, env);
    }
    // The program under a limit on the size of every file it writes.
    program_run run_with_file_limit(long bytes, const char *program,
                                    const std::vector<std::string> &args) const
    {
        std::vector<std::string> shell_args = {
            "-c", "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(bytes) +
                      " -- \"$0\" \"$@\"",
            program};
        shell_args.insert(shell_args.end(), args.begin(), args.end());
        return run_program("/bin/sh", shell_args, dir_, {{"TMP", std::nullopt}});
    }

    // The names in the scratch directory.
    std::vector<std::string> names() const { return list_dir(dir_); }

    std::string dir_;
};

// ---------------------------------------------------------------------------
// pictidy

std::string pictidy_run_text(const std::string &name, const std::string &decode_message,
                             const std::string &encode_message)
{
    return PICTIDY_BANNER + SQUARE + "not use temporary drive.\n" + "\n" + SQUARE +
           "read file : " + name + "\r" + decode_message + "\n" + SQUARE +
           "output MAG file now...\r" + encode_message + "\n\n" + SQUARE + "completed.\n";
}

// Full disks under pictidy: each failure is reported, the run goes on as its
// failure table says, and the picture stays whole under its backup name.
TEST_F(faults, PictidyOnAFullDiskReportsTheFailureAndKeepsThePicture)
{
    struct disk_fault {
        const char *label;
        std::string picture;
        bool work_file_on_dev_full;   // A.px a link to /dev/full
        long file_limit;              // bytes any file may reach, 0: none
        const char *decode_message, *encode_message;
    };
    const disk_fault cases[] = {
        // The raw image file fits the stream's buffer, so the failure shows
        // only when the stream is flushed; the work file then reads back as
        // zeros, a picture of size 0.
        {"work file on /dev/full, small", picture_16(8, 8, 1), true, 0,
         "file error [ write error ]", "file error [ data size error ]"},
        {"work file on /dev/full, large", picture_16(64, 64, 2), true, 0,
         "file error [ write error ]", "file error [ data size error ]"},
        // Work files of 3,076 bytes (written out when flushed) and of 12,292
        // bytes (written while decoding) cut short: the encoding then finds
        // too few pixels.
        {"work file cut short, small", picture_16(32, 32, 3), false, 2048,
         "file error [ write error ]", "file error [ read error ]"},
        {"work file cut short, large", picture_16(64, 64, 3), false, 8192,
         "file error [ write error ]", "file error [ read error ]"},
        // The raw image file of this 64-colour picture fits under the limit,
        // its MAG file does not.
        {"new MAG file cut short", picture_64_colours(12, 10), false, 600, "",
         "file error [ write error ]"},
    };
    for (const disk_fault &c : cases) {
        SCOPED_TRACE(c.label);
        renew();
        put("A.mag", c.picture);
        if (c.work_file_on_dev_full)
            link_to("A.px", "/dev/full");

        program_run r = c.file_limit > 0
                            ? run_with_file_limit(c.file_limit, PICTIDY_PATH, {"A.mag"})
                            : run(PICTIDY_PATH, {"A.mag"});
        EXPECT_EQ(r.out, pictidy_run_text("A.mag", c.decode_message, c.encode_message));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(path("A.bak")), c.picture);
        EXPECT_EQ(names(), (std::vector<std::string>{"A.bak", "A.mag"}));
    }
    // The last case is the one it says: its raw image file fits the limit.
    EXPECT_LT(4u + 3 * 12 * 10, 600u);
    EXPECT_GT(cases[4].picture.size(), 600u);
}

// A picture that opens but cannot be read: the decoding reports it, the run
// goes on with the empty work file, and what was given stays under the
// backup name.
TEST_F(faults, PictidyPictureThatCannotBeReadIsReportedAndKept)
{
    link_to("BAD.mag", "/proc/self/mem");
    program_run r = run(PICTIDY_PATH, {"BAD.mag"});
    EXPECT_EQ(r.out, pictidy_run_text("BAD.mag", "file error [ read error ]",
                                      "file error [ empty file ]"));
    EXPECT_EQ(r.status, 0);
    char target[64] = {};
    EXPECT_GT(readlink(path("BAD.bak").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/proc/self/mem");
    EXPECT_EQ(names(), (std::vector<std::string>{"BAD.bak", "BAD.mag"}));
}

// A work directory that cannot take the work file (a directory has its name):
// the run stops before anything is renamed or written.
TEST_F(faults, PictidyWorkFileThatCannotBeCreatedLeavesTheInputAlone)
{
    const std::string picture = picture_16(16, 8, 1);
    put("A.mag", picture);
    make_dir("work");
    make_dir("work/A.px");
    const std::string prefix = path("work") + "\\";

    program_run r = run(PICTIDY_PATH, {"A.mag"}, {{"TMP", path("work")}});
    EXPECT_TRUE(starts_with(r.out, PICTIDY_BANNER + SQUARE + "temporary drive   : ")) << r.out;
    EXPECT_TRUE(ends_with(r.out, " bytes [" + prefix + "]\n" + SQUARE +
                                     "request free area :   768004 bytes\n" + SQUARE +
                                     "use temporary drive.\n\n" + SQUARE +
                                     "read file : A.mag\r\ncannot open [ " + prefix +
                                     "A.px ]\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("A.mag")), picture);
    EXPECT_EQ(names(), (std::vector<std::string>{"A.mag", "work"}));
    EXPECT_EQ(list_dir(path("work")), std::vector<std::string>{"A.px"});
}

// TMP naming a directory that does not exist: no room there, the work file
// goes to the current directory and the run is the same as without TMP.
TEST_F(faults, PictidyWithAMissingWorkDirectoryWorksInTheCurrentDirectory)
{
    const std::string picture = picture_16(24, 10, 2);
    put("A.mag", picture);
    program_run plain = run(PICTIDY_PATH, {"A.mag"});
    ASSERT_EQ(plain.status, 0);
    const std::string tidied = read_file(path("A.mag"));
    ASSERT_EQ(std::remove(path("A.bak").c_str()), 0);
    put("A.mag", picture);

    const std::string missing = path("no-such-dir");
    program_run r = run(PICTIDY_PATH, {"A.mag"}, {{"TMP", missing}});
    EXPECT_EQ(r.out, inserted_after(plain.out, PICTIDY_BANNER,
                                    SQUARE + "temporary drive   :        0 bytes [" + missing +
                                        "\\]\n" + SQUARE +
                                        "request free area :   768004 bytes\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("A.mag")), tidied);
    EXPECT_EQ(read_file(path("A.bak")), picture);
    EXPECT_EQ(names(), (std::vector<std::string>{"A.bak", "A.mag"}));
}

// ---------------------------------------------------------------------------
// quoralen

class compositor_faults : public faults {
protected:
    void SetUp() override
    {
        faults::SetUp();
        background_ = picture_16(640, 400, 1);
        layer_ = picture_16(640, 400, 2);
        mask_.assign(32000, '\x0F');
        mask_.append(32000, '\xF0');
        put_inputs();
    }
    void renew()
    {
        faults::renew();
        put_inputs();
    }
    void put_inputs() const
    {
        put("bg.mag", background_);
        put("layer.mag", layer_);
        put("m.da2", mask_);
    }

    // A run without faults in a directory of its own, to compare with.
    program_run clean_run(std::string *frame1) const
    {
        std::string clean = make_scratch_dir("faults-clean");
        write_file(clean + "/bg.mag", background_);
        write_file(clean + "/layer.mag", layer_);
        write_file(clean + "/m.da2", mask_);
        program_run r = run_program(QUORALEN_PATH, {"bg.mag", "layer.mag", "m.da2"}, clean,
                                    {{"TMP", std::nullopt}});
        if (frame1 != nullptr)
            *frame1 = read_file(clean + "/image1.mag");
        remove_tree(clean);
        return r;
    }

    void expect_inputs_intact() const
    {
        EXPECT_EQ(read_file(path("bg.mag")), background_);
        EXPECT_EQ(read_file(path("layer.mag")), layer_);
        EXPECT_EQ(read_file(path("m.da2")), mask_);
    }

    std::string background_, layer_, mask_;
};

// Faults on the way of a run that goes on: each prints its "file error [ %s ]"
// where the run stands, and the rest of the run is that of a run without the
// fault.
TEST_F(compositor_faults, FailuresOnTheWayAreReportedWhereTheyHappen)
{
    std::string frame1;
    program_run clean = clean_run(&frame1);
    ASSERT_EQ(clean.status, 0);

    struct run_fault {
        const char *label;
        const char *link, *target;     // the fault: a name that leads there
        const char *background;        // argument 1
        std::string clean_text, faulty_text;
    };
    const run_fault cases[] = {
        {"output picture on a full disk", "image0.mag", "/dev/full", "bg.mag",
         "IMAGE0.MAG <\b", "IMAGE0.MAG <\bfile error [ write error ]"},
        {"decoded background on a full disk", "bg.px", "/dev/full", "bg.mag",
         "read filename     : bg.mag\r",
         "read filename     : bg.mag\rfile error [ write error ]"},
        {"background that cannot be read", "bad.mag", "/proc/self/mem", "bad.mag",
         "read filename     : bg.mag\r",
         "read filename     : bad.mag\rfile error [ read error ]"},
    };
    for (const run_fault &c : cases) {
        SCOPED_TRACE(c.label);
        renew();
        link_to(c.link, c.target);

        program_run r = run(QUORALEN_PATH, {c.background, "layer.mag", "m.da2"});
        std::string expected = clean.out;
        size_t at = expected.find(c.clean_text);
        ASSERT_NE(at, std::string::npos);
        expected.replace(at, c.clean_text.size(), c.faulty_text);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.status, 0);
        expect_inputs_intact();
        std::vector<std::string> left = {"bg.mag", "image0.mag", "image1.mag", "layer.mag",
                                         "m.da2"};
        if (std::string(c.link) == "bad.mag")
            left.push_back("bad.mag");
        std::sort(left.begin(), left.end());
        EXPECT_EQ(names(), left);
        // Only the first output picture was on the full disk: the second one
        // is whole.
        if (std::string(c.link) == "image0.mag") {
            EXPECT_EQ(read_file(path("image1.mag")), frame1);
        }
    }
}

// A mask data file that opens but cannot be read is no mask data file that
// has ended: the run stops with a message, leaving its work files as a
// failure of the synthesis does.
TEST_F(compositor_faults, AMaskDataFileThatCannotBeReadEndsTheRun)
{
    link_to("bad.da2", "/proc/self/mem");
    program_run r = run(QUORALEN_PATH, {"bg.mag", "layer.mag", "bad.da2"});
    EXPECT_EQ(r.out, QUORALEN_BANNER + "\n" + SQUARE + "data filename     : bad.da2\n" +
                         SQUARE + "not use temporary drive.\n\n" + SQUARE +
                         "read filename     : bg.mag\r\n" + SQUARE +
                         "read filename     : layer.mag\r\n" + SQUARE +
                         "synthesize graphic data now...\n"
                         "\n__________     file : No.1\r"
                         "\ncannot read data file:[ bad.da2 ]\n");
    EXPECT_EQ(r.status, 1);
    expect_inputs_intact();
    EXPECT_EQ(names(), (std::vector<std::string>{"bad.da2", "bg.mag", "bg.px", "image0.px",
                                                 "layer.mag", "layer.px", "m.da2"}));
}

TEST_F(compositor_faults, AWorkFileThatCannotBeCreatedEndsTheRun)
{
    make_dir("work");
    make_dir("work/bg.px");
    const std::string prefix = path("work") + "\\";

    program_run r = run(QUORALEN_PATH, {"bg.mag", "layer.mag", "m.da2"},
                        {{"TMP", path("work")}});
    EXPECT_TRUE(ends_with(r.out, SQUARE + "use temporary drive.\n\n" + SQUARE +
                                     "read filename     : bg.mag\r"
                                     "\ncannot open temporary file:[ " +
                                     prefix + "bg.px ]\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);
    expect_inputs_intact();
    EXPECT_EQ(names(), (std::vector<std::string>{"bg.mag", "layer.mag", "m.da2", "work"}));
    EXPECT_EQ(list_dir(path("work")), std::vector<std::string>{"bg.px"});
}

// ---------------------------------------------------------------------------
// maskup

// The new mask data file on a full disk: a short one (the failure shows when
// the file is closed) and a long one (it shows while converting).
TEST_F(faults, MaskupOutputOnAFullDiskIsReported)
{
    for (size_t old_bytes : {80u, 1u << 20}) {
        SCOPED_TRACE(old_bytes);
        renew();
        std::string old_mask(old_bytes, '\0');
        for (size_t i = 0; i < old_bytes; ++i)
            old_mask[i] = static_cast<char>(i % 3 == 0);
        put("OLD.dat", old_mask);
        link_to("OLD.da2", "/dev/full");

        program_run r = run(MASKUP_PATH, {"OLD.dat"});
        EXPECT_EQ(r.out, MASKUP_BANNER + "\n" + SQUARE + "coverting now...\r" +
                             "\nerror : cannot write [ OLD.da2 ]\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(path("OLD.dat")), old_mask);
    }
}

// An old mask data file that opens but cannot be read: no "completed." over
// an empty new file.
TEST_F(faults, MaskupInputThatCannotBeReadIsReported)
{
    link_to("BAD.dat", "/proc/self/mem");
    program_run r = run(MASKUP_PATH, {"BAD.dat", "NEW.da2"});
    EXPECT_EQ(r.out, MASKUP_BANNER + "\n" + SQUARE + "coverting now...\r" +
                         "\nerror : cannot read [ BAD.dat ]\n");
    EXPECT_EQ(r.status, 1);
}

// ---------------------------------------------------------------------------
// Inputs that cannot be opened, even by root: a symbolic link to itself, and
// a directory.

struct unopenable_case {
    const char *label;
    const char *program;
    std::vector<std::string> args;
    std::string expected;   // the whole standard output
};

TEST_F(faults, InputsThatCannotBeOpenedEndTheRunWithTheirMessage)
{
    const std::string data_line = "\n" + SQUARE + "data filename     : m.da2\n";

    const unopenable_case cases[] = {
        {"pictidy's picture", PICTIDY_PATH, {"LOOP.mag"},
         PICTIDY_BANNER + SQUARE + "not use temporary drive.\n\n" + SQUARE +
             "read file : LOOP.mag\r\ncannot open [ LOOP.mag ]\n"},
        {"quoralen's background", QUORALEN_PATH, {"LOOP.mag", "layer.mag", "m.da2"},
         QUORALEN_BANNER + data_line + SQUARE + "not use temporary drive.\n\n" + SQUARE +
             "read filename     : LOOP.mag\r\ncannot open [ LOOP.mag ]\n"},
        {"quoralen's layer", QUORALEN_PATH, {"layer.mag", "LOOP.mag", "m.da2"},
         QUORALEN_BANNER + data_line + SQUARE + "not use temporary drive.\n\n" + SQUARE +
             "read filename     : layer.mag\r\n" + SQUARE +
             "read filename     : LOOP.mag\r\ncannot open [ LOOP.mag ]\n"},
        {"quoralen's mask data", QUORALEN_PATH, {"layer.mag", "layer.mag", "LOOP.da2"},
         QUORALEN_BANNER + "\n" + SQUARE + "cannot open data file : LOOP.da2\n" +
             QUORALEN_USAGE},
        {"maskup's old mask data", MASKUP_PATH, {"LOOP.dat"},
         MASKUP_BANNER + MASKUP_USAGE + "\nerror : cannot open [ LOOP.dat ]\n"},
        {"pictidy's picture, a directory", PICTIDY_PATH, {"DIR.mag"},
         PICTIDY_BANNER + SQUARE + "not use temporary drive.\n\n" + SQUARE +
             "read file : DIR.mag\r\ncannot open [ DIR.mag ]\n"},
        {"quoralen's background, a directory", QUORALEN_PATH, {"DIR.mag", "layer.mag", "m.da2"},
         QUORALEN_BANNER + data_line + SQUARE + "not use temporary drive.\n\n" + SQUARE +
             "read filename     : DIR.mag\r\ncannot open [ DIR.mag ]\n"},
        {"quoralen's mask data, a directory", QUORALEN_PATH, {"layer.mag", "layer.mag", "DIR.da2"},
         QUORALEN_BANNER + "\n" + SQUARE + "cannot open data file : DIR.da2\n" +
             QUORALEN_USAGE},
        {"maskup's old mask data, a directory", MASKUP_PATH, {"DIR.dat"},
         MASKUP_BANNER + MASKUP_USAGE + "\nerror : cannot open [ DIR.dat ]\n"},
    };
    for (const unopenable_case &c : cases) {
        SCOPED_TRACE(c.label);
        renew();
        const std::string layer = picture_16(32, 8, 4);
        put("layer.mag", layer);
        put("m.da2", std::string(32000, '\x55'));
        for (const char *loop : {"LOOP.mag", "LOOP.da2", "LOOP.dat"})
            link_to(loop, loop);
        for (const char *dir : {"DIR.mag", "DIR.da2", "DIR.dat"})
            make_dir(dir);

        program_run r = run(c.program, c.args);
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(path("layer.mag")), layer);
        std::vector<std::string> left = names();
        std::vector<std::string> expected_left = {"DIR.da2", "DIR.dat", "DIR.mag",
                                                  "LOOP.da2", "LOOP.dat", "LOOP.mag",
                                                  "layer.mag", "m.da2"};
        // The layer decoded before the background failed stays, as its
        // failure table says.
        if (std::string(c.label) == "quoralen's layer")
            expected_left.push_back("layer.px");
        std::sort(expected_left.begin(), expected_left.end());
        EXPECT_EQ(left, expected_left);
    }
}

}  // namespace
