// SPDX-License-Identifier: MIT
// run_checks.h - what the tests of the picture programs share: a scratch
// directory for the runs, the console texts common to both programs, and
// the comparison of a whole console output in which the free-space figure of
// the work-space check (the host's, which changes as the disk fills) stands
// as a marker.
#ifndef RUN_CHECKS_H
#define RUN_CHECKS_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

// The full-width square that begins every stage line, in Shift-JIS.
#define SQ "\x81\xA1"

inline const std::string NOT_USE_TEMP = SQ "not use temporary drive.\n";
inline const std::string USE_TEMP = SQ "use temporary drive.\n";
inline const std::string COMPLETED = "\n\n" SQ "completed.\n";

// `text` with the six random characters of every work directory name
// ("quoralen-" or "pictidy-" and six letters or digits) shown as XXXXXX,
// so that a message naming a work file can be compared whole.
inline std::string with_work_directories_masked(std::string text)
{
    for (const char *stem : {"quoralen-", "pictidy-"}) {
        const size_t stem_length = std::strlen(stem);
        for (size_t at = text.find(stem); at != std::string::npos;
             at = text.find(stem, at + 1)) {
            const size_t start = at + stem_length;
            size_t end = start;
            while (end < text.size() && end - start < 6 &&
                   std::isalnum(static_cast<unsigned char>(text[end])))
                ++end;
            if (end - start == 6)
                text.replace(start, 6, "XXXXXX");
        }
    }
    return text;
}

// Stands in an expected output for the free-space figure.
inline const std::string FREE_FIGURE = "<free>";

// The two lines of a work-space check: the free space (FREE_FIGURE unless
// given) and the required space, in `width` columns each.
inline std::string work_space_lines(const std::string &prefix, long long required,
                                    int width, const char *free_text = nullptr)
{
    char line[256];
    std::string text = SQ "temporary drive   : ";
    if (free_text == nullptr) {
        text += FREE_FIGURE;
    } else {
        std::snprintf(line, sizeof line, "%*s", width, free_text);
        text += line;
    }
    text += " bytes [" + prefix + "]\n";
    std::snprintf(line, sizeof line, SQ "request free area : %*lld bytes\n", width, required);
    return text + line;
}

// `actual` equals `expected` where `expected` holds FREE_FIGURE at most once
// in place of a decimal number right-aligned in `width` columns (or wider,
// without spaces, when it has more digits); the number found goes to
// `*free_bytes`.
inline ::testing::AssertionResult output_matches(const std::string &actual,
                                                 const std::string &expected,
                                                 int width, long long *free_bytes)
{
    size_t at = expected.find(FREE_FIGURE);
    if (at == std::string::npos) {
        if (actual == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "output differs";
    }
    if (actual.compare(0, at, expected, 0, at) != 0)
        return ::testing::AssertionFailure() << "output differs before the free space";
    size_t digits = actual.find_first_not_of(' ', at);
    size_t end = digits;
    while (end < actual.size() && std::isdigit(static_cast<unsigned char>(actual[end])))
        ++end;
    if (digits == std::string::npos || end == digits ||
        (end - at != static_cast<size_t>(width) && digits != at) ||
        end - at < static_cast<size_t>(width))
        return ::testing::AssertionFailure() << "no free-space figure at " << at;
    if (actual.compare(end, std::string::npos, expected, at + FREE_FIGURE.size(),
                       std::string::npos) != 0)
        return ::testing::AssertionFailure() << "output differs after the free space";
    *free_bytes = std::stoll(actual.substr(digits, end - digits));
    return ::testing::AssertionSuccess();
}

// A scratch directory `dir` for the runs of `program`.  While a test runs,
// the current directory is a second scratch directory of its own: the MAG
// encoder that makes the fixtures puts its work files in the current
// directory.
class ProgramRunTest : public ::testing::Test {
protected:
    explicit ProgramRunTest(const char *program = "") : program_(program) {}

    // A run in `dir`, TMP unset unless `env` says otherwise.
    program_run run(const std::vector<std::string> &args,
                    const env_changes &env = {{"TMP", std::nullopt}}) const
    {
        return run_program(program_, args, dir, env);
    }

    void SetUp() override
    {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        old_cwd_ = buffer;
        dir = make_scratch_dir("run");
        fixture_dir_ = make_scratch_dir("fixtures");
        ASSERT_EQ(chdir(fixture_dir_.c_str()), 0);
    }
    void TearDown() override
    {
        if (!old_cwd_.empty()) {
            EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
        }
        remove_tree(dir);
        remove_tree(fixture_dir_);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }
    void put(const std::string &name, const std::string &bytes) const
    {
        write_file(path(name), bytes);
    }
    void make_subdir(const std::string &name) const
    {
        ASSERT_EQ(mkdir(path(name).c_str(), 0755), 0) << name;
    }

    std::string dir;

private:
    const char *program_;
    std::string old_cwd_, fixture_dir_;
};

#endif
