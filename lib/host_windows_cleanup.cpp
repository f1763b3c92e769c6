// The interrupt cleanup of the Windows host: what a run registers here is
// removed (or renamed back) when Ctrl-C, Ctrl-Break, the closing of the
// console, a logoff or a shutdown ends it, and the process then ends with
// status 0xC000013A (STATUS_CONTROL_C_EXIT), as Windows ends a program on
// Ctrl-C.
#include "host_windows_cleanup.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

// The files of a run are opened with FILE_SHARE_DELETE: removing one that is
// still open only marks it, and its directory can go once the program has
// closed it.  The handler waits that long at most.
const int DIRECTORY_TRIES = 100;
const DWORD DIRECTORY_PAUSE_MS = 10;

SRWLOCK lock = SRWLOCK_INIT;
std::vector<std::wstring> files;
std::vector<std::wstring> directories;
std::wstring restore_from, restore_to;
bool handler_installed = false;

struct held_lock {
    held_lock() { AcquireSRWLockExclusive(&lock); }
    ~held_lock() { ReleaseSRWLockExclusive(&lock); }
    held_lock(const held_lock &) = delete;
    held_lock &operator=(const held_lock &) = delete;
};

void forget(std::vector<std::wstring> *list, const std::wstring &path)
{
    const auto found = std::find(list->begin(), list->end(), path);
    if (found != list->end())
        list->erase(found);
}

BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    // The lock is kept until the process ends: nothing is registered or
    // forgotten any more.
    AcquireSRWLockExclusive(&lock);
    for (const std::wstring &file : files)
        DeleteFileW(file.c_str());
    for (const std::wstring &directory : directories)
        for (int attempt = 0; attempt < DIRECTORY_TRIES; ++attempt) {
            if (remove_directory_and_files(directory))
                break;
            Sleep(DIRECTORY_PAUSE_MS);
        }
    if (!restore_from.empty())
        MoveFileExW(restore_from.c_str(), restore_to.c_str(), 0);
    // CONTROL_C_EXIT is STATUS_CONTROL_C_EXIT, 0xC000013A.
    TerminateProcess(GetCurrentProcess(), CONTROL_C_EXIT);
    return TRUE;
}

// Under the lock: the handler, once per process.
void install_handler()
{
    if (handler_installed)
        return;
    handler_installed = true;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

} // namespace

bool remove_directory_and_files(const std::wstring &path)
{
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..")
                DeleteFileW((path + L"\\" + name).c_str());
        } while (FindNextFileW(listing, &entry));
        FindClose(listing);
    }
    return RemoveDirectoryW(path.c_str()) != 0 ||
           GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

void cleanup_add_file(const std::wstring &path)
{
    held_lock held;
    install_handler();
    files.push_back(path);
}

void cleanup_forget_file(const std::wstring &path)
{
    held_lock held;
    forget(&files, path);
}

void cleanup_add_directory(const std::wstring &path)
{
    held_lock held;
    install_handler();
    directories.push_back(path);
}

void cleanup_forget_directory(const std::wstring &path)
{
    held_lock held;
    forget(&directories, path);
}

bool cleanup_covers(const std::wstring &path)
{
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return false;
    held_lock held;
    return std::find(directories.begin(), directories.end(), path.substr(0, separator)) !=
           directories.end();
}

void cleanup_set_restore(const std::wstring &from, const std::wstring &to)
{
    held_lock held;
    install_handler();
    restore_from = from;
    restore_to = to;
}

void cleanup_clear_restore(void)
{
    held_lock held;
    restore_from.clear();
    restore_to.clear();
}
