// program_steps.h - steps that the picture programs share: names derived from
// an argument, the work directory prefix from TMP, the answer of a work-space
// check, and the wrapper that opens the two files of one library call, makes
// the call and reports its result.
#ifndef PROGRAM_STEPS_H
#define PROGRAM_STEPS_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "magimage.h"

// `name` with its extension replaced by `ext`, or ".ext" appended (change_ext
// on a buffer with room for it: names of any length are allowed here).
std::string name_with_ext(const char *name, const char *ext);

// The raw work file of an argument: the work directory prefix when
// `use_temp` is 1, then the argument, its extension replaced by "px".
std::string raw_work_name(const char *argument, int use_temp, const std::string &prefix);

// The work directory prefix: the value of TMP with a backslash ensured at its
// end.  False (and `prefix` untouched) when TMP is not set or set empty.
bool work_prefix_from_tmp(std::string *prefix);

// Where the work files go: when TMP is set, its prefix goes to `prefix` and
// `check` (the program's work-space check, which prints its two lines)
// answers; then "■use temporary drive.\n" or "■not use temporary drive.\n"
// is printed.  Returns `use_temp`: 1 when the work files go under the prefix.
int choose_work_directory(std::string *prefix,
                          const std::function<int(const std::string &prefix)> &check);

// A work file name made different from `name` by a '~' put in front of the
// dot of its extension ("A.px" gives "A~.px"; a name without an extension
// gets the '~' at its end).
std::string marked_work_name(const std::string &name);

// The first of `names` that is `name` itself or names the same file (an
// existing file under another spelling); null when there is none.
const std::string *name_among(const std::string &name, const std::vector<std::string> &names);

// `name`, marked again and again until it names none of the files in `keep`,
// neither by its text nor by the file it names (an existing file under
// another spelling): a work file that never takes the place of an input.
std::string work_name_apart_from(const std::string &name,
                                 const std::vector<std::string> &keep);

// The work-space answer for a work directory prefix: asks the host for the
// free space of the prefix's drive, prints
//   "■temporary drive   : %Nld bytes [%s]\n" with the free space and the prefix
//   "■request free area : %Nld bytes\n"     with `required`
// where N is `field_width` (10 for the compositor, 8 for the re-encoder), and
// answers 1 when the free space is greater than `required`, else 0.
int work_space_answer(const char *prefix, int64_t required, int field_width);

// A library entry point of the form of mag_to_raw and raw_to_mag: input
// stream, output stream and three optional cells for what it reports.
typedef result_code (*picture_call)(FILE *in, FILE *out, int16_t *first,
                                    int16_t *second, int16_t *third);

// The two messages of a failed open, each a format with one "%s".
struct open_messages {
    const char *input;     // printed with the input name
    const char *output;    // printed with the output name
};

// Opens `in_name` for binary reading and `out_name` for binary writing,
// makes `call` on the two streams, closes both and prints
// "file error [ %s ]" with the result's text when the result is not 0 (a
// successful call whose output fails to close gives "write error").
// Returns false when a file cannot be opened: the matching message of
// `messages` has been printed and every file opened here is closed again.
bool open_call_close(const char *in_name, const char *out_name,
                     picture_call call, const open_messages &messages);

#endif
