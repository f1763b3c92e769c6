// SPDX-License-Identifier: MIT
// Names on the Windows host: code page 932 inside the programs, UTF-16 at
// the file API.
#include "host_windows_names.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace {

const UINT SHIFT_JIS = 932;

// The program's arguments as the entry passed them, each with its UTF-8.
std::vector<std::pair<const char *, std::string>> &arguments_utf8()
{
    static std::vector<std::pair<const char *, std::string>> arguments;
    return arguments;
}

// The UTF-16 of a name in `code_page`; false when the bytes are no text of
// that code page.
bool wide_name_in(UINT code_page, const char *name, std::wstring *wide)
{
    wide->clear();
    const int length = static_cast<int>(std::strlen(name));
    if (length == 0)
        return true;
    const int count =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name, length, nullptr, 0);
    if (count <= 0)
        return false;
    wide->resize(static_cast<size_t>(count));
    return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, name, length, wide->data(),
                               count) == count;
}

} // namespace

bool wide_name(const char *name, std::wstring *wide)
{
    return wide_name_in(SHIFT_JIS, name, wide);
}

bool wide_name_of_utf8(const char *name, std::wstring *wide)
{
    return wide_name_in(CP_UTF8, name, wide);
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

void keep_argument_utf8(const char *argument, const wchar_t *wide)
{
    std::string utf8;
    const int length = static_cast<int>(std::wcslen(wide));
    const int count =
        length == 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (count > 0) {
        utf8.resize(static_cast<size_t>(count));
        WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), count, nullptr, nullptr);
    }
    arguments_utf8().emplace_back(argument, std::move(utf8));
}

std::string host_argument_utf8(const char *argument)
{
    for (const auto &kept : arguments_utf8())
        if (kept.first == argument)
            return kept.second;
    return host_name_utf8(argument);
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
