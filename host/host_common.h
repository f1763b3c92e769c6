// SPDX-License-Identifier: MIT
// host_common.h - what both sides of the host layer share: the console's
// converted formats and formatted text, and the finishing of an output's
// stream, which need nothing of the host beyond the C and C++ libraries.
#ifndef HOST_COMMON_H
#define HOST_COMMON_H

#include <cstdarg>
#include <cstddef>
#include <string>

enum : int { RANDOM_CHARS = 6 };   // of a work directory's or temporary name

// `count` bytes from the system's generator (a seeded sequence where it has
// none: exclusive creation keeps a guessed name harmless).  Each side's own.
void host_random_bytes(unsigned char *bytes, size_t count);

// RANDOM_CHARS characters of [A-Za-z0-9] from host_random_bytes.
std::string random_suffix();

// The position after the last directory separator of a name (host_separates).
size_t last_component(const std::string &name);

// Notes a work directory made (`live`) or removed, by its name as the
// programs form it, for host_writer_directory.
void note_work_directory(const std::string &name, bool live);

// The Shift-JIS form of a format (to_shift_jis), converted once for every
// format (the programs use a handful); safe on any thread.
const char *shift_jis_format(const char *format);

struct host_output;

// A direct output (host_output::direct) flushed and closed (standard output
// only flushed): 0 when every byte went out, else -1 with errno.
int finish_direct_output(host_output *output);
// A direct output closed without a word; what went out stays out.
void discard_direct_output(host_output *output);

// The bytes of `text` formatted with `args` (which it leaves unused).
std::string formatted_text(const char *text, va_list args);

#endif
