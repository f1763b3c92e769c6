// open_failure_shim - a library for LD_PRELOAD that makes one file impossible
// to open, as a file without permission is for an ordinary user (the tests
// run as root, for whom permissions open everything).
//
//   FAIL_OPEN_PATH   the file; compared with the name that fopen is given,
//                    both with their directory part resolved (realpath), so
//                    that a relative and an absolute name of it are the same
//   FAIL_OPEN_MODE   the first letter of the modes that fail: "r" (also
//                    "rb"), "w" (also "wb", "wbx"), "a"; unset: every mode
//   FAIL_OPEN_AFTER  N: the first N - 1 opens of the file in those modes
//                    succeed, the Nth and every later one fail; unset: all
//
// A failing open returns a null stream with errno EACCES and opens nothing.
// Every other open goes to the next fopen (the C library's, or a sanitizer's
// in between).  The programs open their files through std::fopen only (in
// the host layer), so fopen and fopen64 are all there is to take over.
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cerrno>
#include <string>

namespace {

typedef FILE *(*fopen_function)(const char *, const char *);

// The name with its directory part resolved; the name as given when the
// directory does not exist.
std::string resolved(const char *name)
{
    const char *slash = strrchr(name, '/');
    std::string directory = slash == nullptr ? std::string(".")
                            : slash == name  ? std::string("/")
                                             : std::string(name, static_cast<size_t>(slash - name));
    char buffer[PATH_MAX];
    if (realpath(directory.c_str(), buffer) == nullptr)
        return name;
    std::string path = buffer;
    if (path.back() != '/')
        path.push_back('/');
    return path + (slash == nullptr ? name : slash + 1);
}

// Opens of the file in the failing modes so far.
unsigned long matching_opens = 0;

// True when this open is to fail.
bool open_fails(const char *name, const char *mode)
{
    const char *target = getenv("FAIL_OPEN_PATH");
    if (target == nullptr || target[0] == '\0' || name == nullptr || mode == nullptr)
        return false;
    const char *modes = getenv("FAIL_OPEN_MODE");
    if (modes != nullptr && modes[0] != '\0' && mode[0] != modes[0])
        return false;
    if (strcmp(name, target) != 0 && resolved(name) != resolved(target))
        return false;
    ++matching_opens;
    const char *after = getenv("FAIL_OPEN_AFTER");
    const unsigned long first_failing =
        after != nullptr && after[0] != '\0' ? strtoul(after, nullptr, 10) : 1;
    return matching_opens >= first_failing;
}

FILE *open_or_fail(const char *symbol, fopen_function *next, const char *name,
                   const char *mode)
{
    if (open_fails(name, mode)) {
        errno = EACCES;
        return nullptr;
    }
    if (*next == nullptr)
        *next = reinterpret_cast<fopen_function>(dlsym(RTLD_NEXT, symbol));
    if (*next == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return (*next)(name, mode);
}

fopen_function next_fopen = nullptr;
fopen_function next_fopen64 = nullptr;

}  // namespace

extern "C" FILE *fopen(const char *name, const char *mode)
{
    return open_or_fail("fopen", &next_fopen, name, mode);
}

extern "C" FILE *fopen64(const char *name, const char *mode)
{
    return open_or_fail("fopen64", &next_fopen64, name, mode);
}
