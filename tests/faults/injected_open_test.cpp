// SPDX-License-Identifier: MIT
// Whole runs of pictidy and quoralen in which one file cannot be opened at
// the moment the run needs it, although it exists: a file without permission
// for an ordinary user.  The tests run as root, whom permissions do not stop,
// so the failure is injected: the open failure shim (LD_PRELOAD) makes fopen
// fail with EACCES for one name, in one kind of mode, from its Nth open on.
//
// Each run is checked whole: the console output byte for byte (Shift-JIS),
// the exit status, and every file left on disk with its bytes; the input's
// content is never lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fault_shim.h"
#include "frame_model.h"
#include "picture_fixtures.h"
#include "program_texts.h"
#include "run_checks.h"
#include "test_support.h"

namespace {

// The open that fails: the file (by its path, or by its last component in
// whatever directory), the first letter of the failing modes, and from which
// of its opens in those modes on (1: every one).
struct failing_open {
    std::string path;
    const char *mode;
    int from_open = 1;
    bool by_name = false;
    int to_open = 0;   // the last open that fails; 0: every one from from_open
};

// The environment of a run under the shim.
env_changes fault_environment(const failing_open &fault, const std::optional<std::string> &tmp)
{
    // One worker: the Nth open of a file is then the same open in every run
    // (with several, frames open their files in the order they are begun).
    return shim_environment({{"TMP", tmp},
                             {"QUORALEN_JOBS", std::string("1")},
                             {fault.by_name ? "FAIL_OPEN_NAME" : "FAIL_OPEN_PATH", fault.path},
                             {"FAIL_OPEN_MODE", std::string(fault.mode)},
                             {"FAIL_OPEN_AFTER", std::to_string(fault.from_open)},
                             {"FAIL_OPEN_LAST", fault.to_open > 0
                                                    ? std::optional<std::string>(
                                                          std::to_string(fault.to_open))
                                                    : std::nullopt}},
                            OPEN_FAILURE_SHIM_PATH);
}

class InjectedOpen : public ProgramRunTest {
protected:
    // `program` with `args` in the scratch directory while `fault` holds;
    // TMP unset unless given.
    program_run run_failing(const char *program, const std::vector<std::string> &args,
                            const failing_open &fault,
                            const std::optional<std::string> &tmp = std::nullopt) const
    {
        program_run r = run_program(program, args, dir, fault_environment(fault, tmp));
        // Nothing on standard error: the shim was loaded and no sanitizer
        // complained.
        EXPECT_EQ(r.err, "");
        return r;
    }
    // A scratch directory of its own for the next case of a table.
    void renew()
    {
        remove_tree(dir);
        dir = make_scratch_dir("run");
    }
};

// ---------------------------------------------------------------------------
// pictidy

const rgb EIGHT_COLOURS[] = {
    {0x00, 0x00, 0x00}, {0xF0, 0xF0, 0xF0}, {0xF0, 0x00, 0x00}, {0x00, 0xF0, 0x00},
    {0x00, 0x00, 0xF0}, {0xF0, 0xF0, 0x00}, {0x00, 0xF0, 0xF0}, {0xF0, 0x00, 0xF0},
};

std::string pictidy_raw()
{
    return make_raw_indexed(48, 20, EIGHT_COLOURS,
                            [](int x, int y) { return (x / 6 + y / 5 + x * y) % 8; });
}

// pictidy's encoding cannot open one of its two files after the input has
// taken its backup name: the run ends with the name that failed, and the
// picture gets its name back with its bytes; no backup and no work file are
// left.
TEST_F(InjectedOpen, PictidyEncodingThatCannotOpenAFileGivesThePictureBack)
{
    struct encode_fault {
        const char *label;
        bool work_file_fails;   // the work file cannot be reopened, else the output
                                // file cannot be created
        bool under_tmp;         // TMP names the directory "tmp" (with room)
    };
    const encode_fault cases[] = {
        {"the output file cannot be created", false, false},
        {"the work file cannot be reopened", true, false},
        {"the work file under TMP cannot be reopened", true, true},
    };
    const std::string picture = encode_mag(pictidy_raw());
    for (const encode_fault &c : cases) {
        SCOPED_TRACE(c.label);
        renew();
        put("A.MAG", picture);
        std::optional<std::string> tmp;
        std::string space = NOT_USE_TEMP, prefix;
        if (c.under_tmp) {
            make_subdir("tmp");
            tmp = path("tmp");
            prefix = *tmp + "\\";
            space = work_space_lines(prefix, 768004, 8) + USE_TEMP;
        }
        // The name in the message, as the program forms it.
        const std::string shown =
            c.work_file_fails ? prefix + "pictidy-XXXXXX\\A.px" : "A.MAG";
        // The new picture is written under a temporary name beside it.
        const failing_open fault = c.work_file_fails ? failing_open{"A.px", "r", 1, true}
                                                     : failing_open{".A.MAG.*", "w", 1, true};

        program_run r = run_failing(PICTIDY_PATH, {"A.MAG"}, fault, tmp);
        EXPECT_EQ(r.status, 1);
        long long free_bytes = 0;
        EXPECT_TRUE(output_matches(with_work_directories_masked(r.out),
                                   PICTIDY_BANNER + space + "\n" SQ "read file : A.MAG\r" +
                                       "\n" SQ "output MAG file now...\r" +
                                       "\ncannot open [ " + shown + " ]\n",
                                   8, &free_bytes))
            << r.out;
        EXPECT_EQ(read_file(path("A.MAG")), picture);
        EXPECT_EQ(list_dir(dir), c.under_tmp ? (std::vector<std::string>{"A.MAG", "tmp"})
                                             : std::vector<std::string>{"A.MAG"});
        if (c.under_tmp) {
            EXPECT_TRUE(list_dir(*tmp).empty());
        }
    }
}

// A work directory that cannot be made ends the run before anything is
// decoded, with the name that was tried.
TEST_F(InjectedOpen, AWorkDirectoryThatCannotBeMadeEndsTheRun)
{
    const std::string picture = encode_mag(pictidy_raw());
    put("A.MAG", picture);
    put("m.da2", std::string(32000, '\x0F'));
    const env_changes env = shim_environment({{"FAIL_MKDTEMP", "1"}}, OPEN_FAILURE_SHIM_PATH);
    program_run r = run_program(PICTIDY_PATH, {"A.MAG"}, dir, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, PICTIDY_BANNER + NOT_USE_TEMP + "\n" SQ "read file : A.MAG\r" +
                         "\ncannot open [ pictidy-XXXXXX ]\n");
    r = run_program(QUORALEN_PATH, {"A.MAG", "A.MAG", "m.da2"}, dir, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, QUORALEN_BANNER + "\n" SQ "data filename     : m.da2\n" + NOT_USE_TEMP +
                         "\ncannot open temporary file:[ quoralen-XXXXXX ]\n");
    EXPECT_EQ(read_file(path("A.MAG")), picture);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.MAG", "m.da2"}));
}

// A work file that cannot be removed when the run ends (another process
// holding the work directory, a file system gone read-only): the work
// directory cannot go, so the run that went well up to there has failed:
// "file error [ write error ]" in place of the completion line, status 1.
// The outputs are whole all the same.
TEST_F(InjectedOpen, AWorkDirectoryThatCannotBeRemovedFailsTheRun)
{
    const std::string picture = encode_mag(pictidy_raw());
    const std::string mask = std::string(32000, '\x0F') + std::string(32000, '\xF0');
    const struct {
        const char *label;
        const char *program;
        std::vector<std::string> args;
        const char *kept;   // the work file that cannot be removed
        const char *stem;
    } cases[] = {
        {"pictidy", PICTIDY_PATH, {"A.MAG"}, "A.px", "pictidy-"},
        {"quoralen", QUORALEN_PATH, {"A.MAG", "B.MAG", "m.da2"}, "A.px", "quoralen-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        renew();
        const std::string reference = make_scratch_dir("reference");
        for (const std::string &at : {reference, dir}) {
            write_file(at + "/A.MAG", picture);
            write_file(at + "/B.MAG", picture);
            write_file(at + "/m.da2", mask);
        }
        const program_run plain = run_program(c.program, c.args, reference, {{"TMP", std::nullopt}});
        ASSERT_EQ(plain.status, 0);
        ASSERT_GT(plain.out.size(), COMPLETED.size());
        const program_run r = run_program(
            c.program, c.args, dir,
            shim_environment({{"FAIL_UNLINK_NAME", std::string(c.kept)}}, OPEN_FAILURE_SHIM_PATH));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, plain.out.substr(0, plain.out.size() - COMPLETED.size()) +
                             "file error [ write error ]\n");
        std::vector<std::string> work;
        for (const std::string &name : list_dir(dir)) {
            if (name.rfind(c.stem, 0) == 0)
                work.push_back(name);
            else
                EXPECT_TRUE(read_file(path(name)) == read_file(reference + "/" + name)) << name;
        }
        ASSERT_EQ(work.size(), 1u);
        EXPECT_EQ(list_dir(path(work[0])), std::vector<std::string>{c.kept});
        EXPECT_EQ(list_dir(dir).size(), list_dir(reference).size() + 1);
        remove_tree(reference);
    }
}

// ---------------------------------------------------------------------------
// quoralen

const rgb BACK_COLOURS[] = {
    {0x00, 0x00, 0x00}, {0xF0, 0x00, 0x00}, {0x00, 0xF0, 0x00}, {0x00, 0x00, 0xF0}};
const rgb LAYER_COLOURS[] = {
    {0xF0, 0xF0, 0x00}, {0x00, 0xF0, 0xF0}, {0xF0, 0x00, 0xF0}, {0x70, 0x70, 0x70}};

// 640 x 16 pictures: the frames show them in their first 16 rows.
std::string back_raw()
{
    return make_raw_indexed(640, 16, BACK_COLOURS, [](int x, int y) { return (x / 80 + y) % 4; });
}
std::string layer_raw()
{
    return make_raw_indexed(640, 16, LAYER_COLOURS, [](int x, int y) { return (x / 32 + y / 4) % 4; });
}

// Three frames of mask data, each with a pattern of its own.
std::string mask_frame(int k)
{
    std::string bytes(32000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 13 + static_cast<size_t>(k) * 97) ^ (i >> 3));
    return bytes;
}
const int FRAMES = 3;

