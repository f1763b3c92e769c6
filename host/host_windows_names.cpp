// SPDX-License-Identifier: MIT
// Names on the Windows host: code page 932 inside the original programs,
// UTF-8 inside the newer tools, UTF-16 at the file API.
#include "host_windows_names.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host.h"

namespace {

const UINT SHIFT_JIS = 932;

name_encoding encoding_of_names = CP932_NAMES;

UINT code_page_of_names()
{
    return encoding_of_names == UTF8_NAMES ? CP_UTF8 : SHIFT_JIS;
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

void set_name_encoding(name_encoding encoding)
{
    encoding_of_names = encoding;
}

name_encoding program_name_encoding(void)
{
    return encoding_of_names;
}

bool wide_name(const char *name, std::wstring *wide)
{
    return wide_name_in(code_page_of_names(), name, wide);
}

std::string narrow_name(const wchar_t *wide)
{
    std::string out;
    const int length = static_cast<int>(std::wcslen(wide));
    if (length == 0)
        return out;
    // UTF-8 holds every character (a lone surrogate becomes U+FFFD); code
    // page 932 takes '?' for what it lacks, and no best fit for it.
    const UINT code_page = code_page_of_names();
    const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char *missing = code_page == CP_UTF8 ? nullptr : "?";
    const int count =
        WideCharToMultiByte(code_page, flags, wide, length, nullptr, 0, missing, nullptr);
    if (count <= 0)
        return std::string(static_cast<size_t>(length), '?');
    out.resize(static_cast<size_t>(count));
    WideCharToMultiByte(code_page, flags, wide, length, out.data(), count, missing, nullptr);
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
