// tool_files.h - what the PNG tools and the mask generator share beyond PNG
// itself: outputs that appear under their final name only when complete,
// output names derived from inputs, and the command-line conventions of
// these tools (--help, --version, messages on standard error, exit status).
#ifndef TOOL_FILES_H
#define TOOL_FILES_H

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host.h"

// Exit statuses of the tools.
enum : int {
    EXIT_OK = 0,        // everything asked for was done
    EXIT_FAILED = 1,    // at least one input or output failed
    EXIT_USAGE = 2,     // the command line was wrong; nothing was done
};

// An output being written: a fresh file beside its final name, which it
// receives only when it is complete (the host's output, whole or not at
// all).
typedef host_output pending_output;

// Refuses (false, message in `error`) when `final_name` exists and `replace`
// is false, or is a directory, a device, a pipe or a socket.  Otherwise
// creates a new file in the same directory under a name that no file has
// (created exclusively, so nothing is overwritten by it) and opens it for
// binary writing in `output`.
bool open_output(const std::string &final_name, bool replace,
                 pending_output *output, std::string *error);

// Flushes and closes the stream and gives the file its final name, replacing
// a file of that name only when `replace` is true.  On any failure the new
// file is removed and false returned with a message in `error`.
bool commit_output(pending_output *output, bool replace, std::string *error);

// Closes the stream (if open) and removes the new file.
void discard_output(pending_output *output);

// `name` without the extension of its last path component (the last dot and
// what follows it).  Both '/' and '\' separate directories here; a leading
// dot (".hidden") starts no extension.
std::string strip_extension(const std::string &name);

// strip_extension(name) + "." + ext (`ext` given without its dot).
std::string replace_extension(const std::string &name, const char *ext);

// `what` followed by the text of errno in parentheses: "cannot open it (No
// such file or directory)".
std::string with_errno(const char *what);

// Prints "program: " and the formatted message and a line break on standard
// error; inside a conversion of run_converter, into that conversion's
// messages, which are printed in the order of the inputs.  The formats hold
// no control byte: those of the names and values in the message are shown
// as shown_name shows them.
void tool_error(const char *program, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// The text of --version: "program (Quoralen tool set) VERSION\n".
void print_version(const char *program);

// Recognises an option with a value in argv[*index]: "--long=VALUE",
// "--long VALUE", "-s VALUE" or "-sVALUE" (short_name 0: no short form).
// Returns 1 and sets `value` (advancing *index past a separate value), 0 when
// argv[*index] is another argument, and -1 when the value is missing (a
// message has been printed for `program`).
int option_value(const char *program, int argc, char **argv, int *index,
                 const char *long_name, char short_name, const char **value);

// option_value for an option whose value is a whole decimal number from
// `min` to `max`: a value outside is refused (-1, message printed).
int number_option(const char *program, int argc, char **argv, int *index,
                  const char *long_name, char short_name, long min, long max,
                  long *number);

// True when `arg` is "--long" or "-s" (short_name 0: no short form).
bool is_flag(const char *arg, const char *long_name, char short_name);

// The command line of a tool: the options that every tool has, and its
// inputs.
struct tool_command {
    const char *program = "";
    const char *usage = "";        // the text of --help
    bool one_output_name = true;   // -o names one file: one input only
    const char *output = nullptr;  // -o NAME, --output=NAME
    bool force = false;            // -f, --force: replace existing outputs
    bool takes_jobs = false;       // -j N, --jobs=N is one of the options:
    long jobs = 0;                 // conversions at once (0: not given)
    std::vector<const char *> inputs;
};

// The most conversions at once that -j takes.
enum : int { MOST_JOBS = 256 };

// A tool's own options: 1 when argv[*index] was one (advancing *index past a
// separate value), 0 when it is none, -1 when it was wrong (message printed).
typedef int (*own_option)(void *context, const char *program, int argc,
                          char **argv, int *index);

enum parse_outcome { PARSE_RUN, PARSE_DONE, PARSE_FAILED };

// Parses argv into `command`: --help (-h) prints the usage text, --version
// (-V) the version, both on standard output (PARSE_DONE); "--" ends the
// options; every other argument beginning with '-' goes to `own` (may be
// null) and is refused when it is not one of the tool's.  No inputs, or -o
// with several inputs where `one_output_name` is set: PARSE_FAILED, with a
// message on standard error.
parse_outcome parse_command(int argc, char **argv, tool_command *command,
                            own_option own, void *context);

// The inputs of a run by name and by the file they are, for telling at once
// whether a name is one of them: the lowest position of each.
struct input_index {
    const std::vector<const char *> *inputs = nullptr;
    std::unordered_map<std::string, size_t> by_name;
    std::map<host_file_id, size_t> by_identity;
};
void index_inputs(const std::vector<const char *> &inputs, input_index *index);

// True when `output_name` is one of the inputs, by name or as the same file
// under another spelling or through a link: the message (naming the first
// such input) has been printed, and nothing is to be written.
bool refuse_own_input(const char *program, const std::string &output_name,
                      const input_index &inputs);
bool refuse_own_input(const char *program, const std::string &output_name,
                      const std::vector<const char *> &inputs);

// True when two of `outputs` (the outputs of inputs[i], one for each) name
// one file: by name, or by the same name in one directory under another
// spelling.  Each such pair has been printed with both inputs.
bool refuse_shared_outputs(const char *program, const std::vector<const char *> &inputs,
                           const std::vector<std::string> &outputs);

// Converts one input into the file `output_name`; false after a failure (a
// message has been printed).
typedef bool (*convert_one)(void *context, const char *input,
                            const std::string &output_name, bool force);

// The whole run of a converting tool: parse_command (with -j N), then
// `convert` for every input, into the file -o names or else into the input's
// name with the extension `ext`.  Inputs whose outputs would share one name
// are refused before anything is converted (EXIT_USAGE), and an output that
// is one of the inputs is refused.  With -j N (default: one per processor)
// up to N conversions run at once, each on a thread of its own, so
// `convert` must use nothing that another conversion changes; their
// messages are printed as they would be one after the other, in the order
// of the inputs.  Returns the exit status: EXIT_OK when every conversion
// succeeded, EXIT_FAILED when one failed (the others are still made).
int run_converter(int argc, char **argv, tool_command *command,
                  own_option own, void *context, const char *ext,
                  convert_one convert);

// Parses a whole decimal number from `min` to `max`; false otherwise.
bool parse_number(const char *text, long min, long max, long *number);

#endif
