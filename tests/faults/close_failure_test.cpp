// SPDX-License-Identifier: MIT
// The programs' open-call-close step on an output whose last bytes fail to
// reach the disk when the stream is closed: a call that succeeded must not
// pass for a success then.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "program_steps.h"
#include "test_support.h"

namespace {

// A library call that writes a few bytes, which stay in the stream's buffer
// until it is closed, and answers with `answer`.
result_code answer = RES_SUCCESS;

result_code write_a_little(FILE *, FILE *out, int16_t *, int16_t *, int16_t *)
{
    std::fputs("MAKI02  ", out);
    return answer;
}

// What `step` prints on standard output, through a pipe (a file-size limit
// does not hold for pipes).
template <typename Step>
std::string printed_by(Step step)
{
    std::fflush(stdout);
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    int saved = dup(1);
    dup2(ends[1], 1);
    close(ends[1]);
    step();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(ends[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    return text;
}

// Runs `step` with files limited to `bytes` (SIGXFSZ ignored, as the host
// layer has it: the write fails like a write to a full disk).
template <typename Step>
void with_file_size_limit(rlim_t bytes, Step step)
{
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    limit.rlim_cur = bytes;
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    step();
    setrlimit(RLIMIT_FSIZE, &old_limit);
}

TEST(OpenCallClose, AnOutputThatFailsWhenClosedIsAWriteError)
{
    std::string dir = make_scratch_dir("close-failure");
    write_file(dir + "/in", "input");
    const open_messages messages = {"\ncannot open [ %s ]\n", "\ncannot open [ %s ]\n"};

    struct close_case {
        result_code call_result;
        output_kind kind;
        bool full;
        std::string printed;
        bool picture_left;
    };
    const close_case cases[] = {
        {RES_SUCCESS, OUTPUT_WORK_FILE, false, "", true},
        {RES_SUCCESS, OUTPUT_WORK_FILE, true, "file error [ write error ]", true},
        {RES_SUCCESS, OUTPUT_PICTURE, false, "", true},
        // Nothing but a whole picture ever takes its name.
        {RES_SUCCESS, OUTPUT_PICTURE, true, "file error [ write error ]", false},
        // The call's own failure is the one reported.
        {RES_DATA_ERROR, OUTPUT_WORK_FILE, true, "file error [ data error ]", true},
        {RES_DATA_ERROR, OUTPUT_PICTURE, true, "file error [ data error ]", false},
    };
    for (const close_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.full) + " " +
                     std::to_string(c.call_result));
        std::remove((dir + "/out").c_str());
        answer = c.call_result;
        bool opened = false;
        result_code result = -1;
        const std::string out = dir + "/out";
        std::string printed;
        with_file_size_limit(c.full ? 4 : RLIM_INFINITY, [&] {
            printed = printed_by([&] {
                opened = open_call_close((dir + "/in").c_str(),
                                         {out.c_str(), c.kind, true, nullptr}, write_a_little,
                                         messages, &result);
            });
        });
        EXPECT_TRUE(opened);
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(path_exists(out), c.picture_left);
        if (!c.full) {
            EXPECT_EQ(read_file(out), "MAKI02  ");
        }
        // No temporary file is left beside it.
        EXPECT_EQ(list_dir(dir).size(), c.picture_left ? 2u : 1u);
    }
    EXPECT_EQ(read_file(dir + "/in"), "input");
    remove_tree(dir);
}

}  // namespace
