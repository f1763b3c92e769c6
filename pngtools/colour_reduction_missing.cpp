// SPDX-License-Identifier: MIT
// A png2mag built without libimagequant: no colour reduction.
#include "colour_reduction.h"

bool colour_reduction_available()
{
    return false;
}

reduction_status reduce_colours(const uint8_t *, int32_t, int32_t, const colour_reduction &,
                                uint8_t *, int *, uint8_t *, reduction_quality *)
{
    return REDUCTION_MISSING;
}
