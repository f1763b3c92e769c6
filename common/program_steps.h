// program_steps.h - steps that the three programs share: names derived from
// an argument, the work directory prefix from TMP, and the wrappers that open
// the two files of one library call, make the call and report its result.
#ifndef PROGRAM_STEPS_H
#define PROGRAM_STEPS_H

#include <string>

// `name` with its extension replaced by `ext`, or ".ext" appended (change_ext
// on a buffer with room for it: names of any length are allowed here).
std::string name_with_ext(const char *name, const char *ext);

// The work directory prefix: the value of TMP with a backslash ensured at its
// end.  False (and `prefix` untouched) when TMP is not set or set empty.
bool work_prefix_from_tmp(std::string *prefix);

#endif
