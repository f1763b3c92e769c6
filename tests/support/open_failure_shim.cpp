// SPDX-License-Identifier: MIT
// open_failure_shim - a library for LD_PRELOAD that makes one file impossible
// to open, as a file without permission is for an ordinary user (the tests
// run as root, for whom permissions open everything), or that delivers a
// signal at a chosen open, so that an interrupt comes at a moment chosen by
// a count instead of a clock.
//
//   FAIL_OPEN_PATH   the file; compared with the name that an open is given,
//                    both with their directory part resolved (realpath), so
//                    that a relative and an absolute name of it are the same
//   FAIL_OPEN_NAME   instead of FAIL_OPEN_PATH: every file whose last
//                    component is this name, in whatever directory (a work
//                    directory's random name cannot be known
//                    beforehand); a "*" at its end matches any rest
//   FAIL_OPEN_MODE   the first letter of the modes that fail: "r" (also
//                    "rb"), "w" (also "wb", "wbx"; for open(), any flags but
//                    O_RDONLY), "a"; unset: every mode
//   FAIL_OPEN_AFTER  N: the first N - 1 opens of the file in those modes
//                    succeed, the Nth and every later one fail; unset: all
//   FAIL_OPEN_LAST   M: the Mth open is the last that fails, later ones
//                    succeed again; unset: none is the last
//   FAIL_MKDTEMP     set: every mkdtemp fails with EACCES
//
//   SIGNAL_AT_NAME   the last component of a name (a "*" at its end as
//                    above); together with
//   SIGNAL_AT_COUNT  N and
//   SIGNAL_NUMBER    S: the Nth open of a file of that name raises signal S
//                    just before the open is made
//   SIGNAL_AFTER_CALL  N, with SIGNAL_NUMBER S: right after the Nth call
//                    that opens or makes anything (every open, whatever its
//                    name, mkdtemp and mkdir) has returned, signal S is
//                    raised, before its caller has seen the result
//
//   FAIL_UNLINK_NAME a last component as FAIL_OPEN_NAME: unlink, unlinkat
//                    and remove of every name with that last component fail
//                    with EACCES and remove nothing
//
// A failing open returns a null stream (or -1) with errno EACCES and opens
// nothing.  Every other call goes to the next definition (the C library's,
// or a sanitizer's in between).  The host layer opens files through fopen,
// open and openat, makes directories with mkdtemp and removes files with
// unlink and unlinkat: those are taken over.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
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

// True when `name` is `pattern`, or begins with it when it ends in '*'.
bool name_matches(const char *name, const char *pattern)
{
    const size_t length = strlen(pattern);
    if (length > 0 && pattern[length - 1] == '*')
        return strncmp(name, pattern, length - 1) == 0;
    return strcmp(name, pattern) == 0;
}

// The last component of a name.
const char *last_component(const char *name)
{
    const char *slash = strrchr(name, '/');
    return slash == nullptr ? name : slash + 1;
}

// Opens of the file in the failing modes so far.
unsigned long matching_opens = 0;
unsigned long signal_opens = 0;

// Raises the chosen signal when this open of a file is the chosen one.
void signal_at(const char *name)
{
    const char *target = getenv("SIGNAL_AT_NAME");
    if (target == nullptr || target[0] == '\0' || name == nullptr ||
        !name_matches(last_component(name), target))
        return;
    const char *count = getenv("SIGNAL_AT_COUNT");
    const char *number = getenv("SIGNAL_NUMBER");
    if (count == nullptr || number == nullptr)
        return;
    if (++signal_opens == strtoul(count, nullptr, 10))
        raise(static_cast<int>(strtol(number, nullptr, 10)));
}

// Calls that open or make something, so far.
unsigned long calls_made = 0;

// Raises the chosen signal when the call that has just returned is the
// chosen one; errno is kept for the caller.
void signal_after_call()
{
    const char *count = getenv("SIGNAL_AFTER_CALL");
    const char *number = getenv("SIGNAL_NUMBER");
    if (count == nullptr || count[0] == '\0' || number == nullptr)
        return;
    if (++calls_made != strtoul(count, nullptr, 10))
        return;
    const int saved = errno;
    raise(static_cast<int>(strtol(number, nullptr, 10)));
    errno = saved;
}

// The result of a call, after the signal that may follow it.
template <typename Result>
Result after_call(Result result)
{
    signal_after_call();
    return result;
}

// True when removing `name` is to fail.
bool unlink_fails(const char *name)
{
    const char *target = getenv("FAIL_UNLINK_NAME");
    return target != nullptr && target[0] != '\0' && name != nullptr &&
           name_matches(last_component(name), target);
}

// True when this open is to fail.  `mode_letter` is the first letter of an
// fopen mode, or 'r'/'w' for open().
bool open_fails(const char *name, char mode_letter)
{
    signal_at(name);
    const char *target = getenv("FAIL_OPEN_PATH");
    const char *target_name = getenv("FAIL_OPEN_NAME");
    const bool by_path = target != nullptr && target[0] != '\0';
    const bool by_name = target_name != nullptr && target_name[0] != '\0';
    if ((!by_path && !by_name) || name == nullptr)
        return false;
    const char *modes = getenv("FAIL_OPEN_MODE");
    if (modes != nullptr && modes[0] != '\0' && mode_letter != modes[0])
        return false;
    if (by_name ? !name_matches(last_component(name), target_name)
                : strcmp(name, target) != 0 && resolved(name) != resolved(target))
        return false;
    ++matching_opens;
    const char *after = getenv("FAIL_OPEN_AFTER");
    const unsigned long first_failing =
        after != nullptr && after[0] != '\0' ? strtoul(after, nullptr, 10) : 1;
    const char *last = getenv("FAIL_OPEN_LAST");
    const unsigned long last_failing =
        last != nullptr && last[0] != '\0' ? strtoul(last, nullptr, 10) : ULONG_MAX;
    return matching_opens >= first_failing && matching_opens <= last_failing;
}

