// SPDX-License-Identifier: MIT
// Ctrl-C in the middle of a run, as a user at the console presses it: each
// program runs on a console of its own (console_session), which sends the
// event once the run's work shows in the file system, and again until the
// program has ended.  Afterwards the program has ended as Ctrl-C ends a
// program (status 0xC000013A), its work directory and its temporary outputs
// are gone, every picture it wrote is whole, and its inputs are as they
// were; pictidy's picture is back under its own name, without a backup.
//
// The moment is a name that appears: the event comes a little after it, and
// may come only once the moment has passed (pictidy re-encodes a picture
// in milliseconds).  A run that the event reached too late is checked as
// the run it then was and made again, a number of times at most.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console_screen.h"
#include "long_runs.h"
#include "picture_fixtures.h"
#include "program_texts.h"
#include "run_checks.h"
#include "test_support.h"

namespace {

const int INTERRUPTED = static_cast<int>(0xC000013A);   // STATUS_CONTROL_C_EXIT
const int ATTEMPTS = 20;

class WindowsInterrupts : public ::testing::Test {
protected:
    void SetUp() override { dir = make_scratch_dir("interrupt"); }
    void TearDown() override { remove_tree(dir); }
    std::string at(const std::string &name) const { return dir + "\\" + name; }

    // Runs `program` in `dir`, emptied and filled by `prepare`, on a console of
    // its own, interrupted once `name` (a pattern of console_session's)
    // exists; again while `in_time` finds that the event came too late,
    // ATTEMPTS times at most.  The last run.
    program_run run_interrupted(const std::string &name, const char *program,
                                const std::vector<std::string> &args, const env_changes &env,
                                const std::function<void()> &prepare,
                                const std::function<bool(const program_run &)> &in_time)
    {
        std::vector<std::string> session_args = {"--interrupt-at", name, "932", program};
        session_args.insert(session_args.end(), args.begin(), args.end());
        program_run r;
        for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
            remove_tree(dir);
            EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
            prepare();
            r = run_program(CONSOLE_SESSION_PATH, session_args, dir, env);
            if (in_time(r))
                break;
        }
        return r;
    }

    std::string dir;
};

