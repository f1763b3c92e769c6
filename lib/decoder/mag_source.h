// SPDX-License-Identifier: MIT
// mag_source.h - where the MAG decoder reads from: a memory buffer or a
// stream, read in blocks into a window that the source struct holds itself
// (no allocation).  Bytes past the end read as -1; the source counts them.
#ifndef MAG_SOURCE_H
#define MAG_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "magimage_export.h"

enum : int { MAG_SOURCE_BLOCK = 8192 };

struct mag_source {
    FILE *stream = nullptr;           // a stream source, or
    const uint8_t *memory = nullptr;  // a memory source of memory_size bytes
    size_t memory_size = 0;

    const uint8_t *window = nullptr;  // the bytes at hand: window[at, filled)
    size_t at = 0;
    size_t filled = 0;
    int64_t window_position = 0;      // position of window[0]; -1 unknown
    int64_t size = -1;                // of the whole input; -1 unknown
    bool failed = false;              // a stream read failed
    uint8_t block[MAG_SOURCE_BLOCK];  // a stream source's window
};

// A source over `size` bytes at `bytes`, from their first byte.
MAGIMAGE_API void source_from_memory(mag_source *source, const uint8_t *bytes, size_t size);
// A source over a stream, from its position.  Its size is known when the
// stream can be repositioned.
MAGIMAGE_API void source_from_stream(mag_source *source, FILE *stream);
// Gives a stream source's stream back standing right after the bytes taken
// (when it can be repositioned).
MAGIMAGE_API void source_release(mag_source *source);

// Refills the window; false at the end of the input (or a read error).
MAGIMAGE_API bool source_refill(mag_source *source);

// The next byte, or -1 at the end of the input.
inline int source_byte(mag_source *source)
{
    if (source->at < source->filled || source_refill(source))
        return source->window[source->at++];
    return -1;
}

// Up to `count` bytes into `bytes`; the number read.
MAGIMAGE_API size_t source_read(mag_source *source, uint8_t *bytes, size_t count);
// Passes over up to `count` bytes; stops at the end of the input.
MAGIMAGE_API void source_skip(mag_source *source, int64_t count);
// The position of the next byte; -1 when it is not known.
MAGIMAGE_API int64_t source_position(const mag_source *source);
// Bytes from the position to the end; -1 when not known.
MAGIMAGE_API int64_t source_left(const mag_source *source);
// Moves to `position` (a place past the end is the end); false when the
// source cannot be repositioned.
MAGIMAGE_API bool source_seek(mag_source *source, int64_t position);

#endif
