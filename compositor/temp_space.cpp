// SPDX-License-Identifier: MIT
// The compositor's work-space check.
#include "compositor.h"
#include "host.h"
#include "program_steps.h"

// Room for the two decoded pictures and what else the run keeps beside the
// frames (0x17ED08 bytes).
static const int64_t FIXED_WORK_BYTES = 1568008;

int64_t required_temp_space(int64_t mask_bytes)
{
    // Every mask byte becomes 8 pixels of 3 bytes; every complete frame has a
    // 4-byte header.  In 64 bits: the sum passes 2^31 for mask data files of
    // about 89 MB.
    return 24 * mask_bytes + 4 * (mask_bytes / MASK_FRAME_BYTES) + FIXED_WORK_BYTES;
}

int check_temp_space(const std::string &prefix, const char *mask_name)
{
    int64_t mask_bytes = host_file_size(mask_name);
    if (mask_bytes < 0)
        mask_bytes = 0;
    return work_space_answer(prefix.c_str(), required_temp_space(mask_bytes), 10);
}
