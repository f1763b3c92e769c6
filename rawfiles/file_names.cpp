// SPDX-License-Identifier: MIT
// Extensions of file names: found and replaced byte by byte in the name's
// last component.  The components are separated by the bytes the host
// takes as separators (host_separates: the backslash, and '/'); a drive
// colon separates nothing.  Each byte counts on its own, so the second byte
// 0x5C of a Shift-JIS character counts as a backslash.
#include <cstring>

#include "host.h"
#include "magimage_internal.h"

const char *find_ext(const char *name)
{
    const char *dot = nullptr;
    const char *separator = nullptr;
    for (const char *at = name; *at != '\0'; ++at) {
        if (*at == '.')
            dot = at;
        else if (host_separates(*at))
            separator = at;
    }
    if (dot == nullptr)
        return nullptr;
    if (separator != nullptr && separator > dot)
        return nullptr;   // the dot belongs to a directory name
    return dot + 1;
}

char *find_ext(char *name)
{
    return const_cast<char *>(find_ext(static_cast<const char *>(name)));
}

char *change_ext(char *name, const char *ext)
{
    char *extension = find_ext(name);
    if (extension != nullptr) {
        std::strcpy(extension, ext);
    } else {
        std::strcat(name, ".");
        std::strcat(name, ext);
    }
    return name;
}
