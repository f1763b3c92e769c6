// SPDX-License-Identifier: MIT
// maskup run as a program in a scratch directory: its console bytes, its exit
// status and the files it leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "program_texts.h"
#include "test_support.h"

namespace {

const std::string &BANNER = MASKUP_BANNER;
const std::string &USAGE = MASKUP_USAGE;
const std::string CONVERTING = "\n\x81\xA1" "coverting now...\r";
const std::string COMPLETED = "\n\n\x81\xA1" "completed.\n";
const std::string DONE = BANNER + CONVERTING + COMPLETED;

std::string old_bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int value : values)
        out.push_back(static_cast<char>(value));
    return out;
}

// 16 old bytes that give the new bytes 0x81 0xFF.
const std::string SAMPLE_OLD = old_bytes({1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1});
const std::string SAMPLE_NEW = "\x81\xFF";

class Maskup : public ::testing::Test {
protected:
    void SetUp() override { dir = make_scratch_dir("maskup"); }
    void TearDown() override { remove_tree(dir); }
    std::string at(const std::string &name) const { return dir + "/" + name; }
    void make_dir(const std::string &name) const { ASSERT_EQ(mkdir(at(name).c_str(), 0755), 0); }
    program_run run(const std::vector<std::string> &args) const
    {
        return run_program(MASKUP_PATH, args, dir);
    }
    std::string dir;
};

TEST_F(Maskup, WithoutArgumentsBannerAndUsageAndNothingOpened)
{
    const program_run r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + USAGE);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(list_dir(dir).empty());
}

TEST_F(Maskup, AnOldFileThatCannotBeOpenedCreatesNothing)
{
    SKIP_WITHOUT_POSIX("file names of any bytes");
    make_dir("DIR");
    for (const char *name : {"MISSING.DAT", "DIR", "データ.dat", ""}) {
        const program_run r = run({name});
        EXPECT_EQ(r.status, 1) << name;
        // The name is shown as typed, also when it is no Shift-JIS.
        EXPECT_EQ(r.out, BANNER + USAGE + "\nerror : cannot open [ " + name + " ]\n") << name;
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"DIR"}) << name;
        EXPECT_TRUE(list_dir(at("DIR")).empty());
    }
}

TEST_F(Maskup, TheNewFileIsNamedByArgumentTwoOrByTheOldNameWithDa2)
{
    const std::string long_name(100, 'L');
    const struct {
        std::vector<std::string> args;
        const char *old_path;    // where the old file lies
        std::string new_path;    // where the new file is expected
    } cases[] = {
        {{"OLD.DAT"}, "OLD.DAT", "OLD.da2"},
        {{"OLD"}, "OLD", "OLD.da2"},
        {{"OLD."}, "OLD.", "OLD.da2"},
        {{"OLD.B.DAT"}, "OLD.B.DAT", "OLD.B.da2"},
        {{"OLD.DAT", "NEW.DA2"}, "OLD.DAT", "NEW.DA2"},
        {{"OLD.DAT", "NEW.DA2", "EXTRA", "MORE"}, "OLD.DAT", "NEW.DA2"},
        {{"OLD.DAT", "NEW"}, "OLD.DAT", "NEW"},
        // Backslashes separate directories, as the names are typed on DOS.
        {{"SUB\\OLD.DAT"}, "SUB/OLD.DAT", "SUB/OLD.da2"},
        {{"SUB.V1\\OLD"}, "SUB.V1/OLD", "SUB.V1/OLD.da2"},
        {{"OLD.DAT", "SUB\\NEW.DA2"}, "OLD.DAT", "SUB/NEW.DA2"},
        // So does a slash: a dot before it belongs to a directory.
        {{"SUB.V1/OLD"}, "SUB.V1/OLD", "SUB.V1/OLD.da2"},
        // Longer than an 80-byte buffer holds.
        {{long_name + ".dat"}, "", long_name + ".da2"},
        {{"OLD.DAT", "SUB\\" + long_name + long_name}, "OLD.DAT", "SUB/" + long_name + long_name},
    };
    for (const auto &c : cases) {
        const std::string old_path = c.old_path[0] != '\0' ? c.old_path : c.args[0];
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        make_dir("SUB");
        make_dir("SUB.V1");
        write_file(at(old_path), SAMPLE_OLD);
        const program_run r = run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, DONE);
        EXPECT_EQ(read_file(at(c.new_path)), SAMPLE_NEW);
        EXPECT_EQ(read_file(at(old_path)), SAMPLE_OLD);
        // Nothing else was written.
        ASSERT_EQ(unlink(at(c.new_path).c_str()), 0);
        ASSERT_EQ(unlink(at(old_path).c_str()), 0);
        ASSERT_EQ(rmdir(at("SUB").c_str()), 0);
        ASSERT_EQ(rmdir(at("SUB.V1").c_str()), 0);
        EXPECT_TRUE(list_dir(dir).empty());
    }
}

