// SPDX-License-Identifier: MIT
// pixel_limit.h - --max-pixels of the newer tools: the most pixels that a
// picture's header may claim; a picture claiming more is refused before any
// of it is decoded.
#ifndef PIXEL_LIMIT_H
#define PIXEL_LIMIT_H

#include <cstdint>
#include <string>

#include "tool_options.h"

// The limit unless --max-pixels sets another (1 to 32767 x 32767).
const long DEFAULT_MAX_PIXELS = 1L << 26;

// The row of --max-pixels=N, into `max_pixels`, with the tool's `help`.
tool_option max_pixels_option(const char *help, long *max_pixels);

// False when width x height is more than `max_pixels`, with "its header
// claims W x H pixels, more than --max-pixels=N" in `error`.
bool within_max_pixels(int32_t width, int32_t height, long max_pixels, std::string *error);

#endif