std::string quoralen_head(const std::string &space)
{
    return QUORALEN_BANNER + "\n" SQ "data filename     : m.da2\n" + space +
           "\n" SQ "read filename     : back.mag\r" + "\n" SQ "read filename     : layer.mag\r" +
           "\n" SQ "synthesize graphic data now...\n";
}

std::string all_bar_lines()
{
    std::string text;
    for (int f = 1; f <= FRAMES; ++f)
        text += bar_line(f, 10);
    return text + bar_line(FRAMES + 1, 0) + BAR_CLOSING;
}

std::string frame_line(int index)
{
    return "\nfile No." + std::to_string(index + 1) + "           : IMAGE" +
           std::to_string(index) + ".MAG <\b";
}

class InjectedOpenQuoralen : public InjectedOpen {
protected:
    void put_inputs()
    {
        put("back.mag", encode_mag(back_raw()));
        put("layer.mag", encode_mag(layer_raw()));
        mask.clear();
        for (int k = 0; k < FRAMES; ++k)
            mask += mask_frame(k);
        put("m.da2", mask);
    }
    void expect_inputs_intact() const
    {
        EXPECT_EQ(read_file(path("back.mag")), encode_mag(back_raw()));
        EXPECT_EQ(read_file(path("layer.mag")), encode_mag(layer_raw()));
        EXPECT_EQ(read_file(path("m.da2")), mask);
    }
    // The raw frame k of this run.
    static std::string frame(int k)
    {
        return composite(mask_frame(k), back_raw().substr(4), layer_raw().substr(4));
    }
    std::string mask;
};

