// SPDX-License-Identifier: MIT
// The host layer on POSIX (Linux first): DOS-style names on a POSIX file
// system, a rename that never replaces, the free-disk-space report, and the
// Shift-JIS console.
#include "host.h"
#include "host_common.h"
#include "host_posix_cleanup.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

const char *host_edition(void)
{
    return "POSIX";
}

// ---------------------------------------------------------------------------
// Files

std::string host_path(const char *name)
{
    std::string path(name);
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

namespace {

// Where a name is for the *at calls: directly in a work directory of the
// run (its open descriptor and the last component; no link followed
// there), or anywhere else (the current directory's and the whole path).
struct located_name {
    std::string whole;   // the host path, for the interrupt's list
    int directory = AT_FDCWD;
    const char *path = nullptr;
    bool in_work_directory = false;
};

void locate(const char *name, located_name *where)
{
    where->whole = host_path(name);
    size_t last = 0;
    const int held = cleanup_directory_holding(where->whole.c_str(), &last);
    where->in_work_directory = held >= 0;
    where->directory = held >= 0 ? held : AT_FDCWD;
    where->path = where->whole.c_str() + (held >= 0 ? last : 0);
}

// The flags of open() for an fopen mode, and the mode for fdopen (without
// 'x'); false for a mode fopen does not take.
bool open_flags_of_mode(const char *mode, int *flags, std::string *stream_mode)
{
    const bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        *flags = update ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        *flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        *flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return false;
    }
    if (std::strchr(mode, 'x') != nullptr)
        *flags = (*flags & ~O_TRUNC) | O_EXCL;
    *flags |= O_CLOEXEC;
    for (const char *c = mode; *c != '\0'; ++c)
        if (*c != 'x')
            stream_mode->push_back(*c);
    return true;
}

// The stream of an open descriptor; the descriptor is closed when there is
// none.
FILE *stream_of(int descriptor, const std::string &stream_mode)
{
    FILE *stream = descriptor >= 0 ? fdopen(descriptor, stream_mode.c_str()) : nullptr;
    if (descriptor >= 0 && stream == nullptr) {
        const int saved = errno;
        close(descriptor);
        errno = saved;
    }
    return stream;
}

// A new private work file: never through a link, never over a file that
// is there, mode 0600, cleaned up on an interrupt (with its work directory
// when it lies in one).
FILE *create_work_file(const located_name &where)
{
    const int guard = cleanup_begin_creation(where.whole.c_str());
    const int descriptor = openat(where.directory, where.path,
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0)
        cleanup_created(guard);
    FILE *stream = stream_of(descriptor, "wb");
    if (descriptor >= 0 && stream == nullptr) {
        const int saved = errno;
        unlinkat(where.directory, where.path, 0);
        errno = saved;
    }
    if (stream != nullptr && !where.in_work_directory)
        cleanup_add_file(where.whole.c_str());
    cleanup_end_creation(guard);
    return stream;
}

// A file of a work directory in any other mode, never through a link.
FILE *open_in_work_directory(const located_name &where, const char *mode)
{
    int flags = 0;
    std::string stream_mode;
    if (!open_flags_of_mode(mode, &flags, &stream_mode))
        return nullptr;
    return stream_of(openat(where.directory, where.path, flags | O_NOFOLLOW, 0600),
                     stream_mode);
}

// lstat or stat of a located name: a name in a work directory is never
// followed.
int status_of(const located_name &where, struct stat *info, int flags)
{
    return fstatat(where.directory, where.path, info,
                   where.in_work_directory ? AT_SYMLINK_NOFOLLOW : flags);
}

} // namespace

