// SPDX-License-Identifier: MIT
// raw_image.cpp - the header of a raw image file: a big-endian 16-bit width
// and height in front of the red, green, blue pixels.
#include "host.h"
#include "magimage_internal.h"

void write_be16(uint16_t value, FILE *stream)
{
    host_putc(static_cast<uint8_t>(value >> 8), stream);
    host_putc(static_cast<uint8_t>(value & 0xFF), stream);
}

// No end-of-file test: the callers look at the stream's indicators.  A byte
// that is not there counts as 0xFF.
uint16_t read_be16(FILE *stream)
{
    const unsigned high = static_cast<uint8_t>(host_getc(stream));
    const unsigned low = static_cast<uint8_t>(host_getc(stream));
    return static_cast<uint16_t>(high << 8 | low);
}

result_code write_raw_header(FILE *stream, int16_t width, int16_t height)
{
    if (width < 1 || height < 1)
        return RES_DATA_SIZE_ERROR;
    if (stream == nullptr || ferror(stream))
        return RES_WRITE_ERROR;
    write_be16(static_cast<uint16_t>(width), stream);
    write_be16(static_cast<uint16_t>(height), stream);
    return ferror(stream) ? RES_WRITE_ERROR : RES_SUCCESS;
}

result_code peek_input(FILE *stream)
{
    if (stream == nullptr || feof(stream) || ferror(stream))
        return RES_READ_ERROR;
    const int byte = host_getc(stream);
    if (byte == EOF)
        return ferror(stream) ? RES_READ_ERROR : RES_EMPTY_FILE;
    ungetc(byte, stream);
    return RES_SUCCESS;
}

result_code read_raw_header(FILE *stream, int16_t *width, int16_t *height)
{
    if (width != nullptr)
        *width = 0;
    if (height != nullptr)
        *height = 0;
    const result_code entry = peek_input(stream);
    if (entry != RES_SUCCESS)
        return entry;

    const int16_t w = static_cast<int16_t>(read_be16(stream));
    if (feof(stream) || ferror(stream))
        return RES_READ_ERROR;
    if (width != nullptr)
        *width = w;

    const int16_t h = static_cast<int16_t>(read_be16(stream));
    if (feof(stream) || ferror(stream))
        return RES_READ_ERROR;
    if (height != nullptr)
        *height = h;

    return (w < 1 || h < 1) ? RES_DATA_SIZE_ERROR : RES_SUCCESS;
}
