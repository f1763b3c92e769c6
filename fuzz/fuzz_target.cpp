// SPDX-License-Identifier: MIT
// fuzz_target.cpp - a libFuzzer target around one body of fuzz_bodies.cpp,
// chosen at compile time by FUZZ_BODY.
//
// The entry points on raw image files write the encoder's work files into the
// current directory, so a target built with FUZZ_WORK_FILES first moves into
// a fresh scratch directory of its own (under TMPDIR, else /tmp) and removes
// it at exit when it is empty; its corpus directories and artifact prefix
// must therefore be given as absolute paths.  The codec's target works in
// memory and stays where it is started.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_bodies.h"

#ifndef FUZZ_BODY
#error "FUZZ_BODY names the one-input function of this target"
#endif

#ifdef FUZZ_WORK_FILES
static std::string scratch_dir;

static void leave_scratch_dir()
{
    if (chdir("/") == 0)
        rmdir(scratch_dir.c_str());
}
#endif

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
#ifdef FUZZ_WORK_FILES
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                          "/quoralen-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::perror("fuzz scratch directory");
        std::exit(1);
    }
    scratch_dir = pattern;
    std::atexit(leave_scratch_dir);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (const char *problem = FUZZ_BODY(data, size)) {
        std::fprintf(stderr, "\n%s\n", problem);
        std::abort();
    }
    return 0;
}
