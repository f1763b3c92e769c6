// SPDX-License-Identifier: MIT
#include "pixel_limit.h"

#include "tool_files.h"

namespace {

// The most pixels of a picture: 32767 x 32767, the largest side of a MAG
// picture and of the PNG pictures the tools read.
const long MOST_PIXELS = 32767L * 32767L;

}  // namespace

tool_option max_pixels_option(const char *help, long *max_pixels)
{
    return number_option("max-pixels", 0, "N", 1, MOST_PIXELS, help, max_pixels);
}

bool within_max_pixels(int32_t width, int32_t height, long max_pixels, std::string *error)
{
    if (long(width) * height <= max_pixels)
        return true;
    *error = "its header claims " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels, more than --max-pixels=" + std::to_string(max_pixels);
    return false;
}
