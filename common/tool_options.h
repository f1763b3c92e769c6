// SPDX-License-Identifier: MIT
// tool_options.h - the options of the newer tools, one table row each: the
// command line is read with getopt_long (short options combined, "-fd";
// "-oNAME" and "-o NAME"; "--long=VALUE" and "--long VALUE"; any unambiguous
// prefix of a long option; "--" ends the options, which may stand anywhere
// among the inputs before it), and the option list of --help is laid out
// from the same rows, so that every tool shows it alike.
#ifndef TOOL_OPTIONS_H
#define TOOL_OPTIONS_H

#include <string>
#include <vector>

// What an option does with its value (null when it takes none); false after
// refusing the value, with a message printed for `program`.
typedef bool (*option_handler)(const char *program, const struct tool_option &option,
                               const char *value);

// One option: its names, its value, its help and where it puts what it is
// given.  Made by the functions below.
struct tool_option {
    const char *long_name = "";
    char short_name = 0;              // 0: no short form
    const char *value_name = nullptr; // "N", "FILE" ...; null: takes no value
    bool value_optional = false;      // --long[=VALUE]; a short form takes none
    const char *help = "";            // words, wrapped to the column of help
    option_handler handle = nullptr;
    void *target = nullptr;
    long min = 0, max = 0;            // a number's range
};

// --long (-s): sets *flag.
tool_option flag_option(const char *long_name, char short_name, const char *help, bool *flag);

// --long=N (-s N): a whole decimal number from min to max into *number.
tool_option number_option(const char *long_name, char short_name, const char *value_name,
                          long min, long max, const char *help, long *number);

// --long=VALUE (-s VALUE): the text into *text.
tool_option text_option(const char *long_name, char short_name, const char *value_name,
                        const char *help, const char **text);

// --long=VALUE handled by `handle`, which finds its own place in
// option.target (`target` here); value_name null: no value, the handler
// gets null.
tool_option handled_option(const char *long_name, char short_name, const char *value_name,
                           bool value_optional, const char *help, option_handler handle,
                           void *target);

// The text of --help: `summary` (the usage line and what the tool does,
// ending in a line break), a blank line, a line for each of `options` in
// their order (names and value at the left, the help wrapped in a column
// beside them), and, unless it is empty, a blank line and `details`.
std::string help_text(const char *summary, const std::vector<tool_option> &options,
                      const char *details);

enum option_outcome { OPTIONS_READ, OPTIONS_WRONG };

// Reads argv against `options`, the arguments that are no option into
// `operands` ("-" alone is one), in their order.  OPTIONS_WRONG after an
// unknown or ambiguous option, a missing value or one refused (message
// printed for `program`).
option_outcome read_options(const char *program, int argc, char **argv,
                            const std::vector<tool_option> &options,
                            std::vector<const char *> *operands);

#endif
