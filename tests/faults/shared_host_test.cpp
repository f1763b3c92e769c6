// SPDX-License-Identifier: MIT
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
#include "stopped_run.h"
#include "test_support.h"

namespace {

const uid_t USER = 64001;      // the user who runs the programs
const uid_t OTHER = 64002;     // another user of the host

// The user's runs end after a minute at the latest (a run that waits on a
// planted pipe would wait for ever).
other_user the_user(std::vector<std::string> limits = {})
{
    other_user user;
    user.uid = USER;
    user.limits = std::move(limits);
    user.timeout_seconds = 60;
    return user;
}

// The other user, for the moves a test makes as that user.
other_user the_other()
{
    other_user other;
    other.uid = OTHER;
    return other;
}

bool can_act_as_other_users()
{
    return can_run_as(the_user());
}

// A run of one of the picture programs: its inputs, its command line, the
// stem of its work directory and an open inside that directory.
struct picture_run {
    const char *label;
    const char *program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> inputs;   // name, bytes
    const char *stem;
    const char *open_name;   // the open inside the work directory ...
    int open_count;          // ... the open_count-th of that name
};

std::vector<picture_run> picture_runs()
{
    return {
        {"quoralen", QUORALEN_PATH, {"back.mag", "layer.mag", "m.da2"},
         {{"back.mag", encode_mag(banded_picture_raw(640, 16, 1))},
          {"layer.mag", encode_mag(banded_picture_raw(640, 16, 5))},
          {"m.da2", patterned_mask_data(3)}},
         "quoralen-", "image1.px", 1},
        {"pictidy", PICTIDY_PATH, {"PIC.MAG"},
         {{"PIC.MAG", encode_mag(banded_picture_raw(64, 24, 2))}},
         "pictidy-", "PIC.px", 2},
    };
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
    // The shell command `command` run in `cwd` by the other user; its exit
    // status.
    static int as_other(const std::string &command, const std::string &cwd)
    {
        return run_program_as(the_other(), "/bin/sh", {"-c", command}, cwd).status;
    }
    // True when the other user can open `path` for reading.
    static bool other_can_read(const std::string &path)
    {
        return as_other("exec cat -- '" + path + "' >/dev/null 2>&1", "/") == 0;
    }

    // The user's home (holding a file of the user's own, `precious`) and a
    // directory every user may write to (`shared`) with the inputs of a
    // two-frame quoralen run, back.mag, layer.mag and m.da2, the user's.
    void make_shared_run(std::string *home, std::string *shared, std::string *precious)
    {
        *home = make_dir("home", USER, 0755);
        *shared = make_dir("shared", 0, 01777);
        *precious = *home + "/precious";
        put_as(*precious, "the user's own file", USER);
        put_as(*shared + "/back.mag", encode_mag(banded_picture_raw(640, 8, 1)), USER);
        put_as(*shared + "/layer.mag", encode_mag(banded_picture_raw(640, 8, 3)), USER);
        put_as(*shared + "/m.da2", patterned_mask_data(2), USER);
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

    // The inputs of `run` in `dir`, the user's.
    static void put_inputs(const std::string &dir, const picture_run &run)
    {
        for (const auto &[name, bytes] : run.inputs)
            put_as(dir + "/" + name, bytes, USER);
    }
    // What `run` gives undisturbed, run by the user in a new directory of
    // the user's (its path to `*reference`), TMP unset.
    program_run reference_run(const picture_run &run, std::string *reference) const
    {
        *reference = make_dir("reference", USER, 0755);
        put_inputs(*reference, run);
        return run_as_user(run.program, run.args, *reference, {{"TMP", std::nullopt}});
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
    std::string home, shared, precious;
    make_shared_run(&home, &shared, &precious);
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

// The other user's link planted under image1.mag after the run has looked at
// that name and before the picture takes it (the run stops at the open of
// the picture's temporary file, the test plants the link, the run goes on):
// the rename into place may not replace it, so the run ends with the
// picture's "cannot open" message, as when the link was there from the
// start, and not with a write error.  The link and what it names stay, and
// nothing of the picture is left.
TEST_F(SharedHost, ALinkPlantedBeforeAPictureTakesItsNameEndsTheRunAsCannotOpen)
{
    if (!can_act_as_other_users())
        GTEST_SKIP() << "needs root and setpriv to run as a second user";
    std::string home, shared, precious;
    make_shared_run(&home, &shared, &precious);

    const env_changes env = shim_environment({{"SIGNAL_AT_NAME", ".image1.mag.*"},
                                              {"SIGNAL_AT_COUNT", "1"},
                                              {"SIGNAL_NUMBER", std::to_string(SIGSTOP)}},
                                             OPEN_FAILURE_SHIM_PATH);
    bool stopped = false;
    const program_run r = run_program_stopped_as(
        the_user(), QUORALEN_PATH, {"back.mag", "layer.mag", "m.da2"}, shared, env,
        [&] { link_as(shared + "/image1.mag", precious, OTHER); }, &stopped);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(r.status, 1);
    const auto read_line = [](const char *name) {
        return "\n" SQ "read filename     : " + std::string(name) + "\r";
    };
    EXPECT_EQ(r.out, QUORALEN_BANNER + "\n" SQ "data filename     : m.da2\n" + NOT_USE_TEMP +
                         read_line("back.mag") + read_line("layer.mag") +
                         "\n" SQ "synthesize graphic data now...\n" + bar_line(1, 10) +
                         bar_line(2, 10) + bar_line(3, 0) + BAR_CLOSING +
                         "\n" SQ "output MAG file now...\n"
                         "\nfile No.1           : IMAGE0.MAG <\b"
                         "\nfile No.2           : IMAGE1.MAG <\b"
                         "\ncannot open mag file:[ image1.mag ]\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(precious), "the user's own file");
    EXPECT_TRUE(is_link(shared + "/image1.mag"));
    EXPECT_EQ(list_dir(shared), (std::vector<std::string>{"back.mag", "image0.mag", "image1.mag",
                                                          "layer.mag", "m.da2"}));
}

// ---------------------------------------------------------------------------
// The work directory and the writer's work files

// The entries of `dir` other than the inputs of `run`.
std::vector<std::string> entries_beside_inputs(const std::string &dir, const picture_run &run)
{
    std::vector<std::string> left;
    for (const std::string &name : list_dir(dir))
        if (std::none_of(run.inputs.begin(), run.inputs.end(),
                         [&](const auto &input) { return input.first == name; }))
            left.push_back(name);
    return left;
}

// The other user's moves: the work directory renamed away within its parent
// (which everyone may write to, without the sticky bit), and in its place a
// link to another directory of the user's.
TEST_F(SharedHost, AWorkDirectoryRenamedAwayIsNeverReachedThroughTheLinkPutInItsPlace)
{
    if (!can_act_as_other_users())
        GTEST_SKIP() << "needs root and setpriv to run as a second user";
    for (const picture_run &run : picture_runs()) {
        SCOPED_TRACE(run.label);
        remove_tree(base);
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        std::string reference;
        const program_run plain = reference_run(run, &reference);
        ASSERT_EQ(plain.status, 0) << plain.out;

        const std::string cwd = make_dir("cwd", USER, 0777);
        const std::string letters = make_dir("letters", USER, 0755);
        put_as(letters + "/letter", "the user's own letter", USER);
        put_inputs(cwd, run);
        std::string work;
        const auto swap_directory = [&] {
            for (const std::string &name : list_dir(cwd))
                if (name.rfind(run.stem, 0) == 0)
                    work = name;
            ASSERT_FALSE(work.empty());
            const program_run moved = run_program_as(
                the_other(), "/bin/sh",
                {"-c", "mv \"$1\" moved && ln -s \"$2\" \"$1\"", "sh", work, letters}, cwd);
            EXPECT_EQ(moved.status, 0) << moved.err;
        };
        bool stopped = false;
        const program_run r = run_program_stopped_as(
            the_user(), run.program, run.args, cwd,
            shim_environment({{"SIGNAL_AT_NAME", std::string(run.open_name)},
                              {"SIGNAL_AT_COUNT", std::to_string(run.open_count)},
                              {"SIGNAL_NUMBER", std::to_string(SIGSTOP)}},
                             OPEN_FAILURE_SHIM_PATH),
            swap_directory, &stopped);
        ASSERT_TRUE(stopped);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, plain.out);
        // The outputs are the run's own, whole.
        for (const std::string &name : entries_beside_inputs(reference, run))
            EXPECT_TRUE(read_file(cwd + "/" + name) == read_file(reference + "/" + name)) << name;
        // Nothing went through the link: the other directory is as it was;
        // the link is left, and the directory moved away is empty.
        EXPECT_EQ(list_dir(letters), std::vector<std::string>{"letter"});
        EXPECT_EQ(read_file(letters + "/letter"), "the user's own letter");
        EXPECT_TRUE(is_link(cwd + "/" + work));
        EXPECT_EQ(list_dir(cwd + "/moved"), std::vector<std::string>{});
        std::vector<std::string> expected = entries_beside_inputs(reference, run);
        expected.push_back("moved");
        expected.push_back(work);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries_beside_inputs(cwd, run), expected);
    }
}

// Another user's pipes and links under the names of the writer's work files
// in the current directory (which everyone may write to): the run neither
// opens nor follows them, and gives what it gives without them.
TEST_F(SharedHost, PipesAndLinksUnderTheWritersWorkNamesAreLeftAlone)
{
    if (!can_act_as_other_users())
        GTEST_SKIP() << "needs root and setpriv to run as a second user";
    for (const picture_run &run : picture_runs())
    for (const trap_kind &trap : TRAPS) {
        SCOPED_TRACE(std::string(run.label) + ", " + trap.label);
        std::string home, tmp, precious;
        ASSERT_NO_FATAL_FAILURE(make_home_and_shared_tmp(&home, &tmp, &precious));
        std::string reference;
        const program_run plain = reference_run(run, &reference);
        ASSERT_EQ(plain.status, 0) << plain.out;

        const std::string cwd = make_dir("cwd", 0, 01777);
        put_inputs(cwd, run);
        std::vector<std::string> traps;
        for (int n = 0; n < 4; ++n)
            traps.push_back("mag" + std::to_string(n) + ".$$$");
        for (const std::string &name : traps) {
            if (trap.fifo)
                fifo_as(cwd + "/" + name, OTHER);
            else
                link_as(cwd + "/" + name, precious, OTHER);
        }
        const program_run r = run_as_user(run.program, run.args, cwd, {{"TMP", std::nullopt}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, plain.out);
        std::vector<std::string> expected = entries_beside_inputs(reference, run);
        for (const std::string &name : expected)
            EXPECT_TRUE(read_file(cwd + "/" + name) == read_file(reference + "/" + name)) << name;
        for (const std::string &name : traps)
            EXPECT_TRUE(trap.fifo ? is_fifo(cwd + "/" + name) : is_link(cwd + "/" + name))
                << name;
        EXPECT_EQ(read_file(precious), "the user's own file");
        expected.insert(expected.end(), traps.begin(), traps.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries_beside_inputs(cwd, run), expected);
    }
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

// An interrupt right after any call that opens or makes a file or directory
// has returned, before the run has noted what it made: call by call, until
// the run has fewer calls.  Each interrupted run ends by the signal and
// leaves nothing but its inputs and whole outputs: pictidy's picture under
// its own name as it was (or, once its new picture has its name, that and
// the backup), quoralen's whole pictures.
TEST_F(SharedHost, AnInterruptRightAfterAnyCreatingCallLeavesNothingBehind)
{
    for (const picture_run &run : picture_runs())
    for (const bool under_tmp : {false, true}) {
        SCOPED_TRACE(std::string(run.label) + (under_tmp ? ", under TMP" : ""));
        remove_tree(base);
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        const std::string reference = make_dir("reference", 0, 0755);
        for (const auto &[name, bytes] : run.inputs)
            write_file(reference + "/" + name, bytes);
        ASSERT_EQ(run_program(run.program, run.args, reference, {{"TMP", std::nullopt}}).status, 0);
        int call = 1;
        for (;; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            remove_tree(base + "/cwd");
            remove_tree(base + "/tmp");
            const std::string cwd = make_dir("cwd", 0, 0755);
            const std::string tmp = make_dir("tmp", 0, 0755);
            for (const auto &[name, bytes] : run.inputs)
                write_file(cwd + "/" + name, bytes);
            const program_run r = run_program(
                run.program, run.args, cwd,
                shim_environment({{"TMP", under_tmp ? std::optional<std::string>(tmp)
                                                    : std::nullopt},
                                  {"QUORALEN_JOBS", std::string("1")},
                                  {"SIGNAL_AFTER_CALL", std::to_string(call)},
                                  {"SIGNAL_NUMBER", std::to_string(SIGINT)}},
                                 OPEN_FAILURE_SHIM_PATH));
            EXPECT_TRUE(list_dir(tmp).empty());
            if (r.signal == 0) {
                EXPECT_EQ(r.status, 0);   // the whole run, with fewer calls
                break;
            }
            EXPECT_EQ(r.signal, SIGINT);
            const std::vector<std::string> left = entries_beside_inputs(cwd, run);
            for (const auto &[name, bytes] : run.inputs) {
                // An input is as it was, or (pictidy's, once its new
                // picture has its name) the new picture beside its backup.
                const bool replaced = path_exists(cwd + "/PIC.bak");
                EXPECT_TRUE(read_file(cwd + "/" + name) ==
                            (replaced ? read_file(reference + "/" + name) : bytes))
                    << name;
            }
            for (const std::string &name : left)
                EXPECT_TRUE(name == "PIC.bak" ||
                            read_file(cwd + "/" + name) == read_file(reference + "/" + name))
                    << name;
            if (path_exists(cwd + "/PIC.bak")) {
                EXPECT_TRUE(read_file(cwd + "/PIC.bak") == run.inputs[0].second);
            }
            std::vector<std::string> reference_outputs = entries_beside_inputs(reference, run);
            reference_outputs.push_back("PIC.bak");
            for (const std::string &name : left)
                EXPECT_TRUE(std::find(reference_outputs.begin(), reference_outputs.end(), name) !=
                            reference_outputs.end())
                    << name;
            ASSERT_LT(call, 10000);
        }
        EXPECT_GT(call, 1);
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

// The new picture takes the permission bits of the old one, never a set-id
// bit, and root gives it the old one's owner and group.
TEST_F(SharedHost, PictidyKeepsThePicturesPermissionsAndOwner)
{
    const struct {
        mode_t mode, taken;
    } cases[] = {{0600, 0600}, {0640, 0640}, {04755, 0755}, {02755, 0755}, {06750, 0750}};
    const std::string cwd = make_dir("cwd", 0, 0755);
    const std::string pic = cwd + "/PIC.MAG";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        std::remove((cwd + "/PIC.bak").c_str());
        put_as(pic, encode_mag(banded_picture_raw(32, 8, 1)), USER);
        ASSERT_EQ(chmod(pic.c_str(), c.mode), 0);
        program_run r = run_program(PICTIDY_PATH, {"PIC.MAG"}, cwd, {{"TMP", std::nullopt}});
        EXPECT_EQ(r.status, 0);
        struct stat info;
        ASSERT_EQ(stat(pic.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.taken);
        if (geteuid() == 0) {
            EXPECT_EQ(info.st_uid, USER);
            EXPECT_EQ(info.st_gid, USER);
        }
    }
}

// An ordinary user cannot give a file away: the new picture of another
// user's picture is the user's own, and keeps the old one's group only where
// the user is of that group.
TEST_F(SharedHost, PictidyRunByAUserKeepsTheGroupOnlyWhereTheUserMay)
{
    if (!can_act_as_other_users())
        GTEST_SKIP() << "needs root and setpriv to run as a second user";
    const gid_t SHARED_GROUP = 64005;
    const std::string home = make_dir("home", USER, 0755);
    const std::string pic = home + "/PIC.MAG";
    const struct {
        const char *groups;   // the user's groups beside its own
        gid_t group;          // the new picture's
    } cases[] = {{"64005", SHARED_GROUP}, {"", USER}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.groups);
        std::remove((home + "/PIC.bak").c_str());
        write_file(pic, encode_mag(banded_picture_raw(32, 8, 2)));
        ASSERT_EQ(chown(pic.c_str(), OTHER, SHARED_GROUP), 0);
        ASSERT_EQ(chmod(pic.c_str(), 0664), 0);
        other_user user = the_user();
        user.groups = c.groups;
        program_run r = run_program_as(user, PICTIDY_PATH, {"PIC.MAG"}, home,
                                       {{"TMP", std::nullopt}});
        EXPECT_EQ(r.status, 0) << r.out;
        struct stat info;
        ASSERT_EQ(stat(pic.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0664u);
        EXPECT_EQ(info.st_uid, USER);
        EXPECT_EQ(info.st_gid, c.group);
    }
}

// ---------------------------------------------------------------------------
// Outputs while they are written, and pictidy's backup

// The only temporary output in `dir` (a name beginning with `prefix`), or ""
// when there is not exactly one.
std::string temporary_output(const std::string &dir, const std::string &prefix)
{
    std::string found;
    for (const std::string &name : list_dir(dir))
        if (name.compare(0, prefix.size(), prefix) == 0) {
            if (!found.empty())
                return "";
            found = dir + "/" + name;
        }
    return found;
}

// A picture of 640 x 400 pixels that no run encodes into a few bytes: the
// writer has put some of it on disk before it reopens its last work file.
std::string detailed_picture(int seed)
{
    return encode_mag(make_raw(640, 400, [seed](int x, int y) {
        const uint8_t level = static_cast<uint8_t>(((x * 7 + y * 13 + seed) ^ (x / 3 * y)) % 16 * 16);
        return rgb{level, static_cast<uint8_t>(255 - level), static_cast<uint8_t>(seed * 40)};
    }));
}

// Every output is its user's alone while it is written: stopped when the
// writer reopens its last work file, the temporary output holds bytes, is
// the user's, mode 0600, and the other user cannot open it; it takes its
// final mode only with its name: pictidy's the old picture's, quoralen's
// 0666 less the umask.
TEST_F(SharedHost, AnOutputCannotBeReadByOthersWhileItIsWritten)
{
    if (!can_act_as_other_users())
        GTEST_SKIP() << "needs root and setpriv to run as a second user";
    const mode_t mask = 002;
    const struct {
        const char *label;
        std::vector<std::string> args;
        const char *temp_prefix, *final_name;
        mode_t final_mode;
    } cases[] = {
        {"pictidy", {PICTIDY_PATH, "PIC.MAG"}, ".PIC.MAG.", "PIC.MAG", 0644},
        {"quoralen", {QUORALEN_PATH, "back.mag", "layer.mag", "m.da2"}, ".image0.mag.",
         "image0.mag", 0666 & ~mask},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        remove_tree(base);
        ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
        const std::string home = make_dir("home", USER, 0755);
        put_as(home + "/PIC.MAG", detailed_picture(1), USER);
        ASSERT_EQ(chmod((home + "/PIC.MAG").c_str(), 0644), 0);
        put_as(home + "/back.mag", detailed_picture(2), USER);
        put_as(home + "/layer.mag", detailed_picture(3), USER);
        put_as(home + "/m.da2", patterned_mask_data(2), USER);
        // The work files mag0.$$$ and mag1.$$$: the creation and the
        // reopening of mag1.$$$ are its first two opens (its free-name test
        // opens nothing).
        const env_changes env = shim_environment({{"SIGNAL_AT_NAME", std::string("mag1.$$$")},
                                                  {"SIGNAL_AT_COUNT", std::string("2")},
                                                  {"SIGNAL_NUMBER", std::to_string(SIGSTOP)},
                                                  {"QUORALEN_JOBS", std::string("1")}},
                                                 OPEN_FAILURE_SHIM_PATH);
        bool stopped = false;
        const mode_t old_mask = umask(mask);
        program_run r = run_program_stopped_as(
            the_user(), c.args[0], {c.args.begin() + 1, c.args.end()}, home, env,
            [&] {
                const std::string temp = temporary_output(home, c.temp_prefix);
                ASSERT_NE(temp, "") << "no single temporary output";
                struct stat info;
                ASSERT_EQ(stat(temp.c_str(), &info), 0);
                EXPECT_GT(info.st_size, 0);
                EXPECT_EQ(info.st_uid, USER);
                EXPECT_EQ(info.st_mode & 07777, 0600u);
                EXPECT_FALSE(other_can_read(temp));
            },
            &stopped);
        umask(old_mask);
        EXPECT_TRUE(stopped);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        struct stat info;
        ASSERT_EQ(stat((home + "/" + c.final_name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.final_mode);
        EXPECT_EQ(info.st_uid, USER);
        EXPECT_TRUE(other_can_read(home + "/" + c.final_name));
        EXPECT_EQ(temporary_output(home, "."), "");
    }
}

// Run by root on a picture in another user's directory, pictidy is not led
// by a link that this user puts under the backup's name once the picture
// has it: the new picture takes the mode and owner of the file it decoded,
// not those of a set-user-ID program the link names.
TEST_F(SharedHost, ALinkPlantedAsTheBackupGivesTheNewPictureNothing)
{
    if (!can_act_as_other_users())
        GTEST_SKIP() << "needs root and setpriv to run as a second user";
    const std::string picture = encode_mag(banded_picture_raw(64, 24, 3));
    const std::string program = base + "/program";
    put_as(program, "#!/bin/sh\n", USER);
    ASSERT_EQ(chmod(program.c_str(), 04755), 0);
    const std::string dir = make_dir("other", OTHER, 0755);
    put_as(dir + "/PIC.MAG", picture, OTHER);
    ASSERT_EQ(chmod((dir + "/PIC.MAG").c_str(), 0644), 0);
    // The work file reopened for the encoding: after the rename.
    const env_changes env = shim_environment({{"SIGNAL_AT_NAME", std::string("PIC.px")},
                                              {"SIGNAL_AT_COUNT", std::string("2")},
                                              {"SIGNAL_NUMBER", std::to_string(SIGSTOP)}},
                                             OPEN_FAILURE_SHIM_PATH);
    bool stopped = false;
    program_run r = run_program_stopped(
        PICTIDY_PATH, {"PIC.MAG"}, dir, env,
        [&] {
            EXPECT_EQ(as_other("mv PIC.bak PIC.kept && ln -s '" + program + "' PIC.bak", dir), 0);
        },
        &stopped);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat info;
    ASSERT_EQ(lstat((dir + "/PIC.MAG").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_uid, OTHER);
    EXPECT_EQ(info.st_gid, OTHER);
    EXPECT_TRUE(read_file(dir + "/PIC.kept") == picture);
    ASSERT_EQ(stat(program.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 04755u);
    EXPECT_EQ(read_file(program), "#!/bin/sh\n");
}

// When another user takes the picture's name in a shared directory while
// the picture has its backup name, the new picture cannot take it, nor can
// the backup get it back: the run says where the picture is kept.
TEST_F(SharedHost, PictidySaysWhereThePictureIsKeptWhenItCannotHaveItsNameBack)
{
    if (!can_act_as_other_users())
        GTEST_SKIP() << "needs root and setpriv to run as a second user";
    const std::string picture = encode_mag(banded_picture_raw(64, 24, 4));
    const std::string shared = make_dir("shared", 0, 01777);
    put_as(shared + "/PIC.MAG", picture, USER);
    const env_changes env = shim_environment({{"SIGNAL_AT_NAME", std::string("PIC.px")},
                                              {"SIGNAL_AT_COUNT", std::string("2")},
                                              {"SIGNAL_NUMBER", std::to_string(SIGSTOP)}},
                                             OPEN_FAILURE_SHIM_PATH);
    bool stopped = false;
    program_run r = run_program_stopped_as(
        the_user(), PICTIDY_PATH, {"PIC.MAG"}, shared, env,
        [&] { EXPECT_EQ(as_other("printf planted >PIC.MAG", shared), 0); }, &stopped);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, PICTIDY_BANNER + NOT_USE_TEMP + "\n" SQ "read file : PIC.MAG\r" +
                         "\n" SQ "output MAG file now...\r" + "\ncannot open [ PIC.MAG ]\n" +
                         "\nthe picture is kept as [ PIC.bak ]\n");
    EXPECT_TRUE(read_file(shared + "/PIC.bak") == picture);
    EXPECT_EQ(read_file(shared + "/PIC.MAG"), "planted");
    EXPECT_EQ(list_dir(shared), (std::vector<std::string>{"PIC.MAG", "PIC.bak"}));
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
