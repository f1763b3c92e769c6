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

// The open that fails: the file, the first letter of the failing modes, and
// from which of its opens in those modes on (1: every one).
struct failing_open {
    std::string path;
    const char *mode;
    int from_open = 1;
};

// The environment of a run under the shim.
env_changes fault_environment(const failing_open &fault, const std::optional<std::string> &tmp)
{
    return shim_environment({{"TMP", tmp},
                             {"FAIL_OPEN_PATH", fault.path},
                             {"FAIL_OPEN_MODE", std::string(fault.mode)},
                             {"FAIL_OPEN_AFTER", std::to_string(fault.from_open)}},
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
// taken its backup name: the run ends with the name that failed, the
// picture's bytes are whole under the backup name, nothing is under the
// input's name, and the work file stays with the decoded picture in it.
TEST_F(InjectedOpen, PictidyEncodingThatCannotOpenAFileKeepsThePictureInTheBackup)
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
    const std::string raw = pictidy_raw();
    const std::string picture = encode_mag(raw);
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
        const std::string work_file = path(c.under_tmp ? "tmp/A.px" : "A.px");
        // The name in the message, as the program forms it.
        const std::string shown = c.work_file_fails ? prefix + "A.px" : "A.MAG";
        const failing_open fault = c.work_file_fails ? failing_open{work_file, "r"}
                                                     : failing_open{path("A.MAG"), "w"};

        program_run r = run_failing(PICTIDY_PATH, {"A.MAG"}, fault, tmp);
        EXPECT_EQ(r.status, 1);
        long long free_bytes = 0;
        EXPECT_TRUE(output_matches(r.out,
                                   PICTIDY_BANNER + space + "\n" SQ "read file : A.MAG\r" +
                                       "\n" SQ "output MAG file now...\r" +
                                       "\ncannot open [ " + shown + " ]\n",
                                   8, &free_bytes))
            << r.out;
        EXPECT_EQ(read_file(path("A.bak")), picture);
        EXPECT_EQ(read_file(work_file), raw);
        if (c.under_tmp) {
            EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.bak", "tmp"}));
            EXPECT_EQ(list_dir(path("tmp")), std::vector<std::string>{"A.px"});
        } else {
            EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"A.bak", "A.px"}));
        }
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
// that frame's line: the frames before it are encoded, the decoded pictures
// are gone, and the frame work files not yet encoded remain, whole.
TEST_F(InjectedOpenQuoralen, AFrameWorkFileThatCannotBeOpenedForEncodingEndsTheRun)
{
    for (bool under_tmp : {false, true}) {
        SCOPED_TRACE(under_tmp ? "under TMP" : "in the current directory");
        renew();
        put_inputs();
        std::optional<std::string> tmp;
        std::string space = NOT_USE_TEMP, prefix, work_dir = dir;
        if (under_tmp) {
            make_subdir("tmp");
            tmp = path("tmp");
            prefix = *tmp + "\\";
            work_dir = *tmp;
            // 24 bytes for a mask byte, 4 for a frame header, and the room of
            // the two decoded pictures.
            const long long required = 24LL * 32000 * FRAMES + 4 * FRAMES + 1568008;
            space = work_space_lines(prefix, required, 10) + USE_TEMP;
        }

        program_run r = run_failing(QUORALEN_PATH, {"back.mag", "layer.mag", "m.da2"},
                                    {work_dir + "/image1.px", "r"}, tmp);
        EXPECT_EQ(r.status, 1);
        long long free_bytes = 0;
        EXPECT_TRUE(output_matches(r.out,
                                   quoralen_head(space) + all_bar_lines() +
                                       "\n" SQ "output MAG file now...\n" + frame_line(0) +
                                       frame_line(1) + "\ncannot open [ " + prefix +
                                       "image1.px ]\n",
                                   10, &free_bytes))
            << r.out;
        expect_inputs_intact();
        EXPECT_TRUE(read_file(path("image0.mag")) == encode_mag(frame(0)));
        EXPECT_TRUE(read_file(work_dir + "/image1.px") == frame(1));
        EXPECT_TRUE(read_file(work_dir + "/image2.px") == frame(2));
        EXPECT_EQ(read_file(work_dir + "/image3.px"), FRAME_HEADER);
        const std::vector<std::string> frames_left = {"image1.px", "image2.px", "image3.px"};
        if (under_tmp) {
            EXPECT_EQ(list_dir(*tmp), frames_left);
            EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"back.mag", "image0.mag",
                                                               "layer.mag", "m.da2", "tmp"}));
        } else {
            EXPECT_EQ(list_dir(dir),
                      (std::vector<std::string>{"back.mag", "image0.mag", "image1.px",
                                                "image2.px", "image3.px", "layer.mag",
                                                "m.da2"}));
        }
    }
}

// Files that the synthesis cannot open in a whole run, though they were
// there a moment before: the mask data file (opened once to learn that it
// exists, then again for the synthesis), and a decoded picture (written by
// the decoding, then read once for every frame).  The run ends where the
// open fails and leaves what that failure leaves.
TEST_F(InjectedOpenQuoralen, AFileThatTheSynthesisCannotOpenEndsTheRun)
{
    struct synthesis_fault {
        const char *label;
        const char *failing;  // the path relative to the scratch directory
        int from_open;        // the open for reading that fails
        std::string printed;  // after the synthesis line
        std::map<std::string, std::string> work_files;   // left, with their bytes
    };
    const synthesis_fault cases[] = {
        // Nothing is printed: the run ends with its status alone.
        {"the mask data file, for the synthesis", "m.da2", 2, "", {}},
        {"the background, for the second frame",
         "back.px", 2,
         bar_line(1, 10) + "\ncannot open [ back.px ]( create_image1 )\n",
         {{"back.px", back_raw()},
          {"image0.px", frame(0)},
          {"image1.px", FRAME_HEADER},
          {"layer.px", layer_raw()}}},
        {"the layer, for the first frame",
         "layer.px", 1,
         "\ncannot open [ layer.px ]( create_image2 )\n",
         {{"back.px", back_raw()}, {"image0.px", FRAME_HEADER}, {"layer.px", layer_raw()}}},
    };
    for (const synthesis_fault &c : cases) {
        SCOPED_TRACE(c.label);
        renew();
        put_inputs();
        const failing_open fault = {path(c.failing), "r", c.from_open};

        program_run r = run_failing(QUORALEN_PATH, {"back.mag", "layer.mag", "m.da2"}, fault);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, quoralen_head(NOT_USE_TEMP) + c.printed);
        expect_inputs_intact();
        std::vector<std::string> left = {"back.mag", "layer.mag", "m.da2"};
        for (const auto &[name, bytes] : c.work_files) {
            left.push_back(name);
            EXPECT_TRUE(read_file(path(name)) == bytes) << name;
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(list_dir(dir), left);
    }
}

}  // namespace