// A frame work file that cannot be opened for its encoding ends the run in
// that frame's line: the frames before it are encoded, and no work file is
// left.
TEST_F(InjectedOpenQuoralen, AFrameWorkFileThatCannotBeOpenedForEncodingEndsTheRun)
{
    for (bool under_tmp : {false, true}) {
        SCOPED_TRACE(under_tmp ? "under TMP" : "in the current directory");
        renew();
        put_inputs();
        std::optional<std::string> tmp;
        std::string space = NOT_USE_TEMP, prefix;
        if (under_tmp) {
            make_subdir("tmp");
            tmp = path("tmp");
            prefix = *tmp + "\\";
            // 24 bytes for a mask byte, 4 for a frame header, and the room of
            // the two decoded pictures.
            const long long required = 24LL * 32000 * FRAMES + 4 * FRAMES + 1568008;
            space = work_space_lines(prefix, required, 10) + USE_TEMP;
        }

        program_run r = run_failing(QUORALEN_PATH, {"back.mag", "layer.mag", "m.da2"},
                                    {"image1.px", "r", 1, true}, tmp);
        EXPECT_EQ(r.status, 1);
        long long free_bytes = 0;
        EXPECT_TRUE(output_matches(with_work_directories_masked(r.out),
                                   quoralen_head(space) + all_bar_lines() +
                                       "\n" SQ "output MAG file now...\n" + frame_line(0) +
                                       frame_line(1) + "\ncannot open [ " + prefix +
                                       "quoralen-XXXXXX\\image1.px ]\n",
                                   10, &free_bytes))
            << r.out;
        expect_inputs_intact();
        EXPECT_TRUE(read_file(path("image0.mag")) == encode_mag(frame(0)));
        if (under_tmp) {
            EXPECT_TRUE(list_dir(*tmp).empty());
            EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"back.mag", "image0.mag",
                                                               "layer.mag", "m.da2", "tmp"}));
        } else {
            EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"back.mag", "image0.mag",
                                                               "layer.mag", "m.da2"}));
        }
    }
}

