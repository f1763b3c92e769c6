// SPDX-License-Identifier: MIT
// program_steps.h - steps that the picture programs share: names derived from
// an argument, the work directory prefix from TMP, the run's work place, the
// answer of a work-space check, and the wrapper that opens the two files of
// one library call, makes the call and reports its result.
#ifndef PROGRAM_STEPS_H
#define PROGRAM_STEPS_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host.h"
#include "magimage.h"

// `name` with its extension replaced by `ext`, or ".ext" appended (change_ext
// on a buffer with room for it: names of any length are allowed here).
std::string name_with_ext(const char *name, const char *ext);

// The work file of a picture named `argument` in a run's work directory:
// the argument's last component (after its last '\' or '/'), its extension
// replaced by "px".
std::string picture_work_file(const char *argument);

// The work directory prefix: the value of TMP with a backslash ensured at its
// end.  False (and `prefix` untouched) when TMP is not set or set empty.
bool work_prefix_from_tmp(std::string *prefix);

// Where a run's work files go: its private work directory, made under the
// work directory prefix when `use_temp` is 1, else in the current directory.
struct work_place {
    int use_temp = 0;
    std::string prefix;          // TMP with a backslash at its end, when set
    work_directory directory;    // the run's own; empty until it is made
};

// Where the work files go: when TMP is set, its prefix goes to the place and
// `check` (the program's work-space check, which prints its two lines)
// answers; then "■use temporary drive.\n" or "■not use temporary drive.\n"
// is printed.  Sets and returns `use_temp`: 1 when the work files go under
// the prefix.
int choose_work_directory(work_place *place,
                          const std::function<int(const std::string &prefix)> &check);

// Makes the run's work directory `stem`-XXXXXX where `use_temp` says.  False
// when it cannot be made; `attempted` then names what was tried
// ("PREFIXstem-XXXXXX") for the program's message.
bool make_work_directory(work_place *place, const char *stem, std::string *attempted);

// Removes the run's work directory with every file in it at the end of a
// run that went well.  False when it cannot (a file of the run would be
// left behind): the run has failed, and "file error [ write error ]" has
// been printed with a line break.
bool remove_work_directory(work_place *place);

// The name of the work file `file` in the run's work directory.
std::string work_file_name(const work_place &place, const std::string &file);

// A work file name made different from `name` by a '~' put in front of the
// dot of its extension ("A.px" gives "A~.px"; a name without an extension
// gets the '~' at its end).
std::string marked_work_name(const std::string &name);

// A name with the identity of the file it names, taken once for many
// comparisons (`exists` false when it names none).
struct named_file {
    const std::string *name = nullptr;
    bool exists = false;
    host_file_id id;
};
std::vector<named_file> identify_files(const std::vector<std::string> &names);

// The first of `files` that is `name` itself or names the same file (an
// existing file under another spelling); null when there is none.
const std::string *name_among(const std::string &name, const std::vector<named_file> &files);

// The work-space answer for a work directory prefix: asks the host for the
// free space of the prefix's drive, prints
//   "■temporary drive   : %Nld bytes [%s]\n" with the free space and the prefix
//   "■request free area : %Nld bytes\n"     with `required`
// where N is `field_width` (10 for the compositor, 8 for the re-encoder), and
// answers 1 when the free space is greater than `required`, else 0.
int work_space_answer(const char *prefix, int64_t required, int field_width);

// A library entry point of the form of mag_to_raw and raw_to_mag: input
// stream, output stream and three optional cells for what it reports (the
// picture's width and height, and its bits per pixel or its colours); or a
// call of that form over what the caller holds of the input.
using picture_call = std::function<result_code(FILE *in, FILE *out, int16_t *width,
                                               int16_t *height, int16_t *depth)>;

// The two messages of a failed open, each a format with one "%s".
struct open_messages {
    const char *input;     // printed with the input name
    const char *output;    // printed with the output name
};

// What the output of a call is.
enum output_kind {
    OUTPUT_WORK_FILE,      // a new private work file (see host_open's "wbx")
    OUTPUT_PICTURE,        // a result: written under a temporary name and
                           // renamed into place over a file or link
};

struct call_output {
    const char *name;
    output_kind kind;
    // OUTPUT_PICTURE: after a library error other than a write error, the
    // picture as far as it was written still takes its name (true) or is
    // removed (false).
    bool keep_after_error;
    // OUTPUT_PICTURE: the permissions the picture takes (those of the file
    // it was made from), or null for a new file's.
    const host_permissions *permissions_from;
};

// A library call made on one thread whose text is printed on another, in
// its turn: what the call printed so far (console bytes) and, for a picture,
// the output written and closed but not yet given its name.
struct prepared_call {
    std::string text;
    bool opened = false;
    result_code result = RES_SUCCESS;
    host_output picture;
    const char *output_message = nullptr;   // the message of an output that
                                            // cannot be opened
    // The permissions of the input as it was read, where the caller asks
    // for them (unknown when it could not be opened, or is not asked).
    bool wants_input_permissions = false;
    host_permissions input_permissions;
};

// The first half of open_call_close: opens both files, makes the call and
// closes them, a work file for good; the messages of failed opens go to the
// text.  Safe on any thread (each call with files of its own).  Memory that
// runs short, also for an open, throws std::bad_alloc to the caller's
// boundary (step_with_memory).
void prepare_call(const char *in_name, const call_output &output, const picture_call &call,
                  const open_messages &messages, prepared_call *prepared);

// The second half: gives a picture its name where the result allows (or
// removes it), and adds "file error [ %s ]" to the text when the result is
// not 0.  A picture that may not take its name (a file or link of that name
// that this user may not replace, or a directory, appeared since it was
// opened) counts as an output that cannot be opened: its message is added,
// the picture removed, and `opened` is false.
void finish_call(const call_output &output, prepared_call *prepared);

// Opens `in_name` for binary reading and the output for binary writing,
// makes `call` on the two streams, closes both and prints
// "file error [ %s ]" with the result's text when the result is not 0 (a
// successful call whose output cannot be completed gives "write error").
// Returns false when a file cannot be opened: the matching message of
// `messages` has been printed and every file opened here is closed again
// (an output picture whose name is a directory, a device, a pipe or a
// socket counts as one that cannot be opened).  The result goes to *result,
// and the permissions of the input read to *input_permissions unless null.
bool open_call_close(const char *in_name, const call_output &output,
                     const picture_call &call, const open_messages &messages,
                     result_code *result, host_permissions *input_permissions = nullptr);

#endif
