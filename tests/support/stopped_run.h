// SPDX-License-Identifier: MIT
// stopped_run.h - a program run that stops itself (the open failure shim
// raising SIGSTOP at a chosen open) while the test acts on what it left at
// that moment, as another process would; POSIX only.
#ifndef STOPPED_RUN_H
#define STOPPED_RUN_H

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

// Runs `program` as run_program does; once it has stopped, calls
// `while_stopped` and lets it go on (SIGCONT).  `stopped` tells whether it
// stopped at all (a run that ends without stopping is taken as it ended,
// and `while_stopped` is not called).
program_run run_program_stopped(const std::string &program,
                                const std::vector<std::string> &args, const std::string &cwd,
                                const env_changes &env, const std::function<void()> &while_stopped,
                                bool *stopped);

// run_program_stopped for a run as `user`, as run_program_as makes it, but
// without a timeout (the program must be the process started).
program_run run_program_stopped_as(const other_user &user, const std::string &program,
                                   const std::vector<std::string> &args, const std::string &cwd,
                                   const env_changes &env,
                                   const std::function<void()> &while_stopped, bool *stopped);

#endif
