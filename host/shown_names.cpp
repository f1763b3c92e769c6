// SPDX-License-Identifier: MIT
// Names as messages show them: control bytes written out in hexadecimal.
#include "shown_names.h"

std::string shown_name(std::string_view name)
{
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown.push_back(c);
            continue;
        }
        shown += "\\x";
        shown.push_back(DIGITS[byte >> 4]);
        shown.push_back(DIGITS[byte & 0x0F]);
    }
    return shown;
}