template <typename Function>
Function next_definition(const char *symbol, Function *cached)
{
    if (*cached == nullptr)
        *cached = reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
    return *cached;
}

FILE *open_or_fail(const char *symbol, fopen_function *next, const char *name,
                   const char *mode)
{
    if (mode != nullptr && open_fails(name, mode[0])) {
        errno = EACCES;
        return after_call<FILE *>(nullptr);
    }
    if (next_definition(symbol, next) == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return after_call((*next)(name, mode));
}

fopen_function next_fopen = nullptr;
fopen_function next_fopen64 = nullptr;

typedef int (*open_function)(const char *, int, ...);
typedef int (*openat_function)(int, const char *, int, ...);
typedef char *(*mkdtemp_function)(char *);
typedef int (*mkdir_function)(const char *, mode_t);
typedef int (*mkdirat_function)(int, const char *, mode_t);
typedef int (*unlink_function)(const char *);
typedef int (*unlinkat_function)(int, const char *, int);
open_function next_open = nullptr;
open_function next_open64 = nullptr;
openat_function next_openat = nullptr;
openat_function next_openat64 = nullptr;
mkdtemp_function next_mkdtemp = nullptr;
mkdir_function next_mkdir = nullptr;
mkdirat_function next_mkdirat = nullptr;
unlink_function next_unlink = nullptr;
unlink_function next_remove = nullptr;
unlinkat_function next_unlinkat = nullptr;

char open_mode_letter(int flags)
{
    return (flags & O_ACCMODE) == O_RDONLY ? 'r' : 'w';
}

// The mode argument of an open that creates.
mode_t creation_mode(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int plain_open(const char *symbol, open_function *next, const char *name, int flags,
               mode_t mode)
{
    if (open_fails(name, open_mode_letter(flags))) {
        errno = EACCES;
        return after_call(-1);
    }
    if (next_definition(symbol, next) == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return after_call((*next)(name, flags, mode));
}

int open_at(const char *symbol, openat_function *next, int directory, const char *name,
            int flags, mode_t mode)
{
    if (open_fails(name, open_mode_letter(flags))) {
        errno = EACCES;
        return after_call(-1);
    }
    if (next_definition(symbol, next) == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return after_call((*next)(directory, name, flags, mode));
}

// A removal of `name` through the next definition of `symbol` (called with
// `args`), unless it is to fail.
template <typename Function, typename... Args>
int remove_or_fail(const char *symbol, Function *next, const char *name, Args... args)
{
    if (unlink_fails(name)) {
        errno = EACCES;
        return -1;
    }
    if (next_definition(symbol, next) == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return (*next)(args...);
}

}  // namespace

extern "C" FILE *fopen(const char *name, const char *mode)
{
    return open_or_fail("fopen", &next_fopen, name, mode);
}

extern "C" FILE *fopen64(const char *name, const char *mode)
{
    return open_or_fail("fopen64", &next_fopen64, name, mode);
}

extern "C" int open(const char *name, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = creation_mode(flags, args);
    va_end(args);
    return plain_open("open", &next_open, name, flags, mode);
}

extern "C" int open64(const char *name, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = creation_mode(flags, args);
    va_end(args);
    return plain_open("open64", &next_open64, name, flags, mode);
}

extern "C" int openat(int directory, const char *name, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = creation_mode(flags, args);
    va_end(args);
    return open_at("openat", &next_openat, directory, name, flags, mode);
}

extern "C" int openat64(int directory, const char *name, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = creation_mode(flags, args);
    va_end(args);
    return open_at("openat64", &next_openat64, directory, name, flags, mode);
}

extern "C" char *mkdtemp(char *name_template)
{
    const char *fail = getenv("FAIL_MKDTEMP");
    if (fail != nullptr && fail[0] != '\0') {
        errno = EACCES;
        return after_call<char *>(nullptr);
    }
    if (next_definition("mkdtemp", &next_mkdtemp) == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return after_call(next_mkdtemp(name_template));
}

extern "C" int mkdir(const char *name, mode_t mode)
{
    if (next_definition("mkdir", &next_mkdir) == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return after_call(next_mkdir(name, mode));
}

extern "C" int mkdirat(int directory, const char *name, mode_t mode)
{
    if (next_definition("mkdirat", &next_mkdirat) == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return after_call(next_mkdirat(directory, name, mode));
}

extern "C" int unlink(const char *name)
{
    return remove_or_fail("unlink", &next_unlink, name, name);
}

extern "C" int remove(const char *name)
{
    return remove_or_fail("remove", &next_remove, name, name);
}

extern "C" int unlinkat(int directory, const char *name, int flags)
{
    return remove_or_fail("unlinkat", &next_unlinkat, name, directory, name, flags);
}
