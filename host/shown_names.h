// SPDX-License-Identifier: MIT
// shown_names.h - names as the programs' messages show them: a name is
// whatever bytes the command line gave, and a control byte in it (an escape
// sequence, a line break) would act on the terminal instead of being read.
#ifndef SHOWN_NAMES_H
#define SHOWN_NAMES_H

#include <string>
#include <string_view>

// `name` with every control byte (0x00 to 0x1F, and 0x7F) written as "\x"
// and two upper-case hexadecimal digits ("\x1B", "\x0A"); every other byte
// as it is.  A Shift-JIS name shows as it is, since its second bytes are
// never below 0x40 and never 0x7F.  Every message that prints a name prints
// what this gives.
std::string shown_name(std::string_view name);

#endif
