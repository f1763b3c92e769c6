// SPDX-License-Identifier: MIT
// The interrupt cleanup of the Windows host: what a run registers here is
// removed (or renamed back) when Ctrl-C, Ctrl-Break, the closing of the
// console, a logoff or a shutdown ends it, and the process then ends with
// status 0xC000013A (STATUS_CONTROL_C_EXIT), as Windows ends a program on
// Ctrl-C.
#include "host_windows_cleanup.h"
#include "host.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <vector>

namespace {

// A file that was removed while another stream of the run held it open may
// keep its name until it is closed, and Windows moves no such file: its
// directory goes once the run has closed it.  The handler waits that long
// at most.
const int DIRECTORY_TRIES = 100;
const DWORD DIRECTORY_PAUSE_MS = 10;

// A listed work directory, with what the handler needs to empty it made
// when it is listed, so that the handler allocates nothing: the pattern of
// its entries, and the paths of an entry inside it and moved out beside it,
// each up to where the entry's name goes, with room for any name.
struct held_directory {
    std::wstring path;
    HANDLE handle;
    std::wstring pattern;          // PATH\*
    std::vector<wchar_t> inside;   // PATH\ and room for a name
    size_t inside_stem;
    std::vector<wchar_t> beside;   // DIR\.NAME. and room for a name
    size_t beside_stem;
};

std::vector<std::wstring> files;
std::vector<held_directory> directories;
std::wstring restore_from, restore_to;

// The lock of the list and of the holds: a critical section, which a
// thread that holds it may take again (a registration inside a hold).
CRITICAL_SECTION &lock()
{
    struct section {
        CRITICAL_SECTION value;
        section() { InitializeCriticalSection(&value); }
    };
    static section guard;
    return guard.value;
}

struct held_lock {
    held_lock() { EnterCriticalSection(&lock()); }
    ~held_lock() { LeaveCriticalSection(&lock()); }
    held_lock(const held_lock &) = delete;
    held_lock &operator=(const held_lock &) = delete;
};

void forget(std::vector<std::wstring> *list, const std::wstring &path)
{
    const auto found = std::find(list->begin(), list->end(), path);
    if (found != list->end())
        list->erase(found);
}

// Calls `act` with the name of every entry that `pattern` (a directory's
// path and "\\*") finds but "." and "..".
template <typename Act>
void for_each_entry(const wchar_t *pattern, Act act)
{
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileW(pattern, &entry);
    if (listing == INVALID_HANDLE_VALUE)
        return;
    do {
        const wchar_t *name = entry.cFileName;
        if (std::wcscmp(name, L".") != 0 && std::wcscmp(name, L"..") != 0)
            act(name);
    } while (FindNextFileW(listing, &entry));
    FindClose(listing);
}

// Room for an entry's name (and its end) after the stem of a prepared path.
const size_t NAME_ROOM = MAX_PATH + 1;

// A buffer holding `stem` with NAME_ROOM to spare.
std::vector<wchar_t> path_buffer(const std::wstring &stem)
{
    std::vector<wchar_t> buffer(stem.size() + NAME_ROOM, L'\0');
    std::copy(stem.begin(), stem.end(), buffer.begin());
    return buffer;
}

// The prepared path `buffer` with `name` after its first `stem` characters.
const wchar_t *with_name(std::vector<wchar_t> &buffer, size_t stem, const wchar_t *name)
{
    const size_t length = std::min(std::wcslen(name), NAME_ROOM - 1);
    std::copy(name, name + length, buffer.begin() + static_cast<std::ptrdiff_t>(stem));
    buffer[stem + length] = L'\0';
    return buffer.data();
}

bool directory_gone(const std::wstring &path)
{
    return RemoveDirectoryW(path.c_str()) != 0 ||
           GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

// The work directory `path` emptied and removed while the run's other
// threads may still hold its files open.  Where a removed file keeps its
// name until it is closed (under Wine, and on Windows without POSIX
// deletion), the directory could not go before the process ends; so each
// file is first moved out beside the directory, as ".DIRECTORY.FILE", and
// removed there: that name goes when the ending process closes the file.
// The directory's handle is closed by then.
bool remove_directory_of_open_files(held_directory *directory)
{
    for_each_entry(directory->pattern.c_str(), [&](const wchar_t *name) {
        const wchar_t *file = with_name(directory->inside, directory->inside_stem, name);
        const wchar_t *outside = with_name(directory->beside, directory->beside_stem, name);
        if (MoveFileExW(file, outside, 0))
            DeleteFileW(outside);
        else
            DeleteFileW(file);
    });
    return directory_gone(directory->path);
}

// The lock is kept until the process ends: nothing is made, renamed,
// removed, registered or forgotten any more.  Nothing is allocated: every
// path was prepared when it was listed.
void clean_up_everything()
{
    EnterCriticalSection(&lock());
    for (const std::wstring &file : files)
        DeleteFileW(file.c_str());
    for (held_directory &directory : directories) {
        CloseHandle(directory.handle);
        for (int attempt = 0; attempt < DIRECTORY_TRIES; ++attempt) {
            if (remove_directory_of_open_files(&directory))
                break;
            Sleep(DIRECTORY_PAUSE_MS);
        }
    }
    if (!restore_from.empty())
        MoveFileExW(restore_from.c_str(), restore_to.c_str(), 0);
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
    clean_up_everything();
    // CONTROL_C_EXIT is STATUS_CONTROL_C_EXIT, 0xC000013A.
    TerminateProcess(GetCurrentProcess(), CONTROL_C_EXIT);
    return TRUE;
}

// The handler, once per process, outside the lock.
void install_handler()
{
    static const bool installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    (void)installed;
}

} // namespace

cleanup_hold::cleanup_hold()
{
    install_handler();
    EnterCriticalSection(&lock());
}

cleanup_hold::~cleanup_hold()
{
    LeaveCriticalSection(&lock());
}

HANDLE hold_work_directory(const std::wstring &path)
{
    HANDLE directory = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr);
    if (directory == INVALID_HANDLE_VALUE)
        return directory;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(directory, &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(directory);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return directory;
}

bool remove_held_directory(const std::wstring &path, HANDLE directory)
{
    const std::wstring pattern = path + L"\\*";
    for_each_entry(pattern.c_str(), [&](const wchar_t *name) {
        DeleteFileW((path + L"\\" + name).c_str());
    });
    CloseHandle(directory);
    return directory_gone(path);
}

void cleanup_add_file(const std::wstring &path)
{
    install_handler();
    held_lock held;
    files.push_back(path);
}

void cleanup_forget_file(const std::wstring &path)
{
    held_lock held;
    forget(&files, path);
}

void cleanup_add_directory(const std::wstring &path, HANDLE directory)
{
    install_handler();
    const size_t separator = path.find_last_of(L"\\/");
    const size_t stem = separator == std::wstring::npos ? 0 : separator + 1;
    held_directory listed;
    listed.path = path;
    listed.handle = directory;
    listed.pattern = path + L"\\*";
    listed.inside = path_buffer(path + L"\\");
    listed.inside_stem = path.size() + 1;
    const std::wstring beside = path.substr(0, stem) + L"." + path.substr(stem) + L".";
    listed.beside = path_buffer(beside);
    listed.beside_stem = beside.size();
    held_lock held;
    directories.push_back(std::move(listed));
}

HANDLE cleanup_forget_directory(const std::wstring &path)
{
    held_lock held;
    for (auto at = directories.begin(); at != directories.end(); ++at)
        if (at->path == path) {
            const HANDLE directory = at->handle;
            directories.erase(at);
            return directory;
        }
    return INVALID_HANDLE_VALUE;
}

bool cleanup_covers(const std::wstring &path)
{
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return false;
    held_lock held;
    const std::wstring parent = path.substr(0, separator);
    return std::any_of(directories.begin(), directories.end(),
                       [&](const held_directory &directory) { return directory.path == parent; });
}

void cleanup_set_restore(const std::wstring &from, const std::wstring &to)
{
    install_handler();
    held_lock held;
    restore_from = from;
    restore_to = to;
}

void cleanup_clear_restore(void)
{
    held_lock held;
    restore_from.clear();
    restore_to.clear();
}

void host_fail_for_memory(void)
{
    clean_up_everything();
    con_write_ascii("\nfile error [ not enough memory ]\n");
}
