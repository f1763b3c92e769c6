// SPDX-License-Identifier: MIT
// The names of the compositor's work files and output pictures.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "compositor.h"
#include "program_steps.h"

// Builds the names of numbered work files and output pictures, and keeps names made from input
// arguments clear of the frame ones. Frames and outputs share one pattern, the index in lowercase
// hex without padding, so 26 gives image1a.px and image1a.mag. A decoded picture's name is marked
// again until it is not among those already taken.
static std::string indexed_name(uint16_t index, const char *ext)
{
    char text[24];
    std::snprintf(text, sizeof text, "image%x.%s", static_cast<unsigned>(index), ext);
    return text;
}

std::string frame_work_name(const work_place &place, uint16_t index)
{
    return work_file_name(place, indexed_name(index, "px"));
}

std::string output_picture_name(uint16_t index)
{
    return indexed_name(index, "mag");
}

bool looks_like_frame_work_name(const std::string &name)
{
    // The file-name part: after the last separator the host knows.
    size_t start = name.find_last_of("\\/");
    start = start == std::string::npos ? 0 : start + 1;
    const char *part = name.c_str() + start;
    if (strncasecmp(part, "image", 5) != 0)
        return false;
    const char *digits = part + 5;
    const char *end = digits;
    while (std::isxdigit(static_cast<unsigned char>(*end)))
        ++end;
    // At least one hex digit is needed and .px must end the name: IMAGE1A.PX matches, image.px and
    // image1.px.bak do not.
    return end > digits && strcasecmp(end, ".px") == 0;
}

const std::string *input_among_outputs(int64_t frame_files,
                                       const std::vector<std::string> &inputs,
                                       std::string *run_file)
{
    const std::vector<named_file> input_files = identify_files(inputs);
    // Checks one name fewer than frame_files: 3 tries image0.mag and image1.mag, 0 or 1 tries none
    // and leaves *run_file untouched.
    for (int64_t n = 0; n + 1 < frame_files; ++n) {
        *run_file = output_picture_name(static_cast<uint16_t>(n));
        if (const std::string *taken = name_among(*run_file, input_files))
            return taken;
    }
    return nullptr;
}

std::string decoded_work_name(const work_place &place, const char *argument,
                              const std::vector<std::string> &taken)
{
    std::string file = picture_work_file(argument);
    // A marked name is never taken for a frame work file.
    if (looks_like_frame_work_name(file))
        file = marked_work_name(file);
    std::string name = work_file_name(place, file);
    // The comparison is exact, case included; the chosen name is not added to taken here.
    while (std::find(taken.begin(), taken.end(), name) != taken.end()) {
        file = marked_work_name(file);
        name = work_file_name(place, file);
    }
    return name;
}
