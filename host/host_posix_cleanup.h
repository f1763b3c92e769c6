// SPDX-License-Identifier: MIT
// host_posix_cleanup.h - what an interrupted run leaves behind, on POSIX: a
// list of the files, work directories and a rename to undo that a signal
// handler works through before the process ends by that signal.
//
// The list is fixed in size and every entry is a slot of its own, taken and
// freed with atomic operations, so that registering and forgetting may
// happen on any thread while the handler reads the list at any moment.  The
// handler itself uses async-signal-safe calls only (unlink, unlinkat, the
// getdents64 system call, fstat, fstatat, rename, link).
#ifndef HOST_POSIX_CLEANUP_H
#define HOST_POSIX_CLEANUP_H

#include <cstddef>

// Installs the handlers of SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE and
// ignores SIGXFSZ (a write past the file-size limit then fails like a write
// to a full disk); once per process, on the first registration.
void cleanup_install_handlers(void);

// The creation of a file that is to be cleaned up, guarded so that an
// interrupt on another thread neither misses it nor empties a directory
// while it is being made: begin before the open (`path` the host path),
// tell whether the open made the file, and end once the file is on the list
// (or was not made).  From the beginning to the end the handled signals are
// blocked on the creating thread, so that an interrupt that comes right
// after the open returned waits until the file is listed.  Once an
// interrupt has begun, a creation that begins waits for the end of the
// process.  Returns a guard for the other two calls (-1 when no guard could
// be had: the creation goes unguarded by other threads' interrupts, and the
// end must still be called).
int cleanup_begin_creation(const char *path);
void cleanup_created(int guard);
void cleanup_end_creation(int guard);

// Blocks the handled signals on this thread until the matching unblock
// (pairs nest): for a creation that no other thread can meet half done.
void cleanup_block_signals(void);
void cleanup_unblock_signals(void);

// A file (its host path) to unlink on an interrupt; false when the list is
// full (the file is then not cleaned up).
bool cleanup_add_file(const char *path);
// Takes the file off the list (nothing when it is not on it).
void cleanup_forget_file(const char *path);

// A work directory: its host path, an open descriptor of it and one of the
// directory it was made in.  On an interrupt it is emptied and removed
// (remove_held_directory).
bool cleanup_add_directory(const char *path, int descriptor, int parent);
// Takes it off the list and gives its two descriptors; false when it is not
// listed.
bool cleanup_forget_directory(const char *path, int *descriptor, int *parent);

// The descriptor of the listed work directory that `path` lies directly in
// (its files are cleaned up with it and need no entry of their own), with
// the position of the path's last component; -1 when there is none.
int cleanup_directory_holding(const char *path, size_t *last);

// Empties the work directory open as `descriptor` through that descriptor,
// and then removes its name `name` in the directory open as `parent`, but
// only while that name is still this directory (the same device and inode,
// the name itself not followed): a directory renamed away keeps its name
// and whatever has been put in its place stays (it is not the run's; the
// emptied directory is left under the name it was given).  0 when the
// directory was emptied and its name removed or no longer its own; -1 with
// errno set otherwise.  Fit for a signal handler; it opens nothing.
int remove_held_directory(int descriptor, int parent, const char *name);

// A rename to make on an interrupt (host paths): `from` gets back the name
// `to` unless a file has that name.  One at a time; a new one replaces it.
void cleanup_set_restore(const char *from, const char *to);
void cleanup_clear_restore(void);

#endif
