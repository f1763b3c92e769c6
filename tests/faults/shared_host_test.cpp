// The programs on a shared, multi-user host, tested the way the faults
// happen: another user plants links and pipes under the names of work files
// and outputs in a directory that everyone may write to (mode 1777); two
// runs share one TMP; a run is interrupted at a moment chosen by a count of
// opens (the open failure shim raises the signal); many re-encodings of one
// picture run at once.
//
// The user who runs the programs is a second user made with setpriv (the
// tests run as root); the other user's files are made by root and given to
// a third user id.  Where that cannot be done the tests skip with a reason.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fault_shim.h"
#include "frame_model.h"
#include "long_runs.h"
#include "picture_fixtures.h"
#include "program_texts.h"
#include "run_checks.h"
#include "test_support.h"

namespace {

const uid_t USER = 64001;      // the user who runs the programs
const uid_t OTHER = 64002;     // another user of the host

// The user's runs end after a minute at the latest (a run that waits on a
// planted pipe would wait for ever).
other_user the_user(std::vector<std::string> limits = {})
{
    return other_user{USER, std::move(limits), 60};
}

bool can_act_as_other_users()
{
    return can_run_as(the_user());
}

class SharedHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = make_scratch_dir("shared");
        ASSERT_EQ(chmod(base.c_str(), 0755), 0);
        fixtures_ = make_scratch_dir("shared-fixtures");
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        old_cwd_ = buffer;
        // The encoder that makes the fixtures writes its work files here.
        ASSERT_EQ(chdir(fixtures_.c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
        remove_tree(base);
        remove_tree(fixtures_);
    }

    // A new directory under the base, owned by `owner`, with `mode`.
    std::string make_dir(const std::string &name, uid_t owner, mode_t mode) const
    {
        const std::string path = base + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
    // A file `path` with `bytes`, owned by `owner`.
    static void put_as(const std::string &path, const std::string &bytes, uid_t owner)
    {
        write_file(path, bytes);
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    }
    // A symbolic link `path` to `target`, owned by `owner`.
    static void link_as(const std::string &path, const std::string &target, uid_t owner)
    {
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
        EXPECT_EQ(lchown(path.c_str(), owner, owner), 0);
    }
    static void fifo_as(const std::string &path, uid_t owner)
    {
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
    }

    // `program` run by USER in `cwd`.
    static program_run run_as_user(const char *program, const std::vector<std::string> &args,
                                   const std::string &cwd, const env_changes &env)
    {
        return run_program_as(the_user(), program, args, cwd, env);
    }

    // A fresh base with the user's home (holding a file of the user's own,
    // `precious`) and a TMP that every user may write to.
    void make_home_and_shared_tmp(std::string *home, std::string *tmp, std::string *precious)
    {
        remove_tree(base);
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        *home = make_dir("home", USER, 0755);
        *tmp = make_dir("tmp", 0, 01777);
        *precious = *home + "/precious";
        put_as(*precious, "the user's own file", USER);
    }

    std::string base;

private:
    std::string fixtures_, old_cwd_;
};

// Directories under `tmp` that mirror the absolute directory `dir`, made by
// the other user; the mirror of `dir` itself.
std::string make_mirror(const std::string &tmp, const std::string &dir)
{
    std::string mirror = tmp;
    for (size_t at = 1; at <= dir.size();) {
        size_t end = dir.find('/', at);
        if (end == std::string::npos)
            end = dir.size();
        mirror += "/" + dir.substr(at, end - at);
        mkdir(mirror.c_str(), 0755);
        EXPECT_EQ(chown(mirror.c_str(), OTHER, OTHER), 0);
        at = end + 1;
    }
    return mirror;
}

// The first component of an absolute name.
std::string first_component(const std::string &dir)
{
    return dir.substr(1, dir.find('/', 1) - 1);
}

bool is_link(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool is_fifo(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// ---------------------------------------------------------------------------
// Where the build lies

// The build may lie where the user cannot go (a checkout in /root, or in a
// directory made by mktemp -d): a program there, and a library preloaded
// into it, still run as the user, alone and under a limit on the user's
// threads, and the preloaded library is loaded into the program itself.
TEST_F(SharedHost, AProgramOnlyRootCanReachRunsAsTheUser)
{
    if (!can_run_as(the_user({"--nproc=4"})))
        GTEST_SKIP() << "needs root, setpriv and prlimit to run as a limited second user";
    const std::string hidden = make_dir("hidden", 0, 0700);
    const std::string program = hidden + "/build/maskup";
    const std::string shim = hidden + "/build/open_failure_shim.so";
    ASSERT_EQ(mkdir((hidden + "/build").c_str(), 0700), 0);
    write_file(program, read_file(MASKUP_PATH));
    write_file(shim, read_file(OPEN_FAILURE_SHIM_PATH));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shim.c_str(), 0755), 0);
    const std::string home = make_dir("home", USER, 0755);

    const std::string converted = MASKUP_BANNER + "\n\x81\xA1" "coverting now...\r" + COMPLETED;
    // A sanitized build checks for leaks on a thread of its own at the end,
    // which the limit may not allow (the user's other runs count too): that
    // check is off under the limit.
    const env_changes no_leak_check = {
        {"ASAN_OPTIONS", sanitizer_options_with("detect_leaks=0")}};
    env_changes preloaded =
        shim_environment({{"FAIL_OPEN_NAME", std::string("OLD.dat")}}, shim.c_str());
    preloaded["ASAN_OPTIONS"] = sanitizer_options_with("verify_asan_link_order=0:detect_leaks=0");
    const struct {
        const char *label;
        std::vector<std::string> limits;
        env_changes env;
        int status;
        std::string out;
    } cases[] = {
        {"alone", {}, {}, 0, converted},
        {"under a limit", {"--nproc=4"}, no_leak_check, 0, converted},
        {"with a preloaded library", {"--nproc=4"}, preloaded, 1,
         MASKUP_BANNER + MASKUP_USAGE + "\nerror : cannot open [ OLD.dat ]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        put_as(home + "/OLD.dat", std::string(64, '\1'), USER);
        const program_run r = run_program_as(the_user(c.limits), program, {"OLD.dat"}, home,
                                             c.env);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        if (c.status == 0) {
            EXPECT_EQ(read_file(home + "/OLD.da2"), std::string(8, '\xFF'));
            ASSERT_EQ(unlink((home + "/OLD.da2").c_str()), 0);
        }
        EXPECT_EQ(list_dir(home), std::vector<std::string>{"OLD.dat"});
    }
}

// ---------------------------------------------------------------------------
// Planted links and pipes under work names

// The other user's traps in the shared TMP, under every name that a work
// file of these runs had in TMP or in a directory mirroring an argument's.
struct trap_kind {
    const char *label;
    bool fifo;
};
const trap_kind TRAPS[] = {{"links", false}, {"pipes", true}};

TEST_F(SharedHost, QuoralenUsesNoFilePlantedInASharedTmp)
{
    if (!can_act_as_other_users())
        GTEST_SKIP() << "needs root and setpriv to run as a second user";
    const std::string back = encode_mag(banded_picture_raw(640, 16, 1));
    const std::string layer = encode_mag(banded_picture_raw(640, 16, 4));
    const std::string mask = patterned_mask_data(3);
    for (const trap_kind &trap : TRAPS) {
        SCOPED_TRACE(trap.label);
        std::string home, tmp, precious;
        ASSERT_NO_FATAL_FAILURE(make_home_and_shared_tmp(&home, &tmp, &precious));
        put_as(home + "/back.mag", back, USER);
        put_as(home + "/layer.mag", layer, USER);
        put_as(home + "/m.da2", mask, USER);

        // The names the work files once had: TMP\back.px ..., and
        // TMP\<the absolute argument's directory>\layer.px.
        std::vector<std::string> traps;
        for (const char *name : {"back.px", "layer.px", "image0.px", "image1.px", "image2.px",
                                 "image3.px"})
            traps.push_back(tmp + "/" + name);
        const std::string mirror = make_mirror(tmp, home);
        traps.push_back(mirror + "/layer.px");
        for (const std::string &path : traps) {
            if (trap.fifo)
                fifo_as(path, OTHER);
            else
                link_as(path, precious, OTHER);
        }

        const std::vector<std::string> args = {"back.mag", home + "/layer.mag", "m.da2"};
        program_run r = run_as_user(QUORALEN_PATH, args, home, {{"TMP", tmp}});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(r.out.find("use temporary drive") != std::string::npos) << r.out;
        EXPECT_TRUE(r.out.size() > COMPLETED.size() &&
                    r.out.compare(r.out.size() - COMPLETED.size(), COMPLETED.size(),
                                  COMPLETED) == 0);
        for (int k = 0; k < 3; ++k) {
            const std::string frame =
                composite(mask.substr(static_cast<size_t>(k) * 32000, 32000),
                          decode_mag(back).substr(4), decode_mag(layer).substr(4));
            EXPECT_TRUE(read_file(home + "/" + image_name(k)) == encode_mag(frame)) << k;
        }
        EXPECT_EQ(read_file(precious), "the user's own file");
        // The traps are the other user's files: left as they were.
        for (const std::string &path : traps)
            EXPECT_TRUE(trap.fifo ? is_fifo(path) : is_link(path)) << path;
        std::vector<std::string> expected_left = {first_component(home), "back.px",
                                                  "image0.px", "image1.px", "image2.px",
                                                  "image3.px", "layer.px"};
        std::sort(expected_left.begin(), expected_left.end());
        EXPECT_EQ(list_dir(tmp), expected_left);
    }
}

TEST_F(SharedHost, PictidyUsesNoFilePlantedInASharedTmp)
{
    if (!can_act_as_other_users())
        GTEST_SKIP() << "needs root and setpriv to run as a second user";
    const std::string picture = encode_mag(banded_picture_raw(64, 24, 2));
    for (const trap_kind &trap : TRAPS) {
        SCOPED_TRACE(trap.label);
        std::string home, tmp, precious;
        ASSERT_NO_FATAL_FAILURE(make_home_and_shared_tmp(&home, &tmp, &precious));
        put_as(home + "/PIC.MAG", picture, USER);
        const std::string mirror = make_mirror(tmp, home);
        const std::vector<std::string> traps = {tmp + "/PIC.px", mirror + "/PIC.px"};
        for (const std::string &path : traps) {
            if (trap.fifo)
                fifo_as(path, OTHER);
            else
                link_as(path, precious, OTHER);
        }

        for (const std::string &argument : {std::string("PIC.MAG"), home + "/PIC.MAG"}) {
            program_run r = run_as_user(PICTIDY_PATH, {argument}, home, {{"TMP", tmp}});
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(read_file(home + "/PIC.MAG") == picture);
            EXPECT_TRUE(read_file(home + "/PIC.bak") == picture);
            ASSERT_EQ(unlink((home + "/PIC.bak").c_str()), 0);
        }
        EXPECT_EQ(read_file(precious), "the user's own file");
        for (const std::string &path : traps)
            EXPECT_TRUE(trap.fifo ? is_fifo(path) : is_link(path)) << path;
    }
}

// ---------------------------------------------------------------------------
// Planted links under output names

// In a directory that every user may write to, the other user's link under
// an output name: never followed.  It cannot be replaced either (the sticky
// bit keeps another user's file), so the output is refused with its "cannot
// open" message before anything is written.  The user's own link is
// replaced by the new file.
TEST_F(SharedHost, ALinkUnderAnOutputNameIsNeverFollowed)
{
    if (!can_act_as_other_users())
        GTEST_SKIP() << "needs root and setpriv to run as a second user";
    const std::string home = make_dir("home", USER, 0755);
    const std::string shared = make_dir("shared", 0, 01777);
    const std::string precious = home + "/precious";
    put_as(precious, "the user's own file", USER);
    put_as(shared + "/back.mag", encode_mag(banded_picture_raw(640, 8, 1)), USER);
    put_as(shared + "/layer.mag", encode_mag(banded_picture_raw(640, 8, 3)), USER);
    put_as(shared + "/m.da2", patterned_mask_data(2), USER);
    put_as(shared + "/OLD.dat", std::string(64, '\1'), USER);
    link_as(shared + "/image1.mag", precious, OTHER);
    link_as(shared + "/OLD.da2", precious, OTHER);

    program_run r = run_as_user(QUORALEN_PATH, {"back.mag", "layer.mag", "m.da2"}, shared,
                                {{"TMP", std::nullopt}});
    EXPECT_EQ(r.status, 1);
    const std::string tail = "\nfile No.2           : IMAGE1.MAG <\b\ncannot open mag file:[ image1.mag ]\n";
    EXPECT_TRUE(r.out.size() > tail.size() &&
                r.out.compare(r.out.size() - tail.size(), tail.size(), tail) == 0)
        << r.out;
    r = run_as_user(MASKUP_PATH, {"OLD.dat"}, shared, {{"TMP", std::nullopt}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, MASKUP_BANNER + MASKUP_USAGE + "\nerror : cannot open [ OLD.da2 ]\n");
    EXPECT_EQ(read_file(precious), "the user's own file");
    EXPECT_TRUE(is_link(shared + "/image1.mag"));
    EXPECT_TRUE(is_link(shared + "/OLD.da2"));
    EXPECT_EQ(list_dir(shared), (std::vector<std::string>{"OLD.da2", "OLD.dat", "back.mag",
                                                          "image0.mag", "image1.mag",
                                                          "layer.mag", "m.da2"}));

    // The user's own links in the user's own directory give way to the new
    // files.
    put_as(home + "/back.mag", read_file(shared + "/back.mag"), USER);
    put_as(home + "/layer.mag", read_file(shared + "/layer.mag"), USER);
    put_as(home + "/m.da2", read_file(shared + "/m.da2"), USER);
    put_as(home + "/OLD.dat", std::string(64, '\1'), USER);
    link_as(home + "/image1.mag", precious, USER);
    link_as(home + "/OLD.da2", precious, USER);
    r = run_as_user(QUORALEN_PATH, {"back.mag", "layer.mag", "m.da2"}, home,
                    {{"TMP", std::nullopt}});
    EXPECT_EQ(r.status, 0);
    r = run_as_user(MASKUP_PATH, {"OLD.dat"}, home, {{"TMP", std::nullopt}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(precious), "the user's own file");
    EXPECT_FALSE(is_link(home + "/image1.mag"));
    EXPECT_EQ(read_file(home + "/OLD.da2"), std::string(8, '\xFF'));
    EXPECT_EQ(read_file(home + "/image0.mag"), read_file(shared + "/image0.mag"));
}

// ---------------------------------------------------------------------------
// Two runs at once

TEST_F(SharedHost, TwoRunsInOneTmpBuildTheirOwnFrames)
{
    const std::string tmp = make_dir("tmp", 0, 01777);
    const std::string mask = patterned_mask_data(20);
    struct run_dir {
        std::string path, back, layer;
    };
    run_dir runs[2];
    for (int i = 0; i < 2; ++i) {
        runs[i].path = make_dir("run" + std::to_string(i), 0, 0755);
        runs[i].back = encode_mag(banded_picture_raw(640, 32, 1 + i));
        runs[i].layer = encode_mag(banded_picture_raw(640, 32, 5 + i));
        write_file(runs[i].path + "/back.mag", runs[i].back);
        write_file(runs[i].path + "/layer.mag", runs[i].layer);
        write_file(runs[i].path + "/m.da2", mask);
    }
    const std::string both = std::string("cd '") + runs[0].path + "' && '" + QUORALEN_PATH +
                             "' back.mag layer.mag m.da2 >out & cd '" + runs[1].path + "' && '" +
                             QUORALEN_PATH + "' back.mag layer.mag m.da2 >out & wait";
    program_run r = run_program("/bin/sh", {"-c", both}, base, {{"TMP", tmp}});
    EXPECT_EQ(r.status, 0);
    for (const run_dir &run : runs) {
        for (int k = 0; k < 20; ++k) {
            const std::string frame =
                composite(mask.substr(static_cast<size_t>(k) * 32000, 32000),
                          decode_mag(run.back).substr(4), decode_mag(run.layer).substr(4));
            EXPECT_TRUE(read_file(run.path + "/" + image_name(k)) == encode_mag(frame))
                << run.path << " " << k;
        }
        const std::string out = read_file(run.path + "/out");
        EXPECT_TRUE(out.size() > COMPLETED.size() &&
                    out.compare(out.size() - COMPLETED.size(), COMPLETED.size(), COMPLETED) == 0);
    }
    EXPECT_TRUE(list_dir(tmp).empty());
}

// ---------------------------------------------------------------------------
// A limit on the user's threads

// A user whose limit on processes and threads (RLIMIT_NPROC, which binds a
// user other than root) lets a run start fewer workers than it asks for:
// the run goes on with the threads it got, or alone, and gives what one
// thread gives: the same console text, status and pictures, no work file
// left.
TEST_F(SharedHost, AUserLimitOnThreadsLeavesTheRunAsOneThreadMakesIt)
{
    if (!can_run_as(the_user({"--nproc=1"})))
        GTEST_SKIP() << "needs root, setpriv and prlimit to run as a limited second user";
    const std::string back = encode_mag(banded_picture_raw(640, 16, 2));
    const std::string layer = encode_mag(banded_picture_raw(640, 16, 6));
    const std::string mask = patterned_mask_data(12);
    const std::string home = make_dir("home", USER, 0755);
    put_as(home + "/back.mag", back, USER);
    put_as(home + "/layer.mag", layer, USER);
    put_as(home + "/m.da2", mask, USER);
    const std::vector<std::string> args = {"back.mag", "layer.mag", "m.da2"};
    const env_changes alone = {{"TMP", std::nullopt}, {"QUORALEN_JOBS", std::string("1")}};
    const program_run one = run_as_user(QUORALEN_PATH, args, home, alone);
    ASSERT_EQ(one.status, 0) << one.out;
    std::vector<std::string> pictures;
    for (int k = 0; k < 12; ++k)
        pictures.push_back(read_file(home + "/" + image_name(k)));

    // 1: no thread beside the run's own; 3: two of the eight workers.
    for (int limit : {1, 3}) {
        SCOPED_TRACE("at most " + std::to_string(limit));
        for (int k = 0; k < 12; ++k)
            ASSERT_EQ(unlink((home + "/" + image_name(k)).c_str()), 0);
        // A sanitized build checks for leaks on a thread of its own at the
        // end, which the limit does not allow: that check is off here.
        const program_run r = run_program_as(
            the_user({"--nproc=" + std::to_string(limit)}), QUORALEN_PATH, args, home,
            {{"TMP", std::nullopt}, {"QUORALEN_JOBS", std::string("8")},
             {"ASAN_OPTIONS", sanitizer_options_with("detect_leaks=0")}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(with_work_directories_masked(r.out), with_work_directories_masked(one.out));
        for (int k = 0; k < 12; ++k)
            EXPECT_TRUE(read_file(home + "/" + image_name(k)) == pictures[k]) << k;
        std::vector<std::string> left = list_dir(home);
        std::vector<std::string> expected = {"back.mag", "layer.mag", "m.da2"};
        for (int k = 0; k < 12; ++k)
            expected.push_back(image_name(k));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
    }
}

// ---------------------------------------------------------------------------
// Interrupts

// A 200-frame run ended by a signal at a moment chosen by a count of opens:
// it ends by that signal, no work file is left anywhere, and every output
// picture there is whole.
TEST_F(SharedHost, AnInterruptedQuoralenRunLeavesOnlyWholePictures)
{
    const int FRAMES = 200;
    const std::string back = encode_mag(banded_picture_raw(640, 16, 1));
    const std::string layer = encode_mag(banded_picture_raw(640, 16, 6));
    const std::string mask = patterned_mask_data(FRAMES);
    struct moment {
        const char *label;
        const char *name;   // the open that raises the signal ...
        int count;          // ... the count-th of a file of that name
        int signal_number;
    };
    const moment moments[] = {
        {"decoding the layer", "layer.px", 1, SIGINT},
        {"building frame 0x40", "image40.px", 1, SIGTERM},
        {"building frame 0xc5", "imagec5.px", 1, SIGHUP},
        {"encoding frame 0x20", "image20.px", 2, SIGINT},
        {"inside the writer, frame 0x61", "image61.px", 2, SIGTERM},
        {"inside the writer's work files", "mag1.$$$", 17, SIGHUP},
        {"a frame's output begun", ".image9.mag.*", 1, SIGQUIT},
    };
    // No core file from SIGQUIT.
    struct rlimit no_core = {0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
    for (const moment &m : moments)
    for (const std::string jobs : {"1", "8"}) {
        SCOPED_TRACE(std::string(m.label) + ", jobs " + jobs);
        remove_tree(base);
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        const std::string cwd = make_dir("cwd", 0, 0755);
        const std::string tmp = make_dir("tmp", 0, 0755);
        write_file(cwd + "/back.mag", back);
        write_file(cwd + "/layer.mag", layer);
        write_file(cwd + "/m.da2", mask);
        program_run r = run_program(
            QUORALEN_PATH, {"back.mag", "layer.mag", "m.da2"}, cwd,
            shim_environment({{"TMP", tmp},
                              {"QUORALEN_JOBS", jobs},
                              {"SIGNAL_AT_NAME", std::string(m.name)},
                              {"SIGNAL_AT_COUNT", std::to_string(m.count)},
                              {"SIGNAL_NUMBER", std::to_string(m.signal_number)}},
                             OPEN_FAILURE_SHIM_PATH));
        EXPECT_EQ(r.signal, m.signal_number) << r.status << r.err;
        EXPECT_TRUE(list_dir(tmp).empty()) << list_dir(tmp).size();
        // Nothing but output pictures, each of them whole.
        std::vector<std::string> others;
        const int pictures = whole_pictures_left(cwd, {"back.mag", "layer.mag", "m.da2"}, mask,
                                                 back, layer, &others);
        EXPECT_EQ(others, std::vector<std::string>{});
        // A single thread stops exactly there; more threads may have given
        // fewer pictures their names by then, never more.
        if (std::string(m.name) == "image20.px") {
            if (jobs == "1")
                EXPECT_EQ(pictures, 0x20);
            else
                EXPECT_LE(pictures, 0x20);
        }
    }
}

// pictidy interrupted after the rename: the picture is back under its name,
// as it was, and nothing else is left.
TEST_F(SharedHost, AnInterruptedPictidyGivesThePictureBack)
{
    const std::string picture = encode_mag(banded_picture_raw(64, 24, 3));
    struct moment {
        const char *name;
        int count;
        int signal_number;
    };
    const moment moments[] = {
        {"PIC.px", 2, SIGINT},          // the work file reopened for the encoding
        {"mag1.$$$", 1, SIGTERM},       // inside the writer
        {".PIC.MAG.*", 1, SIGHUP},      // the new picture begun
    };
    for (const moment &m : moments) {
        SCOPED_TRACE(m.name);
        remove_tree(base);
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        const std::string cwd = make_dir("cwd", 0, 0755);
        write_file(cwd + "/PIC.MAG", picture);
        program_run r = run_program(
            PICTIDY_PATH, {"PIC.MAG"}, cwd,
            shim_environment({{"SIGNAL_AT_NAME", std::string(m.name)},
                              {"SIGNAL_AT_COUNT", std::to_string(m.count)},
                              {"SIGNAL_NUMBER", std::to_string(m.signal_number)}},
                             OPEN_FAILURE_SHIM_PATH));
        EXPECT_EQ(r.signal, m.signal_number);
        EXPECT_EQ(list_dir(cwd), std::vector<std::string>{"PIC.MAG"});
        EXPECT_TRUE(read_file(cwd + "/PIC.MAG") == picture);
    }
}

// ---------------------------------------------------------------------------
// pictidy's picture

TEST_F(SharedHost, PictidyKeepsThePicturesPermissionsAndOwner)
{
    const std::string cwd = make_dir("cwd", 0, 0755);
    const std::string pic = cwd + "/PIC.MAG";
    put_as(pic, encode_mag(banded_picture_raw(32, 8, 1)), USER);
    ASSERT_EQ(chmod(pic.c_str(), 0600), 0);
    program_run r = run_program(PICTIDY_PATH, {"PIC.MAG"}, cwd, {{"TMP", std::nullopt}});
    EXPECT_EQ(r.status, 0);
    struct stat info;
    ASSERT_EQ(stat(pic.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    if (geteuid() == 0) {
        EXPECT_EQ(info.st_uid, USER);
        EXPECT_EQ(info.st_gid, USER);
    }
}

// Many re-encodings of one picture at once: afterwards the picture is whole
// under its name (the original or its re-encoding), and a backup, if any,
// is the original; nothing else is left.
TEST_F(SharedHost, ManyPictidyRunsAtOnceNeverLeaveAPartialPicture)
{
    const std::string cwd = make_dir("cwd", 0, 0755);
    // An 8-colour picture: its re-encoding is another file.
    std::string original = encode_mag(banded_picture_raw(320, 100, 2));
    original[original.find('\0', 8) + 3] |= 0x02;
    const std::string reencoded = encode_mag(decode_mag(original));
    ASSERT_NE(original, reencoded);
    for (int round = 0; round < 3; ++round) {
        write_file(cwd + "/PIC.MAG", original);
        std::remove((cwd + "/PIC.bak").c_str());
        std::string all;
        for (int i = 0; i < 8; ++i)
            all += std::string("'") + PICTIDY_PATH + "' PIC.MAG >/dev/null & ";
        program_run r = run_program("/bin/sh", {"-c", all + "wait"}, cwd, {{"TMP", std::nullopt}});
        EXPECT_EQ(r.status, 0);
        const std::string now = read_file(cwd + "/PIC.MAG");
        EXPECT_TRUE(now == original || now == reencoded) << now.size();
        const std::vector<std::string> left = list_dir(cwd);
        if (left.size() == 2) {
            EXPECT_EQ(left, (std::vector<std::string>{"PIC.MAG", "PIC.bak"}));
            EXPECT_TRUE(read_file(cwd + "/PIC.bak") == original);
        } else {
            EXPECT_EQ(left, std::vector<std::string>{"PIC.MAG"});
        }
    }
}

}  // namespace
