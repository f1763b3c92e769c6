// Names on the Windows host: code page 932 inside the programs, UTF-16 at
// the file API.
#include "host_windows_names.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace {

const UINT SHIFT_JIS = 932;

} // namespace

bool wide_name(const char *name, std::wstring *wide)
{
    wide->clear();
    const int length = static_cast<int>(std::strlen(name));
    if (length == 0)
        return true;
    const int count =
        MultiByteToWideChar(SHIFT_JIS, MB_ERR_INVALID_CHARS, name, length, nullptr, 0);
    if (count <= 0)
        return false;
    wide->resize(static_cast<size_t>(count));
    return MultiByteToWideChar(SHIFT_JIS, MB_ERR_INVALID_CHARS, name, length, wide->data(),
                               count) == count;
}

std::string cp932_name(const wchar_t *wide)
{
    std::string out;
    const int length = static_cast<int>(std::wcslen(wide));
    if (length == 0)
        return out;
    const int count = WideCharToMultiByte(SHIFT_JIS, WC_NO_BEST_FIT_CHARS, wide, length,
                                          nullptr, 0, "?", nullptr);
    if (count <= 0)
        return std::string(static_cast<size_t>(length), '?');
    out.resize(static_cast<size_t>(count));
    WideCharToMultiByte(SHIFT_JIS, WC_NO_BEST_FIT_CHARS, wide, length, out.data(), count, "?",
                        nullptr);
    return out;
}

void set_errno_from_last_error(void)
{
    switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        errno = EINVAL;
        break;
    case ERROR_DIR_NOT_EMPTY:
        errno = ENOTEMPTY;
        break;
    case ERROR_TOO_MANY_OPEN_FILES:
        errno = EMFILE;
        break;
    default:
        errno = EIO;
        break;
    }
}
