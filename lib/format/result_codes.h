// SPDX-License-Identifier: MIT
// result_codes.h - the result codes of every library operation and their
// texts.
#ifndef RESULT_CODES_H
#define RESULT_CODES_H

#include <cstdint>

#include "magimage_export.h"

typedef int16_t result_code;

enum : result_code {
    RES_SUCCESS = 0,
    RES_READ_ERROR = 1,
    RES_WRITE_ERROR = 2,
    RES_OPEN_ERROR = 3,
    RES_CLOSE_ERROR = 4,
    RES_EMPTY_FILE = 5,
    RES_DIFFERENT_FILE = 6,
    RES_DECODE_ERROR = 7,
    RES_DATA_ERROR = 8,
    RES_DATA_SIZE_ERROR = 9,
    RES_DATA_COLOR_ERROR = 10,
    RES_NO_MEMORY = 11,
};

// The constant text of a code ("success", "read error", ...); "unknown" for
// a value without a text of its own.  Never null, never empty.
MAGIMAGE_API const char *result_text(result_code code);

#endif
