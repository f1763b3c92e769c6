// host.h - the host layer: the platform services the programs were designed
// around (DOS file names, a rename that never replaces, the free-disk-space
// service, the Shift-JIS console), provided on a POSIX host.
//
// Every name that reaches the host's file system goes through host_path, which
// turns each backslash into '/': the programs form names such as
// "/tmp\A.px", and the file really is /tmp/A.px.  Messages show the names as
// the programs formed them.
#ifndef HOST_H
#define HOST_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// ---------------------------------------------------------------------------
// Files

// The name with every backslash turned into '/'.
std::string host_path(const char *name);

// A stream that closes itself: the one file handle type of the library and
// the programs.  Close it explicitly (host_close) where the result of the
// close matters.
struct file_closer {
    void operator()(FILE *stream) const
    {
        if (stream != nullptr)
            std::fclose(stream);
    }
};
typedef std::unique_ptr<FILE, file_closer> stream_handle;

// Closes the handle's stream (if any) and empties the handle; 0 when the
// stream closed cleanly (every buffered byte written), else EOF.
int host_close(stream_handle &handle);

// fopen on the mapped name.  Modes as fopen's; "wbx" creates exclusively.
FILE *host_open(const char *name, const char *mode);
// remove() on the mapped name; 0 on success.
int host_remove(const char *name);
// Gives `from` the name `to`; never replaces an existing `to`.  0 on success,
// -1 on failure (also when `to` exists).
int host_rename(const char *from, const char *to);
// Gives `from` the name `to`, replacing a plain file of that name in one
// step (for the newer tools' --force); anything else of that name (a device,
// a pipe, a directory, a link) is kept and the call fails.  0 on success,
// -1 on failure.
int host_replace(const char *from, const char *to);
// Size in bytes of the named file; -1 when it has none (no such file).
int64_t host_file_size(const char *name);
// 1 when both names name the same existing file (same device and inode).
int host_same_file(const char *a, const char *b);

// Byte I/O of the buffered streams, without per-call locking (the programs
// are single-threaded).
inline int host_getc(FILE *stream) { return getc_unlocked(stream); }
inline int host_putc(int byte, FILE *stream) { return putc_unlocked(byte, stream); }

// ---------------------------------------------------------------------------
// Environment

// The value of an environment variable, or null when it is not set.
const char *host_getenv(const char *name);

// ---------------------------------------------------------------------------
// Free disk space, as the DOS service reports it: three 16-bit values whose
// product (bytes per sector * sectors per cluster * available clusters)
// always fits a signed 32-bit number.

struct disk_free_report {
    uint16_t available_clusters;
    uint16_t bytes_per_sector;
    uint16_t sectors_per_cluster;
};

// Drive number of a work directory prefix: 1 for A, 2 for B ...; a character
// code above 0x60 minus 0x60, any other minus 0x40, in 8-bit arithmetic.
uint8_t drive_number(const char *prefix);

// The free space of drive `drive`.  On this host the query is answered for
// the directory that `prefix` names (the drive number is not needed); a
// directory that does not exist reports all zeros.
void host_disk_free(uint8_t drive, const char *prefix, disk_free_report *report);

// Free bytes of a report: the signed 32-bit product of its three values.
int32_t disk_free_bytes(const disk_free_report *report);

// The report for a number of free bytes: exact to the sector, clamped so that
// its product stays within a signed 32-bit number (about 2 GiB at most).
disk_free_report disk_report_for_bytes(uint64_t free_bytes);

// ---------------------------------------------------------------------------
// Console

// Formatted output to standard output.  `format` is written in the source as
// UTF-8; standard output carries it in Shift-JIS (code page 932) unless it
// is a terminal whose locale's character set is UTF-8.  Arguments (file
// names) pass through unchanged.  Returns what vfprintf returns.
int con_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Clears the text screen and puts the cursor at its top-left corner; only
// when standard output is a terminal.
void con_clear_screen(void);

// The Shift-JIS bytes of a UTF-8 text (via iconv, CP932); what cannot be
// converted passes through unchanged.
std::string to_shift_jis(const char *utf8);

#endif