// Files that the synthesis cannot open in a whole run, though they were
// there a moment before: the mask data file (opened once to learn that it
// exists, then again for the synthesis), and a decoded picture (written by
// the decoding; the synthesis reads it once, and then, where that fails,
// afresh for every frame).  The run ends where the open fails, and no work
// file is left.
TEST_F(InjectedOpenQuoralen, AFileThatTheSynthesisCannotOpenEndsTheRun)
{
    struct synthesis_fault {
        failing_open fault;
        std::string printed;  // after the synthesis line
    };
    const synthesis_fault cases[] = {
        // Nothing is printed: the run ends with its status alone.
        {{"m.da2", "r", 2}, ""},
        {{"back.px", "r", 1, true},
         "\ncannot open [ quoralen-XXXXXX\\back.px ]( create_image1 )\n"},
        {{"layer.px", "r", 1, true},
         "\ncannot open [ quoralen-XXXXXX\\layer.px ]( create_image2 )\n"},
    };
    for (const synthesis_fault &c : cases) {
        SCOPED_TRACE(c.fault.path);
        renew();
        put_inputs();
        failing_open fault = c.fault;
        if (!fault.by_name)
            fault.path = path(fault.path);

        program_run r = run_failing(QUORALEN_PATH, {"back.mag", "layer.mag", "m.da2"}, fault);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(with_work_directories_masked(r.out), quoralen_head(NOT_USE_TEMP) + c.printed);
        expect_inputs_intact();
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"back.mag", "layer.mag", "m.da2"}));
    }
}

// The synthesis reads each decoded picture once and holds its pixels for
// every frame; where that read fails, every frame reads the picture afresh,
// and the run is the same: the same console text and the same pictures.
TEST_F(InjectedOpenQuoralen, ADecodedPictureReadForEveryFrameGivesTheSameRun)
{
    renew();
    put_inputs();
    const program_run held = run_failing(QUORALEN_PATH, {"back.mag", "layer.mag", "m.da2"},
                                         {"no-such-file", "r", 1, true});
    ASSERT_EQ(held.status, 0) << held.out;
    std::vector<std::string> pictures;
    for (int k = 0; k < FRAMES; ++k) {
        pictures.push_back(read_file(path("image" + std::to_string(k) + ".mag")));
        EXPECT_TRUE(pictures[k] == encode_mag(frame(k))) << "frame " << k;
    }
    for (const char *name : {"back.px", "layer.px"}) {
        SCOPED_TRACE(name);
        renew();
        put_inputs();
        // The first read of the decoded picture fails; the frames' own
        // reads succeed.
        program_run r = run_failing(QUORALEN_PATH, {"back.mag", "layer.mag", "m.da2"},
                                    {name, "r", 1, true, 1});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(with_work_directories_masked(r.out), with_work_directories_masked(held.out));
        for (int k = 0; k < FRAMES; ++k)
            EXPECT_TRUE(read_file(path("image" + std::to_string(k) + ".mag")) == pictures[k])
                << "frame " << k;
        expect_inputs_intact();
    }
}

}  // namespace
