// SPDX-License-Identifier: MIT
// The text of a label from a file's name, in every build of pngsheet.
#include <cstring>

#include "host.h"
#include "label_font.h"

std::string label_text_of_name(const std::string &name)
{
    // As UTF-8 a name that is valid UTF-8 is itself.
    if (host_name_utf8(name.c_str()) == name)
        return name;
    return cp932_to_utf8(reinterpret_cast<const uint8_t *>(name.data()), name.size());
}
