// SPDX-License-Identifier: MIT
// host_windows_names.h - names on the Windows host: the program's names
// (code page 932 bytes for the original programs, UTF-8 for the newer
// tools) to the UTF-16 of the file API and back, and the errno of a failed
// Windows call.
#ifndef HOST_WINDOWS_NAMES_H
#define HOST_WINDOWS_NAMES_H

#include <string>

// How the program's names are written: set once by the entry, before the
// program runs, and the same for every call after.
enum name_encoding {
    CP932_NAMES,   // the original programs: code page 932, as on the PC-98
    UTF8_NAMES,    // the newer tools: UTF-8, any character a name may hold
};
void set_name_encoding(name_encoding encoding);
name_encoding program_name_encoding(void);

// The UTF-16 of a name of the program's encoding; false when the bytes are
// no text of it (the name then names no file).
bool wide_name(const char *name, std::wstring *wide);

// The bytes of a UTF-16 text in the program's encoding: in code page 932 a
// character that the code page cannot hold becomes '?'.
std::string narrow_name(const wchar_t *wide);

// Sets errno for the calling thread's last Windows error.
void set_errno_from_last_error(void);

#endif
