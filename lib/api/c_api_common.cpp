// SPDX-License-Identifier: MIT
// The C interface's calls that neither context owns: the version, the
// statuses' texts, the default limits, the library's own texts, releasing
// the library's blocks; and the growing byte block both contexts use.
#include <cstdlib>
#include <cstring>

#include "c_api_contexts.h"

#define MAG_STRINGIFY(x) #x
#define MAG_VERSION_TEXT(major, minor, patch) \
    MAG_STRINGIFY(major) "." MAG_STRINGIFY(minor) "." MAG_STRINGIFY(patch)

const char *mag_version(void)
{
    return MAG_VERSION_TEXT(MAGIMAGE_VERSION_MAJOR, MAGIMAGE_VERSION_MINOR,
                            MAGIMAGE_VERSION_PATCH);
}

const char *mag_strerror(mag_status status)
{
    switch (static_cast<int>(status)) {
    case MAG_OK:
        return "success";
    case MAG_EMPTY_INPUT:
        return "the input is empty";
    case MAG_NOT_MAG:
        return "not a MAG picture";
    case MAG_TRUNCATED:
        return "the input ends before the picture's header is complete";
    case MAG_BAD_HEADER:
        return "the header states no picture";
    case MAG_BEYOND_LIMITS:
        return "the picture is larger than the limits";
    case MAG_NO_MEMORY:
        return "not enough memory";
    case MAG_READ_ERROR:
        return "read error";
    case MAG_WRITE_ERROR:
        return "write error";
    case MAG_INVALID_ARGUMENT:
        return "invalid argument";
    case MAG_BAD_STATE:
        return "the call does not fit the state of the context";
    case MAG_UNSUPPORTED:
        return "a variant of the format this library cannot write";
    }
    return "unknown status";
}

void mag_limits_default(mag_limits *limits)
{
    if (limits == nullptr)
        return;
    std::memset(limits, 0, sizeof *limits);
    limits->max_width = MAG_MAX_SIDE;
    limits->max_height = MAG_MAX_SIDE;
    limits->max_pixels = uint64_t(MAG_MAX_SIDE) * MAG_MAX_SIDE;
}

// The fields are cut from the encoder's own text area, so that the texts
// given here and those it writes by itself are one and the same.
void mag_info_library_texts(mag_info *info)
{
    if (info == nullptr)
        return;
    const auto *texts = reinterpret_cast<const uint8_t *>(MAG_LIBRARY_TEXTS);
    std::memcpy(info->machine_name, texts + MAG_TEXT_MACHINE_NAME_AT, MAG_MACHINE_NAME_BYTES);
    info->machine_name_length = MAG_MACHINE_NAME_BYTES;
    std::memcpy(info->user_name, texts + MAG_TEXT_USER_NAME_AT, MAG_USER_NAME_BYTES);
    info->user_name_length = MAG_USER_NAME_BYTES;
    info->comment = texts + MAG_TEXT_COMMENT_AT;
    // Up to the comment end mark, the area's last byte.
    info->comment_length = MAG_LIBRARY_TEXTS_LENGTH - MAG_TEXT_COMMENT_AT - 1;
}

void mag_free(void *block)
{
    std::free(block);
}

byte_buffer::~byte_buffer()
{
    std::free(bytes);
}

bool buffer_reserve(byte_buffer *buffer, size_t size)
{
    if (size <= buffer->capacity)
        return true;
    size_t capacity = buffer->capacity < 4096 ? 4096 : buffer->capacity;
    while (capacity < size)
        capacity = capacity > SIZE_MAX / 2 ? size : 2 * capacity;
    void *grown = std::realloc(buffer->bytes, capacity);
    if (grown == nullptr)
        return false;
    buffer->bytes = static_cast<uint8_t *>(grown);
    buffer->capacity = capacity;
    return true;
}

bool buffer_append(byte_buffer *buffer, const void *bytes, size_t count)
{
    if (count == 0)
        return true;
    if (count > SIZE_MAX - buffer->size || !buffer_reserve(buffer, buffer->size + count))
        return false;
    std::memcpy(buffer->bytes + buffer->size, bytes, count);
    buffer->size += count;
    return true;
}

void buffer_clear(byte_buffer *buffer)
{
    std::free(buffer->bytes);
    buffer->bytes = nullptr;
    buffer->size = buffer->capacity = 0;
}

bool buffer_sink_function(void *user, const void *bytes, size_t count)
{
    return buffer_append(static_cast<byte_buffer *>(user), bytes, count);
}
