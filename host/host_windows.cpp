// SPDX-License-Identifier: MIT
// The host layer on Windows: the programs' names (code page 932 or UTF-8,
// host_windows_names.h) at the UTF-16 file API, streams opened so that
// their names can be removed, a rename that never replaces, the environment
// and the free-disk-space report.
#include "host.h"
#include "host_windows_cleanup.h"
#include "host_windows_names.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

const char *host_edition(void)
{
    return "Windows";
}

// ---------------------------------------------------------------------------
// Files

std::string host_path(const char *name)
{
    return std::string(name);
}

namespace {

// How fopen's mode opens a file, in CreateFileW's terms.
struct open_request {
    DWORD access = 0;
    DWORD disposition = 0;
    int descriptor_flags = _O_BINARY;
    std::string stream_mode;   // for _fdopen: the mode, binary, without 'x'
};

bool request_of_mode(const char *mode, open_request *request)
{
    const bool update = std::strchr(mode, '+') != nullptr;
    const bool exclusive = std::strchr(mode, 'x') != nullptr;
    switch (mode[0]) {
    case 'r':
        request->access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
        request->disposition = OPEN_EXISTING;
        request->descriptor_flags |= update ? 0 : _O_RDONLY;
        break;
    case 'w':
        request->access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
        request->disposition = exclusive ? CREATE_NEW : CREATE_ALWAYS;
        break;
    case 'a':
        request->access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
        request->disposition = OPEN_ALWAYS;
        request->descriptor_flags |= _O_APPEND;
        break;
    default:
        errno = EINVAL;
        return false;
    }
    request->stream_mode = std::string(1, mode[0]) + (update ? "+b" : "b");
    return true;
}

// The stream of an open file handle; the handle is closed when it cannot be
// made.
FILE *stream_of_handle(HANDLE handle, const open_request &request)
{
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), request.descriptor_flags);
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    FILE *stream = _fdopen(descriptor, request.stream_mode.c_str());
    if (stream == nullptr)
        _close(descriptor);
    return stream;
}

bool is_directory(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

FILE *host_open(const char *name, const char *mode)
{
    open_request request;
    if (!request_of_mode(mode, &request))
        return nullptr;
    std::wstring path;
    if (!wide_name(name, &path) || path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    // Every sharing allowed, removal among it: a file of the run can be
    // removed while another of its streams is open.  CREATE_NEW takes no
    // link: anything of that name makes it fail.  A work file is made and
    // listed under a hold, and no file is opened once an interrupt's
    // cleanup has begun.  It is listed before it is made, so that nothing
    // between the two (an allocation that fails) leaves it unlisted.
    cleanup_hold hold;
    const bool listed = std::strcmp(mode, "wbx") == 0 && !cleanup_covers(path);
    if (listed)
        cleanup_add_file(path);
    HANDLE handle = CreateFileW(path.c_str(), request.access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, request.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        if (listed)
            cleanup_forget_file(path);
        if (request.disposition == CREATE_NEW &&
            GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            errno = EEXIST;
        else if (is_directory(path))
            errno = EISDIR;
        return nullptr;
    }
    FILE *stream = stream_of_handle(handle, request);
    if (stream == nullptr) {
        if (request.disposition == CREATE_NEW)
            DeleteFileW(path.c_str());
        if (listed)
            cleanup_forget_file(path);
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
    std::wstring path;
    if (!wide_name(name, &path)) {
        errno = ENOENT;
        return -1;
    }
    cleanup_hold hold;
    const bool removed = DeleteFileW(path.c_str()) != 0;
    if (!removed)
        set_errno_from_last_error();
    cleanup_forget_file(path);
    return removed ? 0 : -1;
}

int host_rename(const char *from, const char *to)
{
    std::wstring old_path, new_path;
    if (!wide_name(from, &old_path) || !wide_name(to, &new_path)) {
        errno = ENOENT;
        return -1;
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing `to` is kept; but a
    // move onto the file itself (the same name, or another spelling of it)
    // would succeed, and `to` exists then too.
    if (host_same_file(from, to)) {
        errno = EEXIST;
        return -1;
    }
    // Never beside an interrupt's cleanup, whose rename back would then come
    // before this one.
    cleanup_hold hold;
    if (MoveFileExW(old_path.c_str(), new_path.c_str(), 0) != 0)
        return 0;
    set_errno_from_last_error();
    return -1;
}

int host_entry_exists(const char *name)
{
    // The attributes of the name itself: a link or a junction is not
    // followed.
    std::wstring path;
    return wide_name(name, &path) && !path.empty() &&
                   GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES
               ? 1
               : 0;
}

int64_t host_file_size(const char *name)
{
    std::wstring path;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!wide_name(name, &path) ||
        !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

namespace {

// The volume and file index of an existing file (or directory).
bool file_identity(const char *name, BY_HANDLE_FILE_INFORMATION *info)
{
    std::wstring path;
    if (!wide_name(name, &path) || path.empty())
        return false;
    HANDLE handle = CreateFileW(path.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool known = GetFileInformationByHandle(handle, info) != 0;
    CloseHandle(handle);
    return known;
}

} // namespace

int host_file_identity(const char *name, host_file_id *id)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!file_identity(name, &info))
        return -1;
    id->device = info.dwVolumeSerialNumber;
    id->inode = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return 0;
}

int host_same_file(const char *a, const char *b)
{
    host_file_id first, second;
    if (host_file_identity(a, &first) != 0 || host_file_identity(b, &second) != 0)
        return 0;
    return first == second ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Environment

const char *host_getenv(const char *name)
{
    // The value as UTF-16, in the encoding of the program's names; each
    // variable converted once.
    static std::map<std::string, std::string> values;
    std::wstring wide;
    if (!wide_name(name, &wide))
        return nullptr;
    const wchar_t *value = _wgetenv(wide.c_str());
    if (value == nullptr)
        return nullptr;
    return (values[name] = narrow_name(value)).c_str();
}

void host_keep_freed_memory(void)
{
    // The Windows heap keeps what is freed for the next allocation itself.
}

int host_open_file_limit(void)
{
    // A finished output holds no handle here (only its name waits), and the
    // run-time's streams are limited by what _setmaxstdio allows.
    return 8192;
}

int host_cpu_count(void)
{
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0) {
        int count = 0;
        for (; process_mask != 0; process_mask &= process_mask - 1)
            ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

// ---------------------------------------------------------------------------
// Free disk space

void host_disk_free(uint8_t drive, const char *prefix, disk_free_report *report)
{
    (void)drive;   // the directory names its drive itself
    *report = disk_free_report{0, 0, 0};
    std::wstring path;
    if (prefix == nullptr || !wide_name(prefix, &path) || !is_directory(path))
        return;
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
        return;
    *report = disk_report_for_bytes(available.QuadPart);
}