FILE *host_open(const char *name, const char *mode)
{
    located_name where;
    locate(name, &where);
    const bool creating = std::strcmp(mode, "wbx") == 0;
    FILE *stream = creating                  ? create_work_file(where)
                   : where.in_work_directory ? open_in_work_directory(where, mode)
                                             : std::fopen(where.whole.c_str(), mode);
    if (stream == nullptr || creating)
        return stream;   // a file made by the exclusive creation is no directory
    // A directory is no file: on DOS it cannot be opened, and reading one
    // here would look like an empty file.
    struct stat info;
    if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

int host_close(stream_handle &handle)
{
    FILE *stream = handle.release();
    return stream != nullptr ? std::fclose(stream) : 0;
}

int host_remove(const char *name)
{
    located_name where;
    locate(name, &where);
    int removed = unlinkat(where.directory, where.path, 0);
    if (removed != 0 && errno == EISDIR && !where.in_work_directory)
        removed = unlinkat(where.directory, where.path, AT_REMOVEDIR);   // as remove() does
    // A file made in a work directory is never on the interrupt's list (the
    // directory goes with all it holds): only others are looked for there.
    if (!where.in_work_directory) {
        const int saved = errno;
        cleanup_forget_file(where.whole.c_str());
        errno = saved;
    }
    return removed;
}

// renameat2 with RENAME_NOREPLACE through the system call itself, so that a
// C library without the wrapper serves as well.
static int rename_noreplace(const located_name &from, const located_name &to)
{
#ifdef SYS_renameat2
    return static_cast<int>(syscall(SYS_renameat2, from.directory, from.path, to.directory,
                                    to.path, RENAME_NOREPLACE));
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

int host_rename(const char *from, const char *to)
{
    located_name old_name, new_name;
    locate(from, &old_name);
    locate(to, &new_name);
    if (rename_noreplace(old_name, new_name) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return -1;   // EEXIST among them: the target is kept
    // The file system refuses the flag: a second name, then the old one
    // goes.  link() fails when the new name exists, so nothing is replaced.
    if (linkat(old_name.directory, old_name.path, new_name.directory, new_name.path, 0) != 0)
        return -1;
    if (unlinkat(old_name.directory, old_name.path, 0) != 0) {
        const int saved = errno;
        unlinkat(new_name.directory, new_name.path, 0);
        errno = saved;
        return -1;
    }
    return 0;
}

int host_entry_exists(const char *name)
{
    located_name where;
    locate(name, &where);
    struct stat info;
    return status_of(where, &info, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
}

int64_t host_file_size(const char *name)
{
    located_name where;
    locate(name, &where);
    struct stat info;
    if (status_of(where, &info, 0) != 0 || S_ISDIR(info.st_mode))
        return -1;
    return static_cast<int64_t>(info.st_size);
}

int host_same_file(const char *a, const char *b)
{
    host_file_id first, second;
    if (host_file_identity(a, &first) != 0 || host_file_identity(b, &second) != 0)
        return 0;
    return first == second ? 1 : 0;
}

int host_file_identity(const char *name, host_file_id *id)
{
    located_name where;
    locate(name, &where);
    struct stat info;
    if (status_of(where, &info, 0) != 0)
        return -1;
    id->device = static_cast<uint64_t>(info.st_dev);
    id->inode = static_cast<uint64_t>(info.st_ino);
    return 0;
}

// ---------------------------------------------------------------------------
// Environment

const char *host_getenv(const char *name)
{
    return std::getenv(name);
}

int host_cpu_count(void)
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

void host_keep_freed_memory(void)
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

int host_open_file_limit(void)
{
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    const rlim_t wanted = 65536;
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted &&
        (files.rlim_max == RLIM_INFINITY || files.rlim_max > files.rlim_cur)) {
        struct rlimit raised = files;
        raised.rlim_cur =
            files.rlim_max == RLIM_INFINITY || files.rlim_max > wanted ? wanted : files.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur > wanted)
        files.rlim_cur = wanted;
    return static_cast<int>(files.rlim_cur);
}

// ---------------------------------------------------------------------------
// Free disk space

void host_disk_free(uint8_t drive, const char *prefix, disk_free_report *report)
{
    (void)drive;   // the directory itself answers on this host
    *report = disk_free_report{0, 0, 0};
    const std::string path = host_path(prefix != nullptr ? prefix : "");
    struct stat info;
    struct statvfs space;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        statvfs(path.c_str(), &space) != 0)
        return;
    *report = disk_report_for_bytes(uint64_t{space.f_bavail} * space.f_frsize);
}

// ---------------------------------------------------------------------------
// Console

// The conversion of `length` bytes at `in` by `converter` (which may be
// unavailable: -1).  A byte that does not convert is replaced by
// `replacement`, or passes through as it is when that is null.
static std::string convert_all(iconv_t converter, const char *in, size_t left,
                               const char *replacement)
{
    std::string out;
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // No converter on this system: only ASCII is sure.
        for (; left > 0 && replacement != nullptr; ++in, --left)
            if (static_cast<unsigned char>(*in) < 0x80)
                out.push_back(*in);
            else
                out += replacement;
        out.append(in, left);
        return out;
    }
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char *next_in = const_cast<char *>(in);
    char chunk[256];
    while (left > 0) {
        char *next = chunk;
        size_t room = sizeof chunk;
        const size_t done = iconv(converter, &next_in, &left, &next, &room);
        out.append(chunk, static_cast<size_t>(next - chunk));
        if (done != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // A byte that is not of the input's encoding (or cut short at its
        // end), or a character that the output's lacks: one byte is taken.
        if (replacement != nullptr)
            out += replacement;
        else
            out.push_back(*next_in);
        ++next_in;
        --left;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// Each converter keeps a state: one thread at a time uses it.
std::string to_shift_jis(const char *utf8)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    static iconv_t converter = iconv_open("CP932", "UTF-8");
    return convert_all(converter, utf8, std::strlen(utf8), nullptr);
}

std::string cp932_to_utf8(const uint8_t *bytes, size_t length)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    static iconv_t converter = iconv_open("UTF-8", "CP932");
    return convert_all(converter, reinterpret_cast<const char *>(bytes), length,
                       "\xEF\xBF\xBD");
}

std::string host_name_utf8(const char *name)
{
    return valid_utf8(name);
}

// True when standard output is a terminal whose locale's character set is
// UTF-8; asked once per run.  The locale is queried without changing the
// program's own.
static bool console_is_utf8_terminal()
{
    static const bool answer = [] {
        if (!isatty(STDOUT_FILENO))
            return false;
        locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (locale == static_cast<locale_t>(0))
            return false;
        const char *codeset = nl_langinfo_l(CODESET, locale);
        const bool utf8 = codeset != nullptr &&
                          (std::strcmp(codeset, "UTF-8") == 0 ||
                           std::strcmp(codeset, "utf8") == 0);
        freelocale(locale);
        return utf8;
    }();
    return answer;
}

// The console form of a format: its Shift-JIS bytes, or the format itself on
// a UTF-8 terminal.  Every format is converted once (the programs use a
// handful); the cache may be asked from any thread.
static const char *console_format(const char *format)
{
    return console_is_utf8_terminal() ? format : shift_jis_format(format);
}

int con_printf(const char *format, ...)
{
    const char *text = console_format(format);
    va_list args;
    va_start(args, format);
    const int written = std::vfprintf(stdout, text, args);
    va_end(args);
    return written;
}

void con_format(std::string *out, const char *format, ...)
{
    const char *text = console_format(format);
    va_list args;
    va_start(args, format);
    out->append(formatted_text(text, args));
    va_end(args);
}

void con_write(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void con_write_utf8(const std::string &text)
{
    con_write(text);
}

void con_write_error_utf8(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void con_write_ascii(const char *text)
{
    std::fputs(text, stdout);
}

void con_clear_screen(void)
{
    if (isatty(STDOUT_FILENO))
        std::fputs("\x1b[2J\x1b[H", stdout);
}
