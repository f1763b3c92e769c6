// SPDX-License-Identifier: MIT
// Windows' own forms of the faults the programs meet: a read-only file where
// an output must go, a directory where a file is expected, and a file that
// another process holds open without sharing, as an input or as an output.
// Each run's whole console output and exit status, the inputs as they were,
// and no work file left: the texts are those that the POSIX build prints
// where it meets a file it cannot open or write.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "long_runs.h"
#include "picture_fixtures.h"
#include "program_texts.h"
#include "run_checks.h"
#include "test_support.h"

namespace {

// 16 old mask bytes and the two new ones they make.
const std::string OLD_MASK("\1\0\0\0\0\0\0\1\1\1\1\1\1\1\1\1", 16);
const std::string NEW_MASK = "\x81\xFF";
const std::string KEPT = "an earlier file";

// A file of the scratch directory opened with no sharing at all, as another
// program may hold it; closed when the value goes.
struct held_file {
    HANDLE handle = INVALID_HANDLE_VALUE;
    explicit held_file(const std::string &path)
    {
        handle = CreateFileW(host_file_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    }
    held_file(const held_file &) = delete;
    held_file &operator=(const held_file &) = delete;
    ~held_file()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

void make_read_only(const std::string &path)
{
    ASSERT_TRUE(SetFileAttributesW(host_file_path(path).c_str(), FILE_ATTRIBUTE_READONLY));
}

// The attributes go back to normal, so that the scratch directory can go.
void make_writable(const std::string &path)
{
    SetFileAttributesW(host_file_path(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

enum fault_kind { READ_ONLY, DIRECTORY, HELD_OPEN };

const char *fault_name(fault_kind fault)
{
    return fault == READ_ONLY ? "read-only" : fault == DIRECTORY ? "a directory" : "held open";
}

class WindowsFaults : public ::testing::Test {
protected:
    void SetUp() override { dir = make_scratch_dir("faults"); }
    void TearDown() override { remove_tree(dir); }
    std::string at(const std::string &name) const { return dir + "\\" + name; }

    // Puts the fault at `name` (a file of `content` unless a directory),
    // runs `program` with `args` while it lasts, and takes it away.
    program_run run_with(fault_kind fault, const std::string &name, const std::string &content,
                         const char *program, const std::vector<std::string> &args)
    {
        if (fault == DIRECTORY) {
            EXPECT_EQ(mkdir(at(name).c_str(), 0755), 0);
            return run_program(program, args, dir, {{"TMP", std::nullopt}, {"TEMP", std::nullopt}});
        }
        write_file(at(name), content);
        if (fault == READ_ONLY) {
            make_read_only(at(name));
            program_run r =
                run_program(program, args, dir, {{"TMP", std::nullopt}, {"TEMP", std::nullopt}});
            make_writable(at(name));
            return r;
        }
        held_file held(at(name));
        EXPECT_NE(held.handle, INVALID_HANDLE_VALUE);
        return run_program(program, args, dir, {{"TMP", std::nullopt}, {"TEMP", std::nullopt}});
    }

    std::string dir;
};

TEST_F(WindowsFaults, MaskupsNewFileThatCannotBeWritten)
{
    const std::string cannot_write = MASKUP_BANNER + "\n" SQ "coverting now...\r" +
                                     "\nerror : cannot write [ NEW.DA2 ]\n";
    const std::string cannot_open = MASKUP_BANNER + MASKUP_USAGE +
                                    "\nerror : cannot open [ NEW.DA2 ]\n";
    const struct {
        fault_kind fault;
        std::string out;
    } cases[] = {
        {READ_ONLY, cannot_write},
        {DIRECTORY, cannot_open},
        {HELD_OPEN, cannot_write},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(fault_name(c.fault));
        write_file(at("OLD.DAT"), OLD_MASK);
        const program_run r = run_with(c.fault, "NEW.DA2", KEPT, MASKUP_PATH, {"OLD.DAT", "NEW.DA2"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(at("OLD.DAT")), OLD_MASK);
        if (c.fault != DIRECTORY) {
            EXPECT_EQ(read_file(at("NEW.DA2")), KEPT);
        }
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"NEW.DA2", "OLD.DAT"}));
        remove_tree(dir);
        dir = make_scratch_dir("faults");
    }
}

TEST_F(WindowsFaults, MaskupsOldFileThatCannotBeOpened)
{
    const std::string cannot_open = MASKUP_BANNER + MASKUP_USAGE +
                                    "\nerror : cannot open [ OLD.DAT ]\n";
    for (fault_kind fault : {DIRECTORY, HELD_OPEN}) {
        SCOPED_TRACE(fault_name(fault));
        const program_run r = run_with(fault, "OLD.DAT", OLD_MASK, MASKUP_PATH, {"OLD.DAT"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, cannot_open);
        EXPECT_EQ(r.err, "");
        if (fault != DIRECTORY) {
            EXPECT_EQ(read_file(at("OLD.DAT")), OLD_MASK);
        }
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"OLD.DAT"});
        remove_tree(dir);
        dir = make_scratch_dir("faults");
    }
}

TEST_F(WindowsFaults, PictidysPictureThatCannotBeReadOrReplaced)
{
    const std::string picture = encode_mag(make_raw(16, 8, [](int x, int y) {
        return rgb{static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 32), 0x40};
    }));
    const std::string read_line = PICTIDY_BANNER + NOT_USE_TEMP + "\n" SQ "read file : PIC.MAG\r";
    const std::string cannot_open = read_line + "\ncannot open [ PIC.MAG ]\n";
    const std::string backup_exists = read_line + "\n" SQ "output MAG file now...\r" +
                                      "\ncannot rename [ PIC.MAG ] to [ PIC.bak ] : the backup exists\n";
    const std::vector<std::string> both = {"PIC.MAG", "PIC.bak"};
    const struct {
        fault_kind fault;
        const char *name;     // where the fault is
        std::string out;
        std::vector<std::string> left;
    } cases[] = {
        {HELD_OPEN, "PIC.MAG", cannot_open, {"PIC.MAG"}},
        {DIRECTORY, "PIC.MAG", cannot_open, {"PIC.MAG"}},
        // The rename to the backup name never replaces, read-only or not.
        {READ_ONLY, "PIC.bak", backup_exists, both},
        {HELD_OPEN, "PIC.bak", backup_exists, both},
        {DIRECTORY, "PIC.bak", backup_exists, both},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + fault_name(c.fault));
        if (std::string(c.name) != "PIC.MAG")
            write_file(at("PIC.MAG"), picture);
        const program_run r = run_with(c.fault, c.name, picture, PICTIDY_PATH, {"PIC.MAG"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        if (c.fault != DIRECTORY || std::string(c.name) != "PIC.MAG") {
            EXPECT_EQ(read_file(at("PIC.MAG")), picture);
        }
        EXPECT_EQ(list_dir(dir), c.left);
        remove_tree(dir);
        dir = make_scratch_dir("faults");
    }
}

// quoralen over three frames, each fault in its turn: an output picture of
// the middle frame that cannot be replaced or is a directory ends the run in
// that frame's line, after the first picture; an input that cannot be
// opened ends it where it is read; read-only inputs are read as any.  No
// work directory, temporary file or partial picture is left.
TEST_F(WindowsFaults, QuoralensPicturesThatCannotBeOpenedOrReplaced)
{
    const std::string back = encode_mag(banded_picture_raw(640, 16, 1));
    const std::string layer = encode_mag(banded_picture_raw(640, 16, 6));
    const std::string mask = patterned_mask_data(3);
    const auto read_line = [](const char *name) {
        return "\n" SQ "read filename     : " + std::string(name) + "\r";
    };
    const auto frame_line = [](int index) {
        return "\nfile No." + std::to_string(index + 1) + "           : IMAGE" +
               std::to_string(index) + ".MAG <\b";
    };
    const std::string started = QUORALEN_BANNER + "\n" SQ "data filename     : m.da2\n" +
                                NOT_USE_TEMP + read_line("bg.mag");
    const std::string read_both = started + read_line("layer.mag");
    const std::string encoding = read_both + "\n" SQ "synthesize graphic data now...\n" +
                                 bar_line(1, 10) + bar_line(2, 10) + bar_line(3, 10) +
                                 bar_line(4, 0) + BAR_CLOSING + "\n" SQ "output MAG file now...\n" +
                                 frame_line(0) + frame_line(1);
    // A read-only or held picture stops the rename into place: an output
    // that may not be replaced, as one that cannot be opened.
    const std::string cannot_replace = encoding + "\ncannot open mag file:[ image1.mag ]\n";
    const std::string no_mask = QUORALEN_BANNER + "\n" SQ "cannot open data file : m.da2\n" +
                                QUORALEN_USAGE;
    const struct {
        fault_kind fault;
        const char *name;     // where the fault is
        std::string out;
        int status;
        int pictures;         // the whole pictures written
    } cases[] = {
        {READ_ONLY, "image1.mag", cannot_replace, 1, 1},
        {HELD_OPEN, "image1.mag", cannot_replace, 1, 1},
        {DIRECTORY, "image1.mag", encoding + "\ncannot open mag file:[ image1.mag ]\n", 1, 1},
        {HELD_OPEN, "bg.mag", started + "\ncannot open [ bg.mag ]\n", 1, 0},
        {DIRECTORY, "bg.mag", started + "\ncannot open [ bg.mag ]\n", 1, 0},
        {HELD_OPEN, "layer.mag", read_both + "\ncannot open [ layer.mag ]\n", 1, 0},
        {DIRECTORY, "layer.mag", read_both + "\ncannot open [ layer.mag ]\n", 1, 0},
        {HELD_OPEN, "m.da2", no_mask, 1, 0},
        {DIRECTORY, "m.da2", no_mask, 1, 0},
        {READ_ONLY, "bg.mag", encoding + frame_line(2) + COMPLETED, 0, 3},
        {READ_ONLY, "m.da2", encoding + frame_line(2) + COMPLETED, 0, 3},
    };
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"bg.mag", back}, {"layer.mag", layer}, {"m.da2", mask}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + fault_name(c.fault));
        std::string content = KEPT;
        for (const auto &[name, bytes] : inputs) {
            if (name == c.name)
                content = bytes;
            else
                write_file(at(name), bytes);
        }
        const program_run r =
            run_with(c.fault, c.name, content, QUORALEN_PATH, {"bg.mag", "layer.mag", "m.da2"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        for (const auto &[name, bytes] : inputs)
            if (name != c.name || c.fault != DIRECTORY) {
                EXPECT_TRUE(read_file(at(name)) == bytes) << name;
            }
        if (std::string(c.name) == "image1.mag" && c.fault != DIRECTORY) {
            EXPECT_TRUE(read_file(at("image1.mag")) == KEPT);
        }
        std::vector<std::string> others;
        EXPECT_EQ(whole_pictures_left(dir, {"bg.mag", "layer.mag", "m.da2", c.name}, mask, back,
                                      layer, &others),
                  c.pictures);
        EXPECT_EQ(others, std::vector<std::string>{});
        remove_tree(dir);
        dir = make_scratch_dir("faults");
    }
}

} // namespace
