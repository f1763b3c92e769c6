// fuzz_target.cpp - a libFuzzer target around one body of fuzz_bodies.cpp,
// chosen at compile time by FUZZ_BODY.
//
// The encoder writes its work files into the current directory, so the target
// first moves into a fresh scratch directory of its own (under TMPDIR, else
// /tmp) and removes it at exit when it is empty.  Corpus directories and the
// artifact prefix must therefore be given as absolute paths.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_bodies.h"

#ifndef FUZZ_BODY
#error "FUZZ_BODY names the one-input function of this target"
#endif

static std::string scratch_dir;

static void leave_scratch_dir()
{
    if (chdir("/") == 0)
        rmdir(scratch_dir.c_str());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                          "/quoralen-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::perror("fuzz scratch directory");
        std::exit(1);
    }
    scratch_dir = pattern;
    std::atexit(leave_scratch_dir);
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
