// SPDX-License-Identifier: MIT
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
// A full disk is shown two ways that also work for root: a small file system
// mounted for the test (tmpfs; skipped where it cannot be mounted), and a
// limit on the size of the files a program may write (RLIMIT_FSIZE, with
// SIGXFSZ ignored so that the write fails with EFBIG instead of ending the
// program).
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"
#include "picture_fixtures.h"
#include "frame_model.h"
#include "program_texts.h"
#include "run_checks.h"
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
    void TearDown() override
    {
        for (const std::string &disk : disks_)
            umount(disk.c_str());
        remove_tree(dir_);
    }

    // Mounts a file system of `bytes` bytes (tmpfs) on the new directory
    // `where`; false when it cannot (not root, or no tmpfs).
    bool mount_small_disk(const std::string &where, long bytes)
    {
        if (mkdir(where.c_str(), 0777) != 0)
            return false;
        const std::string options = "size=" + std::to_string(bytes);
        if (mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        disks_.push_back(where);
        return true;
    }
    static size_t disk_free_bytes(const std::string &where)
    {
        struct statvfs space;
        return statvfs(where.c_str(), &space) == 0 ? space.f_bavail * space.f_frsize : 0;
    }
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
    std::vector<std::string> disks_;
};

// ---------------------------------------------------------------------------
// pictidy

