// SPDX-License-Identifier: MIT
// A library for LD_PRELOAD that makes the repositioning of one file's
// streams fail, as on a file that cannot be repositioned once it is read:
//
//   FAIL_SEEK_NAME  the file's last name component (a stream's file is found
//                   by its descriptor, so that any directory matches)
//   FAIL_SEEK_FROM  the first repositioning of that file to fail, counted
//                   from 1 over every fseek, fseeko and rewind on it
//                   (default 1)
//
// A failed fseek or fseeko returns -1 with errno ESPIPE; a failed rewind
// leaves the stream where it is.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

namespace {

std::atomic<long> seeks_of_name{0};

// True when this repositioning of `stream` is one to fail.
bool fails(FILE *stream)
{
    const char *name = std::getenv("FAIL_SEEK_NAME");
    if (name == nullptr || stream == nullptr)
        return false;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    const char *slash = std::strrchr(target, '/');
    if (std::strcmp(slash != nullptr ? slash + 1 : target, name) != 0)
        return false;
    const char *from = std::getenv("FAIL_SEEK_FROM");
    const long first = from != nullptr ? std::atol(from) : 1;
    return ++seeks_of_name >= first;
}

template <typename Function>
Function next_of(const char *symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

// The repositioning by `next`, or its failure.
template <typename Offset>
int seek_unless_failing(int (*next)(FILE *, Offset, int), FILE *stream, Offset offset,
                        int whence)
{
    if (fails(stream)) {
        errno = ESPIPE;
        return -1;
    }
    return next(stream, offset, whence);
}

} // namespace

extern "C" {

int fseek(FILE *stream, long offset, int whence)
{
    static const auto next = next_of<int (*)(FILE *, long, int)>("fseek");
    return seek_unless_failing(next, stream, offset, whence);
}

int fseeko(FILE *stream, off_t offset, int whence)
{
    static const auto next = next_of<int (*)(FILE *, off_t, int)>("fseeko");
    return seek_unless_failing(next, stream, offset, whence);
}

void rewind(FILE *stream)
{
    if (fails(stream))
        return;
    static const auto next = next_of<void (*)(FILE *)>("rewind");
    next(stream);
}

} // extern "C"