// A 200-frame run interrupted while it decodes and builds its frames, while
// a frame work file is being written, and while it encodes, on one thread
// and on eight, with its work directory in the current directory and under
// TMP.  Nothing is left but the inputs and whole pictures.
TEST_F(WindowsInterrupts, AnInterruptedQuoralenRunLeavesOnlyWholePictures)
{
    const int FRAMES = 200;
    const std::string back = encode_mag(banded_picture_raw(640, 16, 1));
    const std::string layer = encode_mag(banded_picture_raw(640, 16, 6));
    const std::string mask = patterned_mask_data(FRAMES);
    const struct {
        const char *label;
        const char *name;   // the run is interrupted once this exists
        bool under_tmp;     // the work directory under TMP
        const char *jobs;
    } moments[] = {
        {"the work directory made", "quoralen-*", false, "1"},
        {"a frame work file begun", "quoralen-*\\image40.px", false, "8"},
        {"the first picture named, one thread", "image0.mag", false, "1"},
        {"the first picture named, eight threads", "image0.mag", false, "8"},
        {"the work directory under TMP", "tmp\\quoralen-*", true, "8"},
    };
    for (const auto &m : moments) {
        SCOPED_TRACE(m.label);
        env_changes env = {{"TMP", std::nullopt}, {"TEMP", std::nullopt},
                           {"QUORALEN_JOBS", std::string(m.jobs)}};
        std::vector<std::string> inputs = {"back.mag", "layer.mag", "m.da2"};
        if (m.under_tmp) {
            env["TMP"] = at("tmp");
            inputs.push_back("tmp");
        }
        const auto prepare = [&] {
            write_file(at("back.mag"), back);
            write_file(at("layer.mag"), layer);
            write_file(at("m.da2"), mask);
            if (m.under_tmp) {
                EXPECT_EQ(mkdir(at("tmp").c_str(), 0755), 0);
            }
        };
        // What a run leaves, interrupted or not: the inputs as they were, an
        // empty TMP and whole pictures; how many.
        const auto pictures_left = [&] {
            EXPECT_EQ(read_file(at("back.mag")), back);
            EXPECT_EQ(read_file(at("layer.mag")), layer);
            EXPECT_TRUE(read_file(at("m.da2")) == mask);
            if (m.under_tmp) {
                EXPECT_EQ(list_dir(at("tmp")), std::vector<std::string>{});
            }
            std::vector<std::string> others;
            const int pictures = whole_pictures_left(dir, inputs, mask, back, layer, &others);
            EXPECT_EQ(others, std::vector<std::string>{});
            return pictures;
        };
        int pictures = 0;
        const program_run r = run_interrupted(
            m.name, QUORALEN_PATH, {"back.mag", "layer.mag", "m.da2"}, env, prepare,
            [&](const program_run &run) {
                pictures = pictures_left();
                // A run that the event did not reach has ended as a whole run.
                if (run.status != INTERRUPTED) {
                    EXPECT_EQ(run.status, 0) << run.err << run.out;
                    EXPECT_EQ(pictures, FRAMES);
                }
                return run.status == INTERRUPTED;
            });
        EXPECT_EQ(r.status, INTERRUPTED) << r.err << r.out;
        EXPECT_EQ(r.err, "");
        // The run's text stops where it was, without a failure.
        EXPECT_EQ(r.out.find("cannot"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
        // The first picture, named when the run was interrupted, stays.
        if (std::string(m.name) == "image0.mag") {
            EXPECT_GE(pictures, 1);
        }
    }
}

// pictidy interrupted while it decodes, and once it has moved the picture
// to its backup name: the picture is back under its own name, as it was,
// and nothing else is left.  A run that the event reached only after the
// new picture had taken the name has the new picture and the backup.
TEST_F(WindowsInterrupts, AnInterruptedPictidyGivesThePictureBack)
{
    // An 8-colour picture of nearly as many pixels as the writer takes, whose
    // re-encoding (a 16-colour picture) is another file.
    std::string picture = encode_mag(make_raw_indexed(640, 800, BAND_COLOURS, [](int x, int y) {
        return static_cast<int>((static_cast<unsigned>(x * 7 + y * 13) * 2654435761u) >> 29);
    }));
    picture[picture.find('\0', 8) + 3] |= 0x02;
    const std::string reencoded = encode_mag(decode_mag(picture));
    ASSERT_NE(picture, reencoded);
    const std::string reading = PICTIDY_BANNER + NOT_USE_TEMP + "\n" SQ "read file : PIC.MAG\r";
    const std::string encoding = reading + "\n" SQ "output MAG file now...\r";
    const struct {
        const char *name;   // the run is interrupted once this exists
        std::vector<std::string> screens;   // what it may have printed by then
    } moments[] = {
        {"pictidy-*", {reading, encoding}},
        {"PIC.bak", {encoding}},
    };
    for (const auto &m : moments) {
        SCOPED_TRACE(m.name);
        const program_run r = run_interrupted(
            m.name, PICTIDY_PATH, {"PIC.MAG"}, {{"TMP", std::nullopt}, {"TEMP", std::nullopt}},
            [&] { write_file(at("PIC.MAG"), picture); },
            [&](const program_run &run) {
                if (list_dir(dir) == std::vector<std::string>{"PIC.MAG"})
                    return true;
                // Too late: the new picture has its name, the old one is the
                // backup, interrupted (status 0xC000013A) or not.
                EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"PIC.MAG", "PIC.bak"}));
                EXPECT_TRUE(read_file(at("PIC.MAG")) == reencoded);
                EXPECT_TRUE(read_file(at("PIC.bak")) == picture);
                EXPECT_TRUE(run.status == 0 || run.status == INTERRUPTED) << run.status;
                return false;
            });
        EXPECT_EQ(r.status, INTERRUPTED) << r.err << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"PIC.MAG"});
        EXPECT_TRUE(read_file(at("PIC.MAG")) == picture);
        std::vector<std::string> screens;
        for (const std::string &text : m.screens)
            screens.push_back(expected_screen(text, false, screen_width(r.out)));
        EXPECT_NE(std::find(screens.begin(), screens.end(), r.out), screens.end()) << r.out;
    }
}

} // namespace
