// SPDX-License-Identifier: MIT
// The encoder's output: a stream, a memory block of fixed capacity, or a
// function of the caller's.
#include "mag_sink.h"

#include <cstring>

// Each maker fills in one kind of target and starts the sink as failed when that target is null;
// sink_write then picks the branch by which pointer is set, with memory as the fallback.
mag_sink sink_to_stream(FILE *stream)
{
    mag_sink sink;
    sink.stream = stream;
    sink.failed = stream == nullptr;
    return sink;
}

mag_sink sink_to_memory(uint8_t *memory, size_t capacity)
{
    mag_sink sink;
    sink.memory = memory;
    sink.capacity = capacity;
    sink.failed = memory == nullptr;
    return sink;
}

mag_sink sink_to_function(mag_sink_function function, void *user)
{
    mag_sink sink;
    sink.function = function;
    sink.user = user;
    sink.failed = function == nullptr;
    return sink;
}

bool sink_write(mag_sink *sink, const void *bytes, size_t count)
{
    if (sink->failed)
        return false;
    if (sink->stream != nullptr) {
        // A short write may leave part of the bytes in the stream, yet written does not count
        // them.
        sink->failed = std::fwrite(bytes, 1, count, sink->stream) != count;
    } else if (sink->function != nullptr) {
        // An empty write succeeds without calling the function.
        sink->failed = count > 0 && !sink->function(sink->user, bytes, count);
    } else if (sink->capacity - size_t(sink->written) < count) {
        // A block is never filled in part: with capacity 10 and written 8, a count of 3 exceeds
        // the 2 bytes left and copies nothing.
        sink->failed = true;
    } else {
        std::memcpy(sink->memory + sink->written, bytes, count);
    }
    if (!sink->failed)
        sink->written += static_cast<int64_t>(count);
    return !sink->failed;
}
