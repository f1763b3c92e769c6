// SPDX-License-Identifier: MIT
// test_support.h - helpers for the tests: scratch directories, whole files,
// and running a program as a user would, capturing its standard output bytes.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The path of a name as the programs use it: its bytes on POSIX, its code
// page 932 bytes as UTF-16 on Windows.
std::filesystem::path host_file_path(const std::string &name);

// True on a POSIX host.  Tests that bring about a fault only POSIX has (a
// second user, /dev/full, the preloaded open failure shim, FIFOs, signals,
// file-size limits) skip elsewhere, with the reason:
//     SKIP_WITHOUT_POSIX("a FIFO");
bool posix_host(void);
#define SKIP_WITHOUT_POSIX(facility)                                           \
    if (!posix_host())                                                         \
    GTEST_SKIP() << "needs " facility ", which only a POSIX host has"

// A fresh, empty directory under the system's temporary directory; removed
// with everything in it by remove_tree.
std::string make_scratch_dir(const char *tag);
void remove_tree(const std::string &path);

std::string read_file(const std::string &path);          // whole file, bytes
void write_file(const std::string &path, const std::string &bytes);
bool path_exists(const std::string &path);
// Names of the entries of a directory, sorted (without "." and "..").
std::vector<std::string> list_dir(const std::string &path);

// A test environment that runs the whole test program in a fresh scratch
// directory as its current directory (the MAG encoder puts its work files
// there) and checks at the end that nothing was left in it.  Register it
// with testing::AddGlobalTestEnvironment.
testing::Environment *scratch_directory_environment(const char *tag);

struct program_run {
    int status = -1;          // exit status, or -1 when it did not exit normally
    int signal = 0;           // the signal that ended it, or 0
    std::string out;          // standard output, byte for byte
    std::string err;          // standard error
};

// Environment changes for a run: a value sets the variable, nullopt unsets it.
typedef std::map<std::string, std::optional<std::string>> env_changes;

// Runs `program` with `args` in directory `cwd`, standard input from
// /dev/null (NUL), standard output and error captured through pipes.  On
// Windows the arguments and the environment are code page 932 bytes, given
// to the program as UTF-16, and a program ended by Ctrl-C has `status`
// 0xC000013A.
program_run run_program(const std::string &program,
                        const std::vector<std::string> &args,
                        const std::string &cwd, const env_changes &env = {});

// Names in UTF-8 on every host, for a name of characters code page 932
// lacks ("한.mag"): the path of such a file name (on POSIX its bytes, on
// Windows its UTF-16), and a run as run_program's whose arguments are UTF-8
// (on Windows given to the program as their UTF-16; the program's path and
// `cwd` are the tests' names as ever).
std::filesystem::path utf8_file_path(const std::string &name);
program_run run_program_utf8(const std::string &program, const std::vector<std::string> &args,
                             const std::string &cwd, const env_changes &env = {});

// A run as another user, which root can make on POSIX: the user and group
// ids `uid` and no other groups (setpriv), under prlimit's `limits`
// ("--nproc=3" ...) when any are given, stopped after `timeout_seconds` when
// that is not 0 (timeout).
struct other_user {
    unsigned uid = 0;
    std::vector<std::string> limits;
    int timeout_seconds = 0;
    std::string groups;   // supplementary groups (setpriv --groups); none when empty
};

// True where `user`'s runs can be made: as root, with setpriv (and prlimit
// and timeout where the run needs them).  POSIX only, as is the run.
bool can_run_as(const other_user &user);

// Runs `program` as run_program does, but as `user`.  The other user may
// not be able to enter the directories that hold the build (a checkout in
// /root or in a mktemp -d directory), so the program and every library that
// `env` preloads (LD_PRELOAD) are first copied into a scratch directory
// under /tmp that every user may enter, and run from there; the preload
// reaches the program alone, not the commands that start it as the user.
// The inputs the run needs are the test's to put where the user can read
// them.  POSIX only.
program_run run_program_as(const other_user &user, const std::string &program,
                           const std::vector<std::string> &args, const std::string &cwd,
                           const env_changes &env = {});

// The sanitizers' options that the test command gives (ASAN_OPTIONS) with
// `option` added, for a run that needs one more.
std::string sanitizer_options_with(const char *option);

#endif
