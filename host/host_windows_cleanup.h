// SPDX-License-Identifier: MIT
// host_windows_cleanup.h - what an interrupted run leaves behind, on Windows:
// the files, work directories and the rename to undo that the console
// control handler works through when Ctrl-C, Ctrl-Break or the closing of
// the console ends the run.  The handler runs on a thread of its own while
// the run's threads go on, so the list and every change of the run's names
// are guarded by one lock; the handler keeps it to the end.
#ifndef HOST_WINDOWS_CLEANUP_H
#define HOST_WINDOWS_CLEANUP_H

#include <windows.h>

#include <string>

// Holds off an interrupt's cleanup while it lives, so that the cleanup never
// meets a change of the run's names half done: a file or directory made but
// not yet listed, a file renamed or removed but still listed under its old
// name.  Once the cleanup has begun, a hold waits for the end of the process.
// The handler is in place from the first hold on; holds nest on a thread.
struct cleanup_hold {
    cleanup_hold();
    ~cleanup_hold();
    cleanup_hold(const cleanup_hold &) = delete;
    cleanup_hold &operator=(const cleanup_hold &) = delete;
};

// A file (its UTF-16 name) to remove on an interrupt.
void cleanup_add_file(const std::wstring &path);
// Takes the file off the list (nothing when it is not on it).
void cleanup_forget_file(const std::wstring &path);

// A work directory, with a handle that holds it open (see
// hold_work_directory), whose files are removed with it on an interrupt.
void cleanup_add_directory(const std::wstring &path, HANDLE directory);
// Takes it off the list and gives its handle (INVALID_HANDLE_VALUE when it
// is not listed).
HANDLE cleanup_forget_directory(const std::wstring &path);

// True when `path` lies directly in a listed work directory.
bool cleanup_covers(const std::wstring &path);

// A rename to make on an interrupt: `from` gets back the name `to` unless a
// file has that name.  One at a time; a new one replaces it.
void cleanup_set_restore(const std::wstring &from, const std::wstring &to);
void cleanup_clear_restore(void);

// The directory just made as `path`, held open: no other open may delete or
// rename it while the handle is open (no sharing of deletion), so that its
// name reaches it until the handle is closed to remove it.  INVALID_HANDLE_VALUE when it cannot
// be opened or is not a plain directory (a link or a junction).
HANDLE hold_work_directory(const std::wstring &path);

// Removes every file of the directory `path` (a run puts only files there),
// closes its handle `directory` and removes the directory; true when it is
// gone.
bool remove_held_directory(const std::wstring &path, HANDLE directory);

#endif
