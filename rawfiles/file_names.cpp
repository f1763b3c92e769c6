// Extensions of file names: found and replaced byte by byte.  Only the
// backslash separates directories; a slash or a drive colon does not.
#include <cstring>

#include "magimage_internal.h"

const char *find_ext(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    const char *backslash = std::strrchr(name, '\\');
    if (dot == nullptr)
        return nullptr;
    if (backslash != nullptr && backslash > dot)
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
