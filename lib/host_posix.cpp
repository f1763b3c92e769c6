// The host layer on POSIX (Linux first): DOS-style names on a POSIX file
// system, a rename that never replaces, the free-disk-space report, and the
// Shift-JIS console.
#include "host.h"
#include "host_posix_cleanup.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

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

// A new private work file: never through a link, never over a file that
// is there, mode 0600, cleaned up on an interrupt.
static FILE *create_work_file(const std::string &path)
{
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return nullptr;
    FILE *stream = fdopen(descriptor, "wb");
    if (stream == nullptr) {
        const int saved = errno;
        close(descriptor);
        unlink(path.c_str());
        errno = saved;
        return nullptr;
    }
    if (!cleanup_covers(path.c_str()))
        cleanup_add_file(path.c_str());
    return stream;
}

FILE *host_open(const char *name, const char *mode)
{
    if (std::strcmp(mode, "wbx") == 0)
        return create_work_file(host_path(name));
    FILE *stream = std::fopen(host_path(name).c_str(), mode);
    if (stream == nullptr)
        return nullptr;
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
    const std::string path = host_path(name);
    const int removed = std::remove(path.c_str());
    cleanup_forget_file(path.c_str());
    return removed;
}

// renameat2 with RENAME_NOREPLACE through the system call itself, so that a
// C library without the wrapper serves as well.
static int rename_noreplace(const char *from, const char *to)
{
#ifdef SYS_renameat2
    return static_cast<int>(
        syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

int host_rename(const char *from, const char *to)
{
    const std::string old_path = host_path(from);
    const std::string new_path = host_path(to);
    if (rename_noreplace(old_path.c_str(), new_path.c_str()) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return -1;   // EEXIST among them: the target is kept
    // The file system refuses the flag: a second name, then the old one
    // goes.  link() fails when the new name exists, so nothing is replaced.
    if (link(old_path.c_str(), new_path.c_str()) != 0)
        return -1;
    if (unlink(old_path.c_str()) != 0) {
        const int saved = errno;
        unlink(new_path.c_str());
        errno = saved;
        return -1;
    }
    return 0;
}

int64_t host_file_size(const char *name)
{
    struct stat info;
    if (stat(host_path(name).c_str(), &info) != 0 || S_ISDIR(info.st_mode))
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
    struct stat info;
    if (stat(host_path(name).c_str(), &info) != 0)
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

// ---------------------------------------------------------------------------
// Free disk space

uint8_t drive_number(const char *prefix)
{
    const uint8_t first = static_cast<uint8_t>(prefix != nullptr ? prefix[0] : 0);
    return static_cast<uint8_t>(first > 0x60 ? first - 0x60 : first - 0x40);
}

enum : uint32_t {
    REPORT_SECTOR_BYTES = 512,
    REPORT_MAX_CLUSTERS = 65535,
    // 512 * 64 * 65535 = 2,147,450,880: the largest report below 2^31.
    REPORT_MAX_SECTORS_PER_CLUSTER = 64,
};

disk_free_report disk_report_for_bytes(uint64_t free_bytes)
{
    const uint64_t max_sectors =
        uint64_t{REPORT_MAX_SECTORS_PER_CLUSTER} * REPORT_MAX_CLUSTERS;
    uint64_t sectors = free_bytes / REPORT_SECTOR_BYTES;
    if (sectors > max_sectors)
        sectors = max_sectors;
    // The fewest sectors per cluster that keep the clusters within 16 bits:
    // one (exact to the sector) up to 65535 sectors.
    uint64_t per_cluster = (sectors + REPORT_MAX_CLUSTERS - 1) / REPORT_MAX_CLUSTERS;
    if (per_cluster == 0)
        per_cluster = 1;
    disk_free_report report;
    report.available_clusters = static_cast<uint16_t>(sectors / per_cluster);
    report.bytes_per_sector = static_cast<uint16_t>(REPORT_SECTOR_BYTES);
    report.sectors_per_cluster = static_cast<uint16_t>(per_cluster);
    return report;
}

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

int32_t disk_free_bytes(const disk_free_report *report)
{
    // The report's product stays below 2^31 (disk_report_for_bytes).
    return static_cast<int32_t>(report->bytes_per_sector) *
           static_cast<int32_t>(report->sectors_per_cluster) *
           static_cast<int32_t>(report->available_clusters);
}

// ---------------------------------------------------------------------------
// Console

std::string to_shift_jis(const char *utf8)
{
    static iconv_t converter = iconv_open("CP932", "UTF-8");
    std::string out;
    size_t left = std::strlen(utf8);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        out.assign(utf8, left);
        return out;
    }
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(utf8);
    char chunk[256];
    while (left > 0) {
        char *next = chunk;
        size_t room = sizeof chunk;
        const size_t done = iconv(converter, &in, &left, &next, &room);
        out.append(chunk, static_cast<size_t>(next - chunk));
        if (done != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // A byte that is no UTF-8, or a character that code page 932 lacks,
        // passes through as it is, byte by byte.
        out.push_back(*in);
        ++in;
        --left;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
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

int con_printf(const char *format, ...)
{
    const char *text = format;
    if (!console_is_utf8_terminal()) {
        // Every format converted once; the programs use a handful.
        static std::unordered_map<std::string, std::string> converted;
        auto found = converted.find(format);
        if (found == converted.end())
            found = converted.emplace(format, to_shift_jis(format)).first;
        text = found->second.c_str();
    }
    va_list args;
    va_start(args, format);
    const int written = std::vfprintf(stdout, text, args);
    va_end(args);
    return written;
}

void con_clear_screen(void)
{
    if (isatty(STDOUT_FILENO))
        std::fputs("\x1b[2J\x1b[H", stdout);
}
