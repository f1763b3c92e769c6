// SPDX-License-Identifier: MIT
// The start of the MAG files of the raw-file encoders, on their streams:
// the codec's texts, header and palette (mag_put_texts, mag_put_header,
// mag_put_palette) with the stream's error state as the result.
//
// write_mag_header is written twice by the work-file encoders: once with all
// sizes 0 before the palette, and once more at the start of the file when
// the sizes are known.  Its texts and header are always the same 66 bytes,
// so the second write covers exactly the first.  Nothing here repositions
// the stream.
#include <cstdio>

#include "host.h"
#include "magimage_internal.h"

void write_le16(uint16_t value, FILE *stream)
{
    host_putc(value & 0xFF, stream);
    host_putc(value >> 8, stream);
}

void write_le32(uint32_t value, FILE *stream)
{
    write_le16(static_cast<uint16_t>(value & 0xFFFF), stream);
    write_le16(static_cast<uint16_t>(value >> 16), stream);
}

// The stream's error indicator is tested after the identification texts and
// again after the last field, so that a failure while the final sizes are
// written is reported as well.
result_code write_mag_header(FILE *mag, int16_t width, int16_t height,
                             int16_t palette_entries, int32_t flag_a_size,
                             int32_t flag_b_size, int32_t pixel_data_size)
{
    if (width < 1 || height < 1)
        return RES_DATA_SIZE_ERROR;
    if (mag == nullptr || std::ferror(mag))
        return RES_WRITE_ERROR;
    mag_sink sink = sink_to_stream(mag);
    mag_put_texts(&sink, nullptr);
    if (std::ferror(mag))
        return RES_WRITE_ERROR;
    mag_put_header(&sink, nullptr, width, height, palette_entries,
                   {flag_a_size, flag_b_size, pixel_data_size});
    return std::ferror(mag) ? RES_WRITE_ERROR : RES_SUCCESS;
}

// An absent palette cannot be written and gives RES_WRITE_ERROR.
result_code write_mag_palette(FILE *mag, int16_t palette_entries,
                              const uint8_t *palette)
{
    if (mag == nullptr || std::ferror(mag) || palette == nullptr)
        return RES_WRITE_ERROR;
    mag_sink sink = sink_to_stream(mag);
    mag_put_palette(&sink, palette_entries, palette);
    return std::ferror(mag) ? RES_WRITE_ERROR : RES_SUCCESS;
}
