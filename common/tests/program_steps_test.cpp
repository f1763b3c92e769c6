// The steps the picture programs share: work names, the TMP prefix, the
// work-space answer and the open-call-close wrapper.
#include <gtest/gtest.h>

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

TEST(RawWorkName, PutsThePrefixOnlyWhenItIsUsed)
{
    EXPECT_EQ(raw_work_name("PICS\\A.MAG", 1, "D:\\WORK\\"), "D:\\WORK\\PICS\\A.px");
    EXPECT_EQ(raw_work_name("PICS\\A.MAG", 0, "D:\\WORK\\"), "PICS\\A.px");
    EXPECT_EQ(raw_work_name("PIC", 1, "D:\\WORK.1\\"), "D:\\WORK.1\\PIC.px");
}

class WorkNameApartFrom : public ProgramRunTest {};

TEST_F(WorkNameApartFrom, MarksTheNameUntilItNamesNoFileToKeep)
{
    put("A.px", "an input");
    put("A~.px", "another input");
    struct { std::string name; std::vector<std::string> keep; std::string apart; } cases[] = {
        {"A.px", {}, "A.px"},
        {"A.px", {"B.MAG", "A.px"}, "A~.px"},
        {"A.px", {"A.px", "A~.px"}, "A~~.px"},
        {"A~.px", {"A.px", "A~.px"}, "A~~.px"},
        // Existing files under other spellings.
        {dir + "/./A.px", {path("A.px")}, dir + "/./A~.px"},
        {dir + "\\A.px", {path("A.px"), dir + "//A~.px"}, dir + "\\A~~.px"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(work_name_apart_from(c.name, c.keep), c.apart) << c.name;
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
static result_code copying_call(FILE *in, FILE *out, int16_t *first,
                                int16_t *second, int16_t *third)
{
    cells_seen = first != nullptr && second != nullptr && third != nullptr;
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
};

TEST_F(OpenCallClose, MakesTheCallAndReportsItsResult)
{
    struct { const char *content, *printed; } cases[] = {
        {"0 fine", ""},
        {"8 data", "file error [ data error ]"},
        {"6 other", "file error [ different file ]"},
    };
    for (const auto &c : cases) {
        put("in", c.content);
        cells_seen = 0;
        testing::internal::CaptureStdout();
        bool opened = open_call_close(path("in").c_str(), path("out").c_str(),
                                      copying_call, messages);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(opened);
        EXPECT_EQ(cells_seen, 1);
        EXPECT_EQ(out, c.printed);
        // Both streams were closed: the output is complete on disk.
        EXPECT_EQ(read_file(path("out")), c.content);
    }
}

TEST_F(OpenCallClose, AnInputThatCannotBeOpenedCreatesNoOutput)
{
    testing::internal::CaptureStdout();
    bool opened = open_call_close(path("absent").c_str(), path("out").c_str(),
                                  copying_call, messages);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(opened);
    EXPECT_EQ(out, "\nno input [ " + path("absent") + " ]\n");
    EXPECT_FALSE(path_exists(path("out")));
}

TEST_F(OpenCallClose, AnOutputThatCannotBeCreatedLeavesTheInputAlone)
{
    put("in", "0 kept");
    make_subdir("out");
    // The output name with a backslash, as the programs form names.
    std::string out_name = dir + "\\out";
    testing::internal::CaptureStdout();
    bool opened = open_call_close(path("in").c_str(), out_name.c_str(),
                                  copying_call, messages);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(opened);
    EXPECT_EQ(out, "\nno output:[ " + out_name + " ]\n");
    EXPECT_EQ(read_file(path("in")), "0 kept");
}