// A name whose directory part holds a dot, or is "..", gets its new file
// beside it; the files of the current directory that the dot would once
// have named stay as they were.
TEST_F(Maskup, TheNewFileLiesBesideTheOldOneWhateverItsDirectoryHolds)
{
    const struct {
        const char *argument;
        const char *old_path;    // from the scratch directory
        const char *new_path;
    } cases[] = {
        {"dir.d/old", "run/dir.d/old", "run/dir.d/old.da2"},
        {"../old", "old", "old.da2"},
        {"./dir.d/old.dat", "run/dir.d/old.dat", "run/dir.d/old.da2"},
        {"dir.d\\sub.e/old", "run/dir.d/sub.e/old", "run/dir.d/sub.e/old.da2"},
    };
    // What the dots of the directory parts would have named.
    const std::vector<std::string> unrelated = {"..da2", ".da2", "dir.d", "dir.da2"};
    make_dir("run");
    make_dir("run/dir.d");
    make_dir("run/dir.d/sub.e");
    for (const std::string &name : unrelated)
        if (name != "dir.d")
            write_file(at("run/" + name), "unrelated " + name);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument);
        write_file(at(c.old_path), SAMPLE_OLD);
        const program_run r = run_program(MASKUP_PATH, {c.argument}, at("run"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, DONE);
        EXPECT_EQ(read_file(at(c.new_path)), SAMPLE_NEW);
        EXPECT_EQ(read_file(at(c.old_path)), SAMPLE_OLD);
        EXPECT_EQ(list_dir(at("run")), unrelated);
        for (const std::string &name : unrelated)
            if (name != "dir.d") {
                EXPECT_EQ(read_file(at("run/" + name)), "unrelated " + name);
            }
        ASSERT_EQ(unlink(at(c.new_path).c_str()), 0);
        ASSERT_EQ(unlink(at(c.old_path).c_str()), 0);
    }
    EXPECT_EQ(list_dir(at("run/dir.d")), std::vector<std::string>{"sub.e"});
    EXPECT_TRUE(list_dir(at("run/dir.d/sub.e")).empty());
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"run"});
}

