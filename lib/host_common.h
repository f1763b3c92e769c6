// host_common.h - what both sides of the host layer share: the console's
// converted formats and formatted text, and the finishing of an output's
// stream, which need nothing of the host beyond the C and C++ libraries.
#ifndef HOST_COMMON_H
#define HOST_COMMON_H

#include <cstdarg>
#include <string>

// The Shift-JIS form of a format (to_shift_jis), converted once for every
// format (the programs use a handful); safe on any thread.
const char *shift_jis_format(const char *format);

// The bytes of `text` formatted with `args` (which it leaves unused).
std::string formatted_text(const char *text, va_list args);

#endif
