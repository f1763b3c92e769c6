// fault_shim.h - runs under the open failure shim (LD_PRELOAD): the
// environment that loads it with its settings.  A test program that uses it
// defines OPEN_FAILURE_SHIM_PATH (the built shim).
#ifndef FAULT_SHIM_H
#define FAULT_SHIM_H

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "test_support.h"

// `settings` (FAIL_OPEN_PATH, SIGNAL_AT_NAME ...: see the shim) and TMP
// as given, with the shim preloaded.  The sanitizers' run-time library would
// refuse to come after the shim in the load order; the other options that
// the test command gives it are kept.
inline env_changes shim_environment(env_changes settings, const char *shim_path)
{
    std::string preload = shim_path;
    if (const char *given = std::getenv("LD_PRELOAD"); given != nullptr && given[0] != '\0')
        preload += std::string(":") + given;
    settings["LD_PRELOAD"] = preload;
    settings["ASAN_OPTIONS"] = sanitizer_options_with("verify_asan_link_order=0");
    if (settings.find("TMP") == settings.end())
        settings["TMP"] = std::nullopt;
    return settings;
}

// `program` run as run_program runs it (its standard output and error go to
// the files "stdout" and "stderr" in `output_dir`, and come back in the
// result), until it stops (SIGSTOP, which the shim can raise at a chosen
// open); then `meanwhile` is called, the program is let go on (SIGCONT) and
// run to its end.  `*stopped` tells whether it stopped.  POSIX only.
program_run run_program_stopped(const std::string &program,
                                const std::vector<std::string> &args, const std::string &cwd,
                                const env_changes &env, const std::string &output_dir,
                                const std::function<void()> &meanwhile, bool *stopped);

#endif
