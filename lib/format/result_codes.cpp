// SPDX-License-Identifier: MIT
// Result codes and their texts.
#include "result_codes.h"

const char *result_text(result_code code)
{
    static const char *const texts[] = {
        "success",           // RES_SUCCESS
        "read error",        // RES_READ_ERROR
        "write error",       // RES_WRITE_ERROR
        "file open error",   // RES_OPEN_ERROR
        "file close error",  // RES_CLOSE_ERROR
        "empty file",        // RES_EMPTY_FILE
        "different file",    // RES_DIFFERENT_FILE
        "decode file error", // RES_DECODE_ERROR
        "data error",        // RES_DATA_ERROR
        "data size error",   // RES_DATA_SIZE_ERROR
        "data color error",  // RES_DATA_COLOR_ERROR
        "not enough memory", // RES_NO_MEMORY
    };
    // Codes 101 to 110 have one letter each, "a" to "j"; no operation
    // returns them.
    static const char *const letters[] = {"a", "b", "c", "d", "e",
                                          "f", "g", "h", "i", "j"};
    if (code >= 0 && code < static_cast<int>(sizeof texts / sizeof texts[0]))
        return texts[code];
    if (code >= 101 && code <= 110)
        return letters[code - 101];
    return "unknown";
}
