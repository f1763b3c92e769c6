// SPDX-License-Identifier: MIT
// host_windows_names.h - names on the Windows host: the programs' code page
// 932 bytes (and the UTF-8 names of the newer tools' inputs) to the UTF-16
// of the file API and back, and the errno of a failed Windows call.
#ifndef HOST_WINDOWS_NAMES_H
#define HOST_WINDOWS_NAMES_H

#include <string>

// The UTF-16 of a code page 932 name; false when the bytes are no code page
// 932 text (the name then names no file).
bool wide_name(const char *name, std::wstring *wide);

// The UTF-16 of a UTF-8 name; false when the bytes are no UTF-8.
bool wide_name_of_utf8(const char *name, std::wstring *wide);

// The code page 932 bytes of a UTF-16 text; a character that the code page
// cannot hold becomes '?'.
std::string cp932_name(const wchar_t *wide);

// Keeps the UTF-8 of the UTF-16 argument `wide` that the entry passes to
// the program as `argument`, for host_argument_utf8.
void keep_argument_utf8(const char *argument, const wchar_t *wide);

// Sets errno for the calling thread's last Windows error.
void set_errno_from_last_error(void);

#endif
