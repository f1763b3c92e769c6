// SPDX-License-Identifier: MIT
// The steps the picture programs share: work names, the TMP prefix, the
// work-space answer and the open-call-close wrapper.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host.h"
#include "magimage.h"
#include "program_steps.h"
#include "run_checks.h"
#include "test_support.h"

TEST(MarkedWorkName, PutsTheMarkBeforeTheExtension)
{
    struct { const char *name, *marked; } cases[] = {
        {"A.px", "A~.px"},
        {"A~.px", "A~~.px"},
        {"D:\\WORK\\A.B.px", "D:\\WORK\\A.B~.px"},
        {"A", "A~"},
        {"X.Y\\PIC", "X.Y\\PIC~"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(marked_work_name(c.name), c.marked) << c.name;
}

TEST(PictureWorkFile, TakesTheLastComponentOfEitherSeparator)
{
    struct { const char *argument, *file; } cases[] = {
        {"A.MAG", "A.px"},
        {"PICS\\A.MAG", "A.px"},
        {"/abs/dir.x/PIC", "PIC.px"},
        {"sub/dir\\B.MKI", "B.px"},
        {"X.Y\\PIC", "PIC.px"},
        {"dir.d/pic", "pic.px"},
        {"../old", "old.px"},
        {"a\\b/\x95\x5C" "c.d", "\x95\x5C" "c.px"},
        // A trail byte 0x5C of a double-byte character separates nothing.
        {"\x95\x5C.MAG", "\x95\x5C.px"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(picture_work_file(c.argument), c.file) << c.argument;
}

class WorkPlace : public ProgramRunTest {};

// The work directory is private, made where use_temp says, named after the
// program, and goes with everything in it when the place goes.
TEST_F(WorkPlace, MakesAPrivateDirectoryThatGoesWithThePlace)
{
    SKIP_WITHOUT_POSIX("POSIX permission bits");
    std::string name;
    {
        work_place place;
        place.use_temp = 1;
        place.prefix = dir + "\\";
        std::string attempted;
        ASSERT_TRUE(make_work_directory(&place, "tool", &attempted));
        name = place.directory.name;
        ASSERT_EQ(name.rfind(dir + "\\tool-", 0), 0u) << name;
        EXPECT_EQ(name.size(), dir.size() + 1 + 5 + 6);
        const std::string host_name = host_path(name.c_str());
        struct stat info;
        ASSERT_EQ(lstat(host_name.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(work_file_name(place, "A.px"), name + "\\A.px");
        FILE *file = host_open(work_file_name(place, "A.px").c_str(), "wbx");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        EXPECT_EQ(list_dir(dir).size(), 1u);
    }
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
}

TEST_F(WorkPlace, NamesWhatItTriedWhenTheDirectoryCannotBeMade)
{
    work_place place;
    place.use_temp = 1;
    place.prefix = path("absent") + "\\";
    std::string attempted;
    EXPECT_FALSE(make_work_directory(&place, "tool", &attempted));
    EXPECT_EQ(attempted, path("absent") + "\\tool-XXXXXX");
    EXPECT_TRUE(place.directory.name.empty());
}

TEST(NameWithExt, AllowsNamesLongerThanEightyBytes)
{
    std::string name = std::string(100, 'n') + ".MAG";
    EXPECT_EQ(name_with_ext(name.c_str(), "px"), std::string(100, 'n') + ".px");
    EXPECT_EQ(name_with_ext(std::string(90, 'n').c_str(), "bak"),
              std::string(90, 'n') + ".bak");
}

TEST(WorkPrefixFromTmp, EnsuresOneBackslashAndTakesEmptyForUnset)
{
    struct { const char *tmp; bool set; const char *prefix; } cases[] = {
        {nullptr, false, "untouched"},
        {"", false, "untouched"},
        {"D:\\WORK", true, "D:\\WORK\\"},
        {"d:\\work\\", true, "d:\\work\\"},
        {"/tmp/work", true, "/tmp/work\\"},
    };
    for (const auto &c : cases) {
        if (c.tmp == nullptr)
            unsetenv("TMP");
        else
            setenv("TMP", c.tmp, 1);
        std::string prefix = "untouched";
        EXPECT_EQ(work_prefix_from_tmp(&prefix), c.set) << (c.tmp ? c.tmp : "unset");
        EXPECT_EQ(prefix, c.prefix);
    }
    unsetenv("TMP");
}

class WorkSpaceAnswer : public ProgramRunTest {};

// A directory that does not exist reports no free space: the figures and
// the strict comparison show without depending on the disk.
TEST_F(WorkSpaceAnswer, PrintsBothFiguresAndAnswersOnlyForMoreRoom)
{
    std::string prefix = path("absent") + "\\";
    struct { long long required; int width; int answer; } cases[] = {
        {768004, 8, 0},
        {2336012, 10, 0},
        {0, 8, 0},        // equal: not enough
        {-1, 10, 1},      // more room than asked for
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        int answer = work_space_answer(prefix.c_str(), c.required, c.width);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer, c.answer) << c.required;
        EXPECT_EQ(out, work_space_lines(prefix, c.required, c.width, "0"));
    }
}

TEST_F(WorkSpaceAnswer, ReportsTheFreeSpaceOfAnExistingDirectory)
{
    std::string prefix = dir + "\\";
    testing::internal::CaptureStdout();
    int answer = work_space_answer(prefix.c_str(), 1000, 10);
    std::string out = testing::internal::GetCapturedStdout();
    long long free_bytes = -1;
    ASSERT_TRUE(output_matches(out, work_space_lines(prefix, 1000, 10), 10, &free_bytes))
        << out;
    EXPECT_EQ(answer, free_bytes > 1000 ? 1 : 0);
    EXPECT_GT(free_bytes, 0);
}

// A library call stand-in: copies its input to its output and answers with
// the code that its input's first byte gives.
static int16_t cells_seen;
static result_code copying_call(FILE *in, FILE *out, int16_t *width,
                                int16_t *height, int16_t *depth)
{
    cells_seen = width != nullptr && height != nullptr && depth != nullptr;
    int byte, code = -1;
    while ((byte = std::fgetc(in)) != EOF) {
        if (code < 0)
            code = byte - '0';
        std::fputc(byte, out);
    }
    return static_cast<result_code>(code < 0 ? 0 : code);
}

class OpenCallClose : public ProgramRunTest {
protected:
    const open_messages messages = {"\nno input [ %s ]\n", "\nno output:[ %s ]\n"};

    // The call on "in" with `output`: what it printed, and its result.
    std::string call(const call_output &output, bool *opened, result_code *result,
                     host_permissions *input_permissions = nullptr)
    {
        testing::internal::CaptureStdout();
        *opened = open_call_close(path("in").c_str(), output, copying_call, messages, result,
                                  input_permissions);
        return testing::internal::GetCapturedStdout();
    }
};

// A work file or a picture, whatever the result: what the call wrote, whole,
// except where a picture is removed after a failure.
TEST_F(OpenCallClose, MakesTheCallAndReportsItsResult)
{
    struct {
        const char *content, *printed;
        output_kind kind;
        bool keep_after_error;
        bool left;
    } cases[] = {
        {"0 fine", "", OUTPUT_WORK_FILE, false, true},
        {"8 data", "file error [ data error ]", OUTPUT_WORK_FILE, false, true},
        {"0 fine", "", OUTPUT_PICTURE, false, true},
        {"8 data", "file error [ data error ]", OUTPUT_PICTURE, true, true},
        {"6 other", "file error [ different file ]", OUTPUT_PICTURE, false, false},
        {"2 write", "file error [ write error ]", OUTPUT_PICTURE, true, false},
    };
    for (const auto &c : cases) {
        put("in", c.content);
        remove(path("out").c_str());
        cells_seen = 0;
        const std::string out_name = path("out");
        bool opened = false;
        result_code result = -1;
        const std::string printed =
            call({out_name.c_str(), c.kind, c.keep_after_error, nullptr}, &opened, &result);
        EXPECT_TRUE(opened);
        EXPECT_EQ(result, c.content[0] - '0');
        EXPECT_EQ(cells_seen, 1);
        EXPECT_EQ(printed, c.printed);
        if (c.left) {
            EXPECT_EQ(read_file(path("out")), c.content);
        }
        // Nothing else is left: no temporary file of the picture.
        EXPECT_EQ(list_dir(dir), c.left ? (std::vector<std::string>{"in", "out"})
                                        : std::vector<std::string>{"in"})
            << c.content;
    }
}

TEST_F(OpenCallClose, AnInputThatCannotBeOpenedCreatesNoOutput)
{
    for (output_kind kind : {OUTPUT_WORK_FILE, OUTPUT_PICTURE}) {
        const std::string out_name = path("out");
        testing::internal::CaptureStdout();
        result_code result = -1;
        bool opened = open_call_close(path("absent").c_str(),
                                      {out_name.c_str(), kind, false, nullptr}, copying_call,
                                      messages, &result);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(opened);
        EXPECT_EQ(out, "\nno input [ " + path("absent") + " ]\n");
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
    }
}

// A work file is only ever new; a picture takes the place of a file or a
// link (the link itself, never what it names), never of a directory or a
// pipe.
TEST_F(OpenCallClose, WhatAnOutputNameMayAlreadyHold)
{
    SKIP_WITHOUT_POSIX("FIFOs and symbolic links");
    struct { const char *kind_there; output_kind kind; bool opens; } cases[] = {
        {"file", OUTPUT_WORK_FILE, false},
        {"link", OUTPUT_WORK_FILE, false},
        {"file", OUTPUT_PICTURE, true},
        {"link", OUTPUT_PICTURE, true},
        {"directory", OUTPUT_PICTURE, false},
        {"fifo", OUTPUT_PICTURE, false},
    };
    for (const auto &c : cases) {
        remove_tree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        put("in", "0 new");
        put("target", "someone else's");
        const std::string kind = c.kind_there;
        if (kind == "file")
            put("out", "old");
        if (kind == "link") {
            ASSERT_EQ(symlink(path("target").c_str(), path("out").c_str()), 0);
        }
        if (kind == "directory")
            make_subdir("out");
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(path("out").c_str(), 0600), 0);
        }
        // The output name with a backslash, as the programs form names.
        const std::string out_name = dir + "\\out";
        bool opened = false;
        result_code result = -1;
        const std::string printed = call({out_name.c_str(), c.kind, false, nullptr}, &opened,
                                         &result);
        EXPECT_EQ(opened, c.opens) << kind;
        EXPECT_EQ(read_file(path("target")), "someone else's") << kind;
        EXPECT_EQ(read_file(path("in")), "0 new");
        if (c.opens) {
            EXPECT_EQ(printed, "");
            struct stat info;
            ASSERT_EQ(lstat(path("out").c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode)) << kind;
            EXPECT_EQ(read_file(path("out")), "0 new");
        } else {
            EXPECT_EQ(printed, "\nno output:[ " + out_name + " ]\n") << kind;
        }
    }
}

// A picture takes the permissions of the file that an earlier call read, as
// that open file had them: its permission bits, never a set-id bit.
TEST_F(OpenCallClose, APictureTakesThePermissionsOfTheFileRead)
{
    SKIP_WITHOUT_POSIX("POSIX permission bits");
    const struct {
        mode_t mode, taken;
    } cases[] = {
        {0640, 0640}, {0604, 0604}, {04755, 0755}, {02750, 0750}, {06777, 0777}, {01644, 0644},
    };
    const std::string work_name = path("work");
    const std::string out_name = path("out");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        put("in", "0 new");
        ASSERT_EQ(chmod(path("in").c_str(), c.mode), 0);
        bool opened = false;
        result_code result = -1;
        host_permissions read;
        call({work_name.c_str(), OUTPUT_WORK_FILE, false, nullptr}, &opened, &result, &read);
        ASSERT_TRUE(read.known);
        EXPECT_EQ(read.mode, c.taken);
        ASSERT_EQ(std::remove(work_name.c_str()), 0);
        call({out_name.c_str(), OUTPUT_PICTURE, false, &read}, &opened, &result);
        EXPECT_EQ(result, RES_SUCCESS);
        struct stat info;
        ASSERT_EQ(stat(out_name.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.taken);
        ASSERT_EQ(std::remove(out_name.c_str()), 0);
    }
}