// A name holding control bytes (an escape sequence, a line feed) is used as
// typed, and every message shows its control bytes in hexadecimal instead of
// sending them to the terminal.
TEST_F(Maskup, ControlBytesInNamesAreShownNotSent)
{
    SKIP_WITHOUT_POSIX("file names with control bytes");
    const std::string name = "old\x1B[2J\n";
    const std::string shown = "old\\x1B[2J\\x0A";
    program_run r = run({name + ".dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + USAGE + "\nerror : cannot open [ " + shown + ".dat ]\n");

    write_file(at(name + ".dat"), SAMPLE_OLD);
    r = run({name + ".dat"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, DONE);
    EXPECT_EQ(read_file(at(name + ".da2")), SAMPLE_NEW);

    make_dir(name + ".new");
    r = run({name + ".dat", name + ".new"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + USAGE + "\nerror : cannot open [ " + shown + ".new ]\n");
    r = run({name + ".dat", name + ".dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + USAGE + "\nerror : output file is the input file [ " + shown +
                         ".dat ]\n");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{name + ".da2", name + ".dat",
                                                       name + ".new"}));
}

TEST_F(Maskup, EachGroupOfEightBytesBecomesItsWeightedSumModulo256)
{
    const struct {
        std::string old_file;
        std::string new_file;
    } cases[] = {
        {"", ""},
        {old_bytes({1, 1, 1, 1, 1, 1, 1}), ""},                      // 7 bytes: no group
        {old_bytes({1, 0, 0, 0, 0, 0, 0, 1, 1}), "\x81"},            // 9: the first 8
        {old_bytes({1, 0, 0, 0, 0, 0, 0, 1}), "\x81"},
        {old_bytes({1, 1, 1, 1, 1, 1, 1, 1}), "\xFF"},
        {old_bytes({0, 0, 0, 0, 0, 0, 0, 0}), std::string(1, '\0')},
        {old_bytes({0, 1, 0, 1, 1, 0, 1, 0}), "\x5A"},
        // Values above 1 reach higher bits, or are lost past bit 7.
        {old_bytes({0, 0, 0, 0, 0, 0, 0, 2}), "\x02"},
        {old_bytes({0, 2, 0, 0, 0, 0, 0, 0}), "\x80"},
        {old_bytes({2, 0, 0, 0, 0, 0, 0, 0}), std::string(1, '\0')},
        {old_bytes({3, 0, 0, 0, 0, 0, 0, 0}), "\x80"},
        {old_bytes({0, 0, 0, 0, 0, 0, 1, 255}), "\x01"},             // 2 + 255
        {old_bytes({255, 255, 255, 255, 255, 255, 255, 255}), "\x01"},  // 255 * 255
        {old_bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}), "\x80\x01"},
    };
    for (const auto &c : cases) {
        write_file(at("OLD.DAT"), c.old_file);
        const program_run r = run({"OLD.DAT"});
        EXPECT_EQ(r.status, 0) << c.old_file.size();
        EXPECT_EQ(r.out, DONE);
        EXPECT_EQ(read_file(at("OLD.da2")), c.new_file) << c.old_file.size();
    }
}

TEST_F(Maskup, AFrameOfOneBytePixelsBecomes32000Bytes)
{
    std::string frame;
    for (int k = 0; k < 256000; ++k)
        frame.push_back(k % 2 == 0 ? 1 : 0);
    write_file(at("FRAME.DAT"), frame + old_bytes({1, 1, 1, 1, 1}));   // a tail that is dropped
    const program_run r = run({"FRAME.DAT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, DONE);
    EXPECT_EQ(read_file(at("FRAME.da2")), std::string(32000, '\xAA'));
}

TEST_F(Maskup, ALongFileKeepsItsOrderAcrossEveryBuffer)
{
    // The old file spells the bytes 0, 1, 2 ... 255, 0, 1 ... bit by bit.
    const int count = 200003;
    std::string old_file, new_file;
    for (int j = 0; j < count; ++j) {
        const int value = (j * 7 + j / 256) % 256;
        new_file.push_back(static_cast<char>(value));
        for (int bit = 7; bit >= 0; --bit)
            old_file.push_back(static_cast<char>((value >> bit) & 1));
    }
    write_file(at("LONG.DAT"), old_file);
    const program_run r = run({"LONG.DAT", "LONG.DA2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, DONE);
    EXPECT_EQ(read_file(at("LONG.DA2")), new_file);
}

TEST_F(Maskup, AnExistingNewFileIsReplacedWhole)
{
    write_file(at("OLD.DAT"), SAMPLE_OLD);
    write_file(at("NEW.DA2"), std::string(1000, 'x'));
    const program_run r = run({"OLD.DAT", "NEW.DA2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, DONE);
    EXPECT_EQ(read_file(at("NEW.DA2")), SAMPLE_NEW);
}

TEST_F(Maskup, ANewNameThatLeadsToTheOldFileIsRefusedAndTheOldFileKept)
{
    SKIP_WITHOUT_POSIX("symbolic links");
    make_dir("SUB");
    write_file(at("OLD.da2"), SAMPLE_OLD);
    ASSERT_EQ(link(at("OLD.da2").c_str(), at("HARD.DA2").c_str()), 0);
    ASSERT_EQ(symlink("OLD.da2", at("SOFT.DA2").c_str()), 0);
    const std::vector<std::vector<std::string>> cases = {
        {"OLD.da2"},                       // the default name is the old name
        {"OLD.da2", "OLD.da2"},
        {"OLD.da2", "./OLD.da2"},
        {"OLD.da2", ".\\OLD.da2"},
        {"OLD.da2", "SUB\\..\\OLD.da2"},
        {"OLD.da2", at("OLD.da2")},
        {"OLD.da2", "HARD.DA2"},
        {"OLD.da2", "SOFT.DA2"},
        {"SOFT.DA2", "OLD.da2"},
    };
    for (const auto &args : cases) {
        const std::string shown = args.size() > 1 ? args[1] : args[0];
        const program_run r = run(args);
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.out, BANNER + USAGE + "\nerror : output file is the input file [ " + shown +
                             " ]\n")
            << shown;
        EXPECT_EQ(read_file(at("OLD.da2")), SAMPLE_OLD) << shown;
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"HARD.DA2", "OLD.da2", "SOFT.DA2", "SUB"}));
    }
}

TEST_F(Maskup, ANewFileThatCannotBeCreatedEndsTheRun)
{
    make_dir("SUB");
    write_file(at("OLD.DAT"), SAMPLE_OLD);
    for (const char *name : {"NODIR\\NEW.DA2", "SUB", "SUB\\"}) {
        const program_run r = run({"OLD.DAT", name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, BANNER + USAGE + "\nerror : cannot open [ " + name + " ]\n") << name;
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"OLD.DAT", "SUB"})) << name;
        EXPECT_TRUE(list_dir(at("SUB")).empty());
        EXPECT_EQ(read_file(at("OLD.DAT")), SAMPLE_OLD);
    }
}

TEST_F(Maskup, ANewFileNamedAsADeviceIsRefusedBeforeAnyWriting)
{
    // The new file is written under a temporary name and renamed into place:
    // a device, a pipe or a directory under its name is no place for it.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    write_file(at("OLD.DAT"), SAMPLE_OLD);
    const program_run r = run({"OLD.DAT", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + USAGE + "\nerror : cannot open [ /dev/full ]\n");
    EXPECT_EQ(read_file(at("OLD.DAT")), SAMPLE_OLD);
}

TEST_F(Maskup, AReadErrorIsNoEndOfTheOldFile)
{
    // Reading a process's memory at address 0 fails (EIO).
    const program_run r = run({"/proc/self/mem", "OUT.DA2"});
    if (r.out == BANNER + USAGE + "\nerror : cannot open [ /proc/self/mem ]\n")
        GTEST_SKIP() << "no /proc/self/mem here";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + CONVERTING + "\nerror : cannot read [ /proc/self/mem ]\n");
    // No new file that is no result takes the name.
    EXPECT_FALSE(path_exists(at("OUT.DA2")));
}

} // namespace
