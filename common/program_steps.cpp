#include "program_steps.h"

#include <cstring>

#include "host.h"
#include "magimage.h"

std::string name_with_ext(const char *name, const char *ext)
{
    std::string buffer(name);
    size_t length = buffer.size();
    // Room for a dot, the extension and the terminating zero.
    buffer.resize(length + 1 + std::strlen(ext) + 1, '\0');
    change_ext(buffer.data(), ext);
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

bool work_prefix_from_tmp(std::string *prefix)
{
    const char *tmp = host_getenv("TMP");
    if (tmp == nullptr || tmp[0] == '\0')
        return false;
    *prefix = tmp;
    if (prefix->back() != '\\')
        prefix->push_back('\\');
    return true;
}
