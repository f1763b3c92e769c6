// SPDX-License-Identifier: MIT
// host.h - the host layer: the platform services the programs were designed
// around (DOS file names, a rename that never replaces, the free-disk-space
// service, the Shift-JIS console), provided on a POSIX host (host_posix*.cpp)
// and on Windows (host_windows*.cpp).
//
// Every name that reaches the host's file system goes through host_path.  On
// POSIX it turns each backslash into '/': the programs form names such as
// "/tmp\A.px", and the file really is /tmp/A.px.  On Windows the backslash
// is native and a name is turned into UTF-16 at the file API from the
// program's encoding of names: Shift-JIS (code page 932) bytes for the three
// original programs, as on the PC-98, and UTF-8 for the newer tools, so that
// their names may hold any character.  Messages show the names as the
// programs formed them.
#ifndef HOST_H
#define HOST_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

// ---------------------------------------------------------------------------
// Program entry
//
// A program defines program_main instead of main; the host's entry object
// (host_posix_entry.cpp, host_windows_entry.cpp), linked into the programs
// only, calls it.  On POSIX the arguments are passed as they are.  On Windows
// they arrive as UTF-16 and are passed in the program's encoding of names,
// chosen by the entry it links: program_entry (the original programs) passes
// code page 932 bytes, where a character that code page cannot hold becomes
// '?', which no Windows file name holds, so that the name is refused where
// the program opens it; tool_entry (the newer tools) passes UTF-8, and every
// name the host layer takes from such a program is UTF-8 too (the file
// calls, the outputs, the environment).
int program_main(int argc, char **argv);

// The host the programs were built for, as their banners name it: "POSIX"
// or "Windows".
const char *host_edition(void);

