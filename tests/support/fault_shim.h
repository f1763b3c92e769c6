// SPDX-License-Identifier: MIT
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

#endif