// Full disks under pictidy: each failure is reported and ends the run with
// status 1; the picture stays whole under its own name, no backup is left
// behind, and no work file.
TEST_F(faults, PictidyOnAFullDiskReportsTheFailureAndKeepsThePicture)
{
    struct disk_fault {
        const char *label;
        std::string picture;
        long file_limit;              // bytes any file may reach
        bool encoding;                // the failure comes in the encoding
    };
    const disk_fault cases[] = {
        // Work files of 3,076 bytes (written out when flushed) and of 12,292
        // bytes (written while decoding) cut short.
        {"work file cut short, small", picture_16(32, 32, 3), 2048, false},
        {"work file cut short, large", picture_16(64, 64, 3), 8192, false},
        // The raw image file of this 64-colour picture fits under the limit,
        // its MAG file does not.
        {"new MAG file cut short", picture_64_colours(12, 10), 600, true},
    };
    for (const disk_fault &c : cases) {
        SCOPED_TRACE(c.label);
        renew();
        put("A.mag", c.picture);
        program_run r = run_with_file_limit(c.file_limit, PICTIDY_PATH, {"A.mag"});
        EXPECT_EQ(r.out, PICTIDY_BANNER + SQUARE + "not use temporary drive.\n" + "\n" + SQUARE +
                             "read file : A.mag\r" +
                             (c.encoding ? "\n" + SQUARE + "output MAG file now...\r" : "") +
                             "file error [ write error ]\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(path("A.mag")), c.picture);
        EXPECT_EQ(names(), std::vector<std::string>{"A.mag"});
    }
    // The last case is the one it says: its raw image file fits the limit.
    EXPECT_LT(4u + 3 * 12 * 10, 600u);
    EXPECT_GT(cases[2].picture.size(), 600u);
}

// A real full disk: TMP on a small file system that the work-space check
// finds room enough on, but too small for the work file of this picture.
TEST_F(faults, PictidyWithAWorkFileOnAFullFileSystemKeepsThePicture)
{
    const std::string disk = path("disk");
    if (!mount_small_disk(disk, 800 * 1024))
        GTEST_SKIP() << "needs root and tmpfs to mount a small file system";
    const std::string picture = picture_16(640, 440, 5);   // a work file of 844,804 bytes
    put("A.mag", picture);
    program_run r = run(PICTIDY_PATH, {"A.mag"}, {{"TMP", disk}});
    EXPECT_TRUE(ends_with(r.out, SQUARE + "use temporary drive.\n\n" + SQUARE +
                                     "read file : A.mag\rfile error [ write error ]\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("A.mag")), picture);
    EXPECT_TRUE(list_dir(disk).empty());
}

// A picture that opens but cannot be read: the decoding reports it and the
// run stops with the picture as it was.
TEST_F(faults, PictidyPictureThatCannotBeReadIsReportedAndKept)
{
    link_to("BAD.mag", "/proc/self/mem");
    program_run r = run(PICTIDY_PATH, {"BAD.mag"});
    EXPECT_EQ(r.out, PICTIDY_BANNER + SQUARE + "not use temporary drive.\n" + "\n" + SQUARE +
                         "read file : BAD.mag\rfile error [ read error ]\n");
    EXPECT_EQ(r.status, 1);
    char target[64] = {};
    EXPECT_GT(readlink(path("BAD.mag").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/proc/self/mem");
    EXPECT_EQ(names(), std::vector<std::string>{"BAD.mag"});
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
TEST_F(compositor_faults, AnInputThatCannotBeReadIsReportedWhereItHappens)
{
    program_run clean = clean_run(nullptr);
    ASSERT_EQ(clean.status, 0);
    link_to("bad.mag", "/proc/self/mem");

    program_run r = run(QUORALEN_PATH, {"bad.mag", "layer.mag", "m.da2"});
    std::string expected = clean.out;
    const std::string clean_text = "read filename     : bg.mag\r";
    size_t at = expected.find(clean_text);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, clean_text.size(), "read filename     : bad.mag\rfile error [ read error ]");
    EXPECT_EQ(r.out, expected);
    // The run went on, but it printed a "file error": it did not succeed.
    EXPECT_EQ(r.status, 1);
    expect_inputs_intact();
    EXPECT_EQ(names(), (std::vector<std::string>{"bad.mag", "bg.mag", "image0.mag", "image1.mag",
                                                 "layer.mag", "m.da2"}));
}

// A full disk does not recover for the next step: a decoding, a frame or an
// output picture that cannot be written whole ends the run there with
// status 1, without "completed", and leaves no work file and no partial
// picture.
TEST_F(compositor_faults, AFullDiskEndsTheRunWhereItHappens)
{
    program_run clean = clean_run(nullptr);
    ASSERT_EQ(clean.status, 0);
    const std::string square_read = "\n" + SQUARE + "read filename     : ";

    // Decoded pictures of 768,004 bytes over a limit of 500,000 bytes.
    program_run r = run_with_file_limit(500000, QUORALEN_PATH, {"bg.mag", "layer.mag", "m.da2"});
    EXPECT_EQ(r.out, clean.out.substr(0, clean.out.find(square_read + "layer.mag")) +
                         "file error [ write error ]");
    EXPECT_EQ(r.status, 1);
    expect_inputs_intact();
    EXPECT_EQ(names(), (std::vector<std::string>{"bg.mag", "layer.mag", "m.da2"}));

    // The frames on a small file system with room for the decoded pictures
    // and one frame; TMP names no directory, so everything is in the
    // current directory.
    const std::string disk = path("disk");
    const long inputs = static_cast<long>(background_.size() + layer_.size() + mask_.size());
    if (!mount_small_disk(disk, inputs + 2 * 768004 + 768004 + 400000))
        GTEST_SKIP() << "needs root and tmpfs to mount a small file system";
    for (const char *name : {"bg.mag", "layer.mag", "m.da2"})
        write_file(disk + "/" + name, read_file(path(name)));
    r = run_program(QUORALEN_PATH, {"bg.mag", "layer.mag", "m.da2"}, disk,
                    {{"TMP", std::nullopt}});
    const std::string frames_start = clean.out.substr(0, clean.out.find("\n__________"));
    EXPECT_EQ(with_work_directories_masked(r.out),
              frames_start + bar_line(1, 10) + bar_line(2, 10) +
                  "\ncannot write [ quoralen-XXXXXX\\image1.px ]\n")
        << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(list_dir(disk), (std::vector<std::string>{"bg.mag", "layer.mag", "m.da2"}));

    // The output pictures on a full file system, the work files under TMP.
    const std::string work = path("work");
    make_dir("work");
    std::string filler(disk_free_bytes(disk) - 2048, 'x');
    write_file(disk + "/filler", filler);
    r = run_program(QUORALEN_PATH, {"bg.mag", "layer.mag", "m.da2"}, disk, {{"TMP", work}});
    const size_t frame0 = r.out.find("IMAGE0.MAG <\b");
    ASSERT_NE(frame0, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(frame0), "IMAGE0.MAG <\bfile error [ write error ]");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(list_dir(disk), (std::vector<std::string>{"bg.mag", "filler", "layer.mag", "m.da2"}));
    EXPECT_TRUE(list_dir(work).empty());
}

// A mask data file that opens but cannot be read is no mask data file that
// has ended: the run stops with a message, and its work files go.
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
    EXPECT_EQ(names(), (std::vector<std::string>{"bad.da2", "bg.mag", "layer.mag", "m.da2"}));
}

// ---------------------------------------------------------------------------
// maskup

// The new mask data file over the file-size limit: a short one (the failure
// shows when the file is closed) and a long one (it shows while converting).
// Nothing takes the new file's name, and an old file of that name stays.
TEST_F(faults, MaskupOutputOnAFullDiskIsReported)
{
    for (size_t old_bytes : {80u, 1u << 20}) {
        SCOPED_TRACE(old_bytes);
        renew();
        std::string old_mask(old_bytes, '\0');
        for (size_t i = 0; i < old_bytes; ++i)
            old_mask[i] = static_cast<char>(i % 3 == 0);
        put("OLD.dat", old_mask);
        put("OLD.da2", "an earlier one");

        program_run r = run_with_file_limit(old_bytes == 80 ? 5 : 4096, MASKUP_PATH, {"OLD.dat"});
        EXPECT_EQ(r.out, MASKUP_BANNER + "\n" + SQUARE + "coverting now...\r" +
                             "\nerror : cannot write [ OLD.da2 ]\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(path("OLD.dat")), old_mask);
        EXPECT_EQ(read_file(path("OLD.da2")), "an earlier one");
        EXPECT_EQ(names(), (std::vector<std::string>{"OLD.da2", "OLD.dat"}));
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
        std::sort(expected_left.begin(), expected_left.end());
        EXPECT_EQ(left, expected_left);
    }
}

}  // namespace
