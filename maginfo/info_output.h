// SPDX-License-Identifier: MIT
// info_output.h - maginfo's two ways of telling a file's picture_info: a
// block of lines for people, and one JSON object on one line for scripts.
#ifndef INFO_OUTPUT_H
#define INFO_OUTPUT_H

#include <string>

#include "picture_info.h"

// `text` as a JSON string, in quotes: '"' and '\' escaped, and every control
// byte (0x00 to 0x1F, and 0x7F) as JSON escapes it (\n, \t, \u001b ...).
// Other bytes pass as they are.
std::string json_string(const std::string &text);

// The JSON object of a file, ended by a line break.  Every object begins with
// file (the name as valid UTF-8, valid_utf8, its control bytes as
// shown_name shows them) and file_hex (the name's bytes, two lower-case
// hexadecimal digits each, for opening the very file).  The name is the
// argument as the program got it (on Windows UTF-8).  Then for a MAG file
// the keys width, height, colours, screen_mode, lines_200, x_start, y_start,
// machine, user, comment, machine_code, machine_flags, file_size, and then
// damage (palette_missing when the palette is incomplete and the report's
// counts above 0, {} for a whole picture) or error (when it could not be
// decoded); for a file cut inside its header machine, user, comment,
// file_size and error alone; for any other file, error.
std::string info_json(const picture_info &info);

// The lines for people about a MAG file (its name as shown_name shows it,
// then one indented line a fact, texts in quotes as json_string gives them).
std::string info_text(const picture_info &info);

#endif
