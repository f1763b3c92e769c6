// SPDX-License-Identifier: MIT
// The decoder's input: a memory buffer taken whole as the window, or a stream
// read block by block into the source's own window.
#include "mag_source.h"

#include <cstring>

// The window is the caller's buffer itself, not a copy, so the buffer must outlive the source.
// With no stream to refill from, the end of this window is the end of the input.
void source_from_memory(mag_source *source, const uint8_t *bytes, size_t size)
{
    source->stream = nullptr;
    source->memory = bytes;
    source->memory_size = size;
    source->window = bytes;
    source->at = 0;
    source->filled = size;
    source->window_position = 0;
    source->size = static_cast<int64_t>(size);
    source->failed = false;
}

void source_from_stream(mag_source *source, FILE *stream)
{
    source->stream = stream;
    source->memory = nullptr;
    source->memory_size = 0;
    source->window = source->block;
    source->at = 0;
    source->filled = 0;
    source->failed = false;
    source->size = -1;
    // Positions count from the start of the stream, not from where decoding begins; the size is
    // found by seeking to the end and back.
    const long start = std::ftell(stream);
    source->window_position = start;
    if (start >= 0 && std::fseek(stream, 0, SEEK_END) == 0) {
        const long end = std::ftell(stream);
        if (std::fseek(stream, start, SEEK_SET) == 0 && end >= 0)
            source->size = end;
        else
            source->window_position = -1;
    } else {
        // Without repositioning, -1 marks the position unknown, which turns off seeking, the count
        // of bytes left and the repositioning on release; reading forward still works.
        source->window_position = -1;
    }
}

// The stream stands behind the whole block read, not behind the bytes taken: with a window at 100,
// 8192 bytes filled and 10 taken, it goes back from 8292 to 110.
void source_release(mag_source *source)
{
    if (source->stream != nullptr && source->window_position >= 0)
        std::fseek(source->stream, long(source_position(source)), SEEK_SET);
}

bool source_refill(mag_source *source)
{
    if (source->stream == nullptr || source->failed)
        return false;
    // Must come before the read, while `filled` is still the old block's length.
    if (source->window_position >= 0)
        source->window_position += static_cast<int64_t>(source->filled);
    source->at = 0;
    source->filled = std::fread(source->block, 1, sizeof source->block, source->stream);
    // Bytes that arrived before the error are still handed out; the next refill then gives false.
    if (std::ferror(source->stream))
        source->failed = true;
    return source->filled > 0;
}

size_t source_read(mag_source *source, uint8_t *bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        // A short count comes back only when a refill fails, at the input's end or on a read
        // error.
        if (source->at == source->filled && !source_refill(source))
            break;
        size_t piece = source->filled - source->at;
        if (piece > count - done)
            piece = count - done;
        std::memcpy(bytes + done, source->window + source->at, piece);
        source->at += piece;
        done += piece;
    }
    return done;
}

void source_skip(mag_source *source, int64_t count)
{
    // A count of zero or less passes over nothing.
    while (count > 0) {
        if (source->at == source->filled && !source_refill(source))
            return;
        const size_t left = source->filled - source->at;
        const size_t piece = count < int64_t(left) ? size_t(count) : left;
        source->at += piece;
        count -= int64_t(piece);
    }
}

int64_t source_position(const mag_source *source)
{
    if (source->window_position < 0)
        return -1;
    return source->window_position + static_cast<int64_t>(source->at);
}

int64_t source_left(const mag_source *source)
{
    const int64_t position = source_position(source);
    if (position < 0 || source->size < 0)
        return -1;
    return source->size > position ? source->size - position : 0;
}

bool source_seek(mag_source *source, int64_t position)
{
    if (position < 0)
        return false;
    if (source->stream == nullptr) {
        source->at = position < source->size ? size_t(position) : source->memory_size;
        return true;
    }
    if (source->window_position < 0 || std::fseek(source->stream, long(position), SEEK_SET) != 0)
        return false;
    // Emptying the window forces a fresh read, and `filled` at 0 keeps the next refill from
    // advancing the new position.
    source->window_position = position;
    source->at = 0;
    source->filled = 0;
    return true;
}
