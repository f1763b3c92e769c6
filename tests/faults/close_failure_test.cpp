// The programs' open-call-close step on an output whose last bytes fail to
// reach the disk when the stream is closed: a call that succeeded must not
// pass for a success then.
#include <fcntl.h>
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

// What `step` prints on standard output.
template <typename Step>
std::string printed_by(Step step)
{
    std::fflush(stdout);
    FILE *capture = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(capture), 1);
    step();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text = read_file("/proc/self/fd/" + std::to_string(fileno(capture)));
    std::fclose(capture);
    return text;
}

TEST(OpenCallClose, AnOutputThatFailsWhenClosedIsAWriteError)
{
    std::string dir = make_scratch_dir("close-failure");
    write_file(dir + "/in", "input");
    ASSERT_EQ(symlink("/dev/full", (dir + "/full").c_str()), 0);
    const open_messages messages = {"\ncannot open [ %s ]\n", "\ncannot open [ %s ]\n"};

    struct close_case {
        result_code call_result;
        const char *output;
        std::string printed;
    };
    const close_case cases[] = {
        {RES_SUCCESS, "out", ""},
        {RES_SUCCESS, "full", "file error [ write error ]"},
        {RES_DATA_ERROR, "out", "file error [ data error ]"},
        // The call's own failure is the one reported.
        {RES_DATA_ERROR, "full", "file error [ data error ]"},
    };
    for (const close_case &c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + std::to_string(c.call_result));
        answer = c.call_result;
        bool opened = false;
        std::string printed = printed_by([&] {
            opened = open_call_close((dir + "/in").c_str(), (dir + "/" + c.output).c_str(),
                                     write_a_little, messages);
        });
        EXPECT_TRUE(opened);
        EXPECT_EQ(printed, c.printed);
    }
    EXPECT_EQ(read_file(dir + "/out"), "MAKI02  ");
    EXPECT_EQ(read_file(dir + "/in"), "input");
    remove_tree(dir);
}

}  // namespace
