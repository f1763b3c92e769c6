// SPDX-License-Identifier: MIT
// tool_files.h - what the PNG tools and the mask generator share beyond PNG
// itself: outputs that appear under their final name only when complete,
// output names derived from inputs, and the command-line conventions of
// these tools (--help, --version, messages on standard error, exit status).
#ifndef TOOL_FILES_H
#define TOOL_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host.h"
#include "tool_options.h"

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

// Refuses (false, message in `error` saying what is in the way) when
// `final_name` is a file and `replace` is false, or is a directory, a link,
// a device, a pipe or a socket.  Otherwise creates a new file in the same
// directory under a name that no file has (created exclusively, so nothing
// is overwritten by it) and opens it for binary writing in `output`.  "-" is
// standard output, and the name that -o gave is written directly when it is
// a device or a pipe (host_writes_directly); neither is written when it is
// a terminal.
bool open_output(const std::string &final_name, bool replace,
                 pending_output *output, std::string *error);

// What stands under `name` in the way of an output, "" for nothing: "a file
// exists (use --force)" (only where `replace` is false), "a directory is in
// the way", "a link is in the way (...)", "a device is in the way" ...
std::string output_obstacle(const char *name, bool replace);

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

// The last component of `path`: its name without the directory (a '/' or a
// '\\' separates directories).
std::string file_name_of(const char *path);

// Standard input ("-" among the inputs) in binary mode: the stream itself,
// which the caller does not close.
FILE *standard_input();

// The whole of standard input into `bytes`; false with "cannot read it
// (...)" or "not enough memory" in `error`.
bool read_standard_input(std::vector<uint8_t> *bytes, std::string *error);

// The rest of `in`, from where it stands to its end, appended to `bytes`;
// false as read_standard_input.
bool read_rest_of_stream(FILE *in, std::vector<uint8_t> *bytes, std::string *error);

// `what` followed by the text of errno in parentheses: "cannot open it (No
// such file or directory)".
std::string with_errno(const char *what);

// Prints "program: " and the formatted message and a line break on standard
// error; inside a conversion of run_converter, into that conversion's
// messages, which are printed in the order of the inputs.  The message is
// UTF-8 text (the names as the tool got them, on Windows too), which a
// Windows console shows as the characters it stands for.  The formats hold
// no control byte: those of the names and values in the message are shown
// as shown_name shows them.
void tool_error(const char *program, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// The text of --version: "program (Quoralen tool set) VERSION\n".
void print_version(const char *program);

// The command line of a tool: the options that every tool has, its own
// (one table row each, in the order --help lists them), and its inputs.
struct tool_command {
    const char *program = "";
    const char *summary = "";      // --help before the options
    const char *details = "";      // --help after them ("" for none)
    const char *output_help = nullptr;  // what -o names; null: no -o
    std::vector<tool_option> options;   // the tool's own
    bool writes_files = true;      // -f is an option
    bool one_output_name = true;   // -o names one file: one input only
    bool batches = false;          // -O DIR, -j N and -q are options
    const char *output = nullptr;  // -o NAME, --output=NAME ("-": standard output)
    const char *output_dir = nullptr;   // -O DIR, --output-dir=DIR
    bool force = false;            // -f, --force: replace existing outputs
    bool quiet = false;            // -q, --quiet: no progress lines
    long jobs = 0;                 // -j N: conversions at once (0: not given)
    std::vector<const char *> inputs;   // "-": standard input
};

// The most conversions at once that -j takes.
enum : int { MOST_JOBS = 256 };

enum parse_outcome { PARSE_RUN, PARSE_DONE, PARSE_FAILED };

// Parses argv into `command` (tool_options.h): --help (-h) prints the usage
// text, --version (-V) the version, both on standard output (PARSE_DONE).
// No inputs, standard input given twice, -o with several inputs where
// `one_output_name` is set, or -o with -O: PARSE_FAILED, with a message on
// standard error.  The name -o gives is the one output that may be written
// directly when it is a device or a pipe (open_output).
parse_outcome parse_command(int argc, char **argv, tool_command *command);

// The output of `input` when -o does not name it: the input's name with the
// extension `ext`, in the directory -O gives when it gives one (the input's
// directory left out).  False (message printed) for standard input, which
// has no name to take one from.
bool derived_output_name(const tool_command &command, const char *input, const char *ext,
                         std::string *name);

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

// The whole run of a converting tool: parse_command (with -O DIR, -j N and
// -q), then `convert` for every input, into the file -o names or else into
// derived_output_name's.  Inputs whose outputs would share one name
// are refused before anything is converted (EXIT_USAGE), and an output that
// is one of the inputs is refused.  With -j N (default: one per processor)
// up to N conversions run at once, each on a thread of its own, so
// `convert` must use nothing that another conversion changes; their
// messages are printed as they would be one after the other, in the order
// of the inputs.  With more than one input, each conversion's messages
// follow a progress line "[n/N] INPUT" on standard error when it is a
// terminal, unless -q is given.  Returns the exit status: EXIT_OK when every conversion
// succeeded, EXIT_FAILED when one failed (the others are still made).
int run_converter(int argc, char **argv, tool_command *command, void *context,
                  const char *ext, convert_one convert);

// Parses a whole decimal number from `min` to `max`; false otherwise.
bool parse_number(const char *text, long min, long max, long *number);

#endif
