// host_posix_cleanup.h - what an interrupted run leaves behind, on POSIX: a
// list of the files, work directories and a rename to undo that a signal
// handler works through before the process ends by that signal.
//
// The list is fixed in size and every entry is a slot of its own, taken and
// freed with atomic operations, so that registering and forgetting may
// happen on any thread while the handler reads the list at any moment.  The
// handler itself uses async-signal-safe calls only (unlink, unlinkat, the
// getdents64 system call, rmdir, rename, link).
#ifndef HOST_POSIX_CLEANUP_H
#define HOST_POSIX_CLEANUP_H

// Installs the handlers of SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE and
// ignores SIGXFSZ (a write past the file-size limit then fails like a write
// to a full disk); once per process, on the first registration.
void cleanup_install_handlers(void);

// The creation of a file that is to be cleaned up, guarded so that an
// interrupt on another thread neither misses it nor empties a directory
// while it is being made: begin before the open (`path` the host path),
// tell whether the open made the file, and end once the file is on the list
// (or was not made).  Once an interrupt has begun, a creation that begins
// waits for the end of the process.  Returns a guard for the other two
// calls (-1 when no guard could be had: the creation goes unguarded).
int cleanup_begin_creation(const char *path);
void cleanup_created(int guard);
void cleanup_end_creation(int guard);

// A file (its host path) to unlink on an interrupt; false when the list is
// full (the file is then not cleaned up).
bool cleanup_add_file(const char *path);
// Takes the file off the list (nothing when it is not on it).
void cleanup_forget_file(const char *path);

// A work directory (its host path and an open descriptor of it) whose
// entries are unlinked and which is removed on an interrupt.
bool cleanup_add_directory(const char *path, int descriptor);
// Takes it off the list and returns its descriptor (-1 when not listed).
int cleanup_forget_directory(const char *path);

// True when `path` lies directly in a listed work directory (its files are
// cleaned up with it and need no entry of their own).
bool cleanup_covers(const char *path);

// A rename to make on an interrupt (host paths): `from` gets back the name
// `to` unless a file has that name.  One at a time; a new one replaces it.
void cleanup_set_restore(const char *from, const char *to);
void cleanup_clear_restore(void);

#endif
