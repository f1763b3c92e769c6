// The names of the compositor's work files and output pictures.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "compositor.h"
#include "program_steps.h"

static std::string indexed_name(uint16_t index, const char *ext)
{
    char text[24];
    std::snprintf(text, sizeof text, "image%x.%s", static_cast<unsigned>(index), ext);
    return text;
}

std::string frame_work_name(int use_temp, const std::string &prefix,
                            uint16_t index)
{
    return (use_temp == 1 ? prefix : std::string()) + indexed_name(index, "px");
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
    return end > digits && strcasecmp(end, ".px") == 0;
}

const std::string *input_among_run_files(int use_temp, const std::string &prefix,
                                         int64_t frame_files,
                                         const std::vector<std::string> &inputs,
                                         std::string *run_file)
{
    for (int64_t n = 0; n < frame_files; ++n) {
        const uint16_t index = static_cast<uint16_t>(n);
        *run_file = frame_work_name(use_temp, prefix, index);
        if (const std::string *taken = name_among(*run_file, inputs))
            return taken;
        if (n + 1 == frame_files)
            break;   // the frame begun last is never encoded
        *run_file = output_picture_name(index);
        if (const std::string *taken = name_among(*run_file, inputs))
            return taken;
    }
    return nullptr;
}

std::string decoded_work_name(int use_temp, const std::string &prefix,
                              const char *argument,
                              const std::vector<std::string> &keep)
{
    std::string name = raw_work_name(argument, use_temp, prefix);
    // A marked name is never taken for a frame work file.
    if (looks_like_frame_work_name(name))
        name = marked_work_name(name);
    return work_name_apart_from(name, keep);
}
