// SPDX-License-Identifier: MIT
// mag_sink.h - where the MAG encoder writes to: a stream, a memory block of
// the caller's with a fixed capacity, or a function of the caller's.  A sink remembers a failed write
// (or a block that is full); nothing after it is written.
#ifndef MAG_SINK_H
#define MAG_SINK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "magimage_export.h"

// A function sink's function: takes `count` bytes, false when it cannot.
typedef bool (*mag_sink_function)(void *user, const void *bytes, size_t count);

struct mag_sink {
    FILE *stream = nullptr;                  // a stream sink, or
    mag_sink_function function = nullptr;    // a function sink (with `user`), or
    void *user = nullptr;
    uint8_t *memory = nullptr;               // a memory sink of `capacity` bytes
    size_t capacity = 0;
    int64_t written = 0;                     // bytes taken
    bool failed = false;
};

MAGIMAGE_API mag_sink sink_to_stream(FILE *stream);
MAGIMAGE_API mag_sink sink_to_memory(uint8_t *memory, size_t capacity);
MAGIMAGE_API mag_sink sink_to_function(mag_sink_function function, void *user);

// Writes `count` bytes; false once any write has failed.
MAGIMAGE_API bool sink_write(mag_sink *sink, const void *bytes, size_t count);
inline bool sink_byte(mag_sink *sink, uint8_t byte)
{
    return sink_write(sink, &byte, 1);
}

#endif