// Runs `step`, catching the failure of an allocation in it (std::bad_alloc):
// true when it ran, false when memory ran short.  The boundary of a thread's
// work or a program's run, where that failure becomes an answer; the objects
// of the step are gone by then, as on any other way out.
template <typename Step>
bool step_with_memory(Step &&step)
{
    try {
        step();
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Files

// The name as the host's file system takes it: on POSIX with every backslash
// turned into '/'; on Windows unchanged.
std::string host_path(const char *name);

// True when `byte` ends the directory part of a name: the backslash, the
// separator of the names the programs form, and '/', which both hosts' file
// systems take as one (POSIX's own; Windows takes it beside the backslash).
// A name's last component, and so its extension, begins after the last.
bool host_separates(char byte);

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

// fopen on the mapped name, with the modes of fopen, except "wbx": a new
// file of that name, created exclusively and never through a link (a link
// or any other file already there makes it fail with EEXIST), mode 0600 (a
// work file, private to the user), and removed when an interrupt ends the
// run unless host_remove removed it before.  On Windows every stream is
// opened in binary mode with sharing that lets its name be removed.
FILE *host_open(const char *name, const char *mode);
// A buffer for the stream of a work file, lent by the host when a stream is
// buffered in it: a buffer given back is lent again, so that a thread that
// writes and reads work file after work file allocates none after its
// first, and a work file of up to BYTES bytes goes to the disk, or comes
// from it, in one call.  Its bytes are null until then, and where memory
// was short (the stream then keeps a buffer of its own).  A stream buffered
// in it is closed before the buffer goes.
struct host_stream_buffer {
    enum : size_t { BYTES = 128 * 1024 };
    char *bytes = nullptr;

    host_stream_buffer() = default;
    host_stream_buffer(const host_stream_buffer &) = delete;
    host_stream_buffer &operator=(const host_stream_buffer &) = delete;
    ~host_stream_buffer() { give_back(); }
    // A buffer from the host, unless it holds one; and the buffer back to
    // the host (its stream closed), when it holds one.
    void borrow();
    void give_back();
};

// host_open, the stream buffered in `buffer` (borrowed unless it holds one)
// before anything is read or written: its reads come in blocks of the
// buffer's size, and its size is asked of the file only once, by the open.
FILE *host_open_buffered(const char *name, const char *mode, host_stream_buffer *buffer);

// remove() on the mapped name; 0 on success.
int host_remove(const char *name);
// Gives `from` the name `to`; never replaces an existing `to`.  0 on success,
// -1 on failure (also when `to` exists).
int host_rename(const char *from, const char *to);
// 1 when there is an entry of that name, of any kind (a link is not
// followed, a pipe not opened); else 0.
int host_entry_exists(const char *name);
// Size in bytes of the named file; -1 when it has none (no such file).
int64_t host_file_size(const char *name);
// 1 when both names name the same existing file (same device and inode).
int host_same_file(const char *a, const char *b);

// What makes an existing file the one it is (on this host its device and
// inode): names with equal identities name one file, so many names can be
// compared by sorting their identities instead of pair by pair.
struct host_file_id {
    uint64_t device = 0;
    uint64_t inode = 0;
};
inline bool operator==(const host_file_id &a, const host_file_id &b)
{
    return a.device == b.device && a.inode == b.inode;
}
inline bool operator<(const host_file_id &a, const host_file_id &b)
{
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}
// 0 with `id` filled; -1 when there is no such file.
int host_file_identity(const char *name, host_file_id *id);

// ---------------------------------------------------------------------------
// Work directories

// A run's private work directory.  The value owns it: when the value goes,
// the directory goes with every file in it, and so it does when an
// interrupt ends the run.
//
// The host holds the directory open from the moment it is made, and every
// file call above given a name directly in it ("<directory>\<file>") acts
// relative to that open directory, never following a link there: a
// directory put in its place under its name (after another user renamed it
// away) is never written to, read or emptied.
struct work_directory {
    // The directory as the programs form names: the parent prefix, the
    // stem, "-" and six random characters; empty while there is none.
    std::string name;

    work_directory() = default;
    work_directory(const work_directory &) = delete;
    work_directory &operator=(const work_directory &) = delete;
    ~work_directory();
};

// Makes a new directory `stem`-XXXXXX (mode 0700, a name no file had) under
// `parent`: a directory prefix ending in a separator, or "" for the current
// directory.  0 on success; -1 with errno set (and `directory` empty).
int host_make_work_directory(const char *parent, const char *stem,
                             work_directory *directory);

// Removes the directory and every file in it, now; the value is then empty.
// Its name is removed only while it is still that directory.  0 on success
// (also for an empty value); -1 with errno when a file or the directory
// could not be removed.
int host_remove_work_directory(work_directory *directory);

// The name of the file `file` in the directory `directory`: its name, a
// backslash and `file`.
std::string name_in_directory(const std::string &directory, const char *file);
// The name of the file `file` in the work directory.
std::string work_file_path(const work_directory &directory, const char *file);

// The name of the process's first work directory that is still there,
// where the writer keeps its own work files; false when there is none (the
// writer then keeps them in the current directory).
bool host_writer_directory(std::string *name);

// ---------------------------------------------------------------------------
// Outputs, whole or not at all
//
// An output is written under a temporary name beside its final one
// (".NAME.XXXXXX" in the same directory, created exclusively with mode 0600,
// so that no one else can read it while it is being written) and renamed
// into place once it is complete; just before the rename it gets its final
// mode: 0666 less the process's umask, or the permissions it was given with
// host_take_permissions.  Until then an interrupt removes it.

// The permissions a new file takes from an original: its permission bits
// (never the set-user-ID or set-group-ID bit), its owner and its group.
struct host_permissions {
    bool known = false;
    uint32_t mode = 0;     // within 0777
    uint32_t owner = 0;
    uint32_t group = 0;
};

// The permissions of the file open as `stream`, asked of the open file itself
// (never of a name, which may lead elsewhere by now).  0 on success; -1 when
// they cannot be had.
int host_stream_permissions(FILE *stream, host_permissions *permissions);

struct host_output {
    std::string final_name;
    std::string temp_name;
    FILE *stream = nullptr;   // open for binary writing; owned by the value
    // The final permissions; unknown: 0666 less the umask.
    host_permissions permissions;
    // POSIX: the temporary file, open until the commit gives it its final
    // mode (the stream may be closed long before); owned by the value.
    int descriptor = -1;
    // Written straight into its name (a device or a pipe the user named, or
    // standard output): no temporary name, nothing renamed; the commit
    // flushes and closes it, a discard cannot take back what was written.
    bool direct = false;
    bool standard = false;    // the stream is standard output: never closed

    host_output() = default;
    host_output(const host_output &) = delete;
    host_output &operator=(const host_output &) = delete;
    ~host_output();           // discards an output that was not committed
};

// What the rename into place may replace.
enum output_replacing {
    OUTPUT_KEEPS_EXISTING,   // nothing: the name must be free
    OUTPUT_REPLACES_FILE,    // a plain file of that name
    OUTPUT_REPLACES_NAME,    // a plain file or a link of that name (the link
                             // itself, never what it names)
};

// Begins the output `final_name`.  Refuses (-1, errno EEXIST or EISDIR) a
// name that is a directory, a device, a pipe or a socket, and -1 with errno
// when the temporary file cannot be made; 0 on success.
int host_begin_output(const char *final_name, host_output *output);

// True when `name` is a character device or a FIFO, after links
// (/dev/null, /dev/stdout, a named pipe): something to write to directly,
// where no file is made.  On Windows the device NUL and named pipes
// (\\.\pipe\...).
bool host_writes_directly(const char *name);

// Begins an output written directly into `final_name`, which must be what
// host_writes_directly takes (else -1, errno EEXIST): nothing is created,
// nothing truncated.  For the names the user gives; the names a program
// forms itself go through host_begin_output, which refuses them.
int host_begin_direct_output(const char *final_name, host_output *output);

// Begins an output on standard output, in binary mode, written directly.
int host_begin_standard_output(host_output *output);

// What has a name, seen without following a link: for telling what is in
// the way of an output.
enum host_entry_kind {
    ENTRY_NONE,        // nothing has the name
    ENTRY_FILE,        // a plain file
    ENTRY_DIRECTORY,
    ENTRY_LINK,        // a symbolic link (on Windows a reparse point)
    ENTRY_DEVICE,      // a character or block device
    ENTRY_PIPE,        // a FIFO
    ENTRY_SOCKET,
};
host_entry_kind host_entry_kind_of(const char *name);

// Puts `stream` (standard input or output) in binary mode: nothing on
// POSIX, no line-end translation on Windows.
void host_binary_mode(FILE *stream);

// True when `stream` is a terminal (on Windows, a console).
bool host_is_terminal(FILE *stream);

// Gives the output, when it is committed, the permissions of an original
// (host_stream_permissions): its permission bits; its owner where the
// process may give any owner (root), and its group where the process may
// give that group (root, or a user of that group); else they stay the
// process's own.  On Windows nothing is carried: a new file takes its
// directory's access rights.  -1 when the permissions are not known or the
// output is not begun.
int host_take_permissions(host_output *output, const host_permissions &original);

// Flushes and closes the output's stream, keeping it under its temporary
// name for a commit to come (a picture whose turn has not come yet).  0 on
// success; -1 when the bytes could not all be written, and the temporary
// file is then removed.
int host_finish_output(host_output *output);

// Flushes and closes the output (unless it is finished), gives it its final
// mode (and owner) and renames it into place, replacing what `replacing`
// allows.  0 on success; -1 with errno on any failure, and the temporary
// file is then removed.  On Windows a file
// marked read-only is never replaced (EACCES).
int host_commit_output(host_output *output, output_replacing replacing);

// Closes and removes the temporary file; nothing appears under the name.
void host_discard_output(host_output *output);

// ---------------------------------------------------------------------------
// Interrupts
//
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE remove every work directory,
// "wbx" work file and uncommitted output of the run, make the rename below,
// and then end the process by the same signal.  SIGXFSZ is ignored, so that
// a write past the file-size limit fails like a write to a full disk.  All
// of this is in place from the first work directory, work file or output.
// On Windows, Ctrl-C, Ctrl-Break and closing the console do the same and end
// the process with status 0xC000013A, as Windows ends a program on Ctrl-C.

// On an interrupt, `from` is renamed back to `to` (unless a file has that
// name by then): a picture moved to its backup name before its new version
// is complete.  Set it before the move (host_rename): until then it does
// nothing, as `to` still has its file.  One such rename at a time;
// host_forget_restore drops it.
void host_restore_on_interrupt(const char *from, const char *to);
void host_forget_restore(void);

// Ends a run that memory failed: removes what an interrupt would (its work
// directories, work files and uncommitted outputs, and puts a picture moved
// to its backup name back), allocating nothing on POSIX, and prints
// "\nfile error [ not enough memory ]\n", the library's text for it.
// Nothing of the run may be made after it; the program then ends with its
// failure status.
void host_fail_for_memory(void);

// Byte I/O of the buffered streams, without per-call locking (the programs
// are single-threaded).
#ifdef _WIN32
inline int host_getc(FILE *stream) { return _getc_nolock(stream); }
inline int host_putc(int byte, FILE *stream) { return _putc_nolock(byte, stream); }
#else
inline int host_getc(FILE *stream) { return getc_unlocked(stream); }
inline int host_putc(int byte, FILE *stream) { return putc_unlocked(byte, stream); }
#endif

// ---------------------------------------------------------------------------
// Environment

// The value of an environment variable, or null when it is not set.
const char *host_getenv(const char *name);

// The number of processors the process may run on (at least 1).
int host_cpu_count(void);

// How many files the process may hold open at once, a finished output
// (host_finish_output) waiting for its commit counting as one (on POSIX it
// holds a descriptor until then).  The POSIX limit on open files is raised
// first as far as the system lets this user.
int host_open_file_limit(void);

// Keeps the memory that the process frees for what it allocates next: the
// C library of a POSIX host would hand it back to the system at once (a
// thread's heap trimmed as soon as 128 KB lie free at its top, every block
// of 128 KB or more in a mapping of its own), and every such return makes
// the system interrupt each core that runs a thread of the process to forget
// the pages; on many threads, picture after picture, that costs more than
// the work.  Nothing on Windows.  For a tool that converts picture after
// picture, called before its threads start.
void host_keep_freed_memory(void);

// Starts `work` on a new thread, added to `threads`; false when the system
// will not start one more (a limit on a user's threads, memory short): the
// caller goes on with the threads it has, or alone.
bool host_start_thread(std::vector<std::thread> *threads, std::function<void()> work);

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

// The free space of drive `drive`.  The query is answered for the directory
// that `prefix` names (the drive number is not needed): on POSIX by its file
// system, on Windows by GetDiskFreeSpaceExW for it, so that a drive letter in
// the prefix names that drive.  A directory (or drive) that does not exist
// reports all zeros.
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
// names) pass through unchanged.  Returns what vfprintf returns.  On Windows:
// to a console whose output code page is 932 the Shift-JIS bytes as they
// are, to any other console the same text through WriteConsoleW, and to a
// file or a pipe the Shift-JIS bytes as on POSIX (line feeds stay LF).
#ifdef _WIN32
#define HOST_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#else
#define HOST_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#endif
int con_printf(const char *format, ...) HOST_PRINTF_FORMAT;

// The bytes that con_printf would write, appended to `out` instead: for a
// thread whose text is printed later, in its turn.  Safe on any thread.
void con_format(std::string *out, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Writes bytes that con_format made to standard output as they are.
void con_write(const std::string &text);
// Writes a text of ASCII characters to standard output as it is, allocating
// nothing: the message of a run that memory failed.
void con_write_ascii(const char *text);

// Clears the text screen and puts the cursor at its top-left corner; only
// when standard output is a terminal (on Windows, a console).
void con_clear_screen(void);

// The Shift-JIS bytes of a UTF-8 text (code page 932: via iconv on POSIX, via
// the system's code page 932 tables on Windows); what cannot be converted
// passes through unchanged.
std::string to_shift_jis(const char *utf8);

// The UTF-8 text of `length` bytes of Shift-JIS (code page 932, via iconv):
// a byte that is no CP932 character, or a lead byte without its trail byte,
// becomes U+FFFD; the bytes 0x00 to 0x7F are ASCII.
std::string cp932_to_utf8(const uint8_t *bytes, size_t length);

// A name as UTF-8 text, for output that must be UTF-8 (JSON).  On POSIX a
// name is bytes, as a rule UTF-8, made valid as valid_utf8 makes it; so is
// a newer tool's name on Windows.  An original program's name on Windows is
// code page 932 bytes, converted as cp932_to_utf8 converts them.
std::string host_name_utf8(const char *name);

// `text` as valid UTF-8: what is not (a byte that begins or continues no
// character, an overlong form, a surrogate, a value past U+10FFFF, a
// character cut short) becomes U+FFFD, one for each longest run of bytes
// that began a character; the rest as it is.
std::string valid_utf8(const char *text);

// Writes UTF-8 text to standard output: to a file or a pipe (and on POSIX to
// a terminal) the bytes as they are; to a Windows console the same text
// through WriteConsoleW, whatever its code page.
void con_write_utf8(const std::string &text);
// The same to standard error: the newer tools' messages.
void con_write_error_utf8(const std::string &text);

#endif
