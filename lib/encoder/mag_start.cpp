// SPDX-License-Identifier: MIT
// The start of every MAG file the codec writes: the magic and the text area
// (this library's identification texts unless the caller gives its own),
// the 32-byte header with the offsets and sizes of flag A, flag B and the
// pixel data, and the palette.
#include "mag_codec.h"

namespace {

void put16(mag_sink *sink, uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    sink_write(sink, bytes, sizeof bytes);
}

void put32(mag_sink *sink, uint32_t value)
{
    put16(sink, static_cast<uint16_t>(value & 0xFFFF));
    put16(sink, static_cast<uint16_t>(value >> 16));
}

}  // namespace

void mag_put_texts(mag_sink *sink, const mag_start_facts *start)
{
    sink_write(sink, MAG_MAGIC, MAG_MAGIC_LENGTH);
    if (start != nullptr && start->texts != nullptr)
        sink_write(sink, start->texts, start->texts_length);
    else
        sink_write(sink, MAG_LIBRARY_TEXTS, MAG_LIBRARY_TEXTS_LENGTH);
}

// The offsets count from the header start byte.  The flag A offset is a
// 16-bit quantity widened with its sign; the sums are 32-bit (taken modulo
// 2^32, as the stored fields are).
void mag_put_header(mag_sink *sink, const mag_start_facts *start, int16_t width, int16_t height,
                    int16_t palette_entries, const mag_area_sizes &sizes)
{
    const mag_start_facts library;
    const mag_start_facts &s = start != nullptr ? *start : library;
    const int16_t flag_a_offset =
        static_cast<int16_t>(MAG_HEADER_SIZE + MAG_ENTRY_BYTES * palette_entries);
    const uint32_t flag_b_offset = static_cast<uint32_t>(int32_t{flag_a_offset}) +
                                   static_cast<uint32_t>(sizes.flag_a);
    const uint32_t pixel_data_offset = flag_b_offset + static_cast<uint32_t>(sizes.flag_b);
    const uint8_t colour_mode = palette_entries == MAG_PALETTE_ENTRIES_256 ? MAG_MODE_256_COLOURS : 0;
    const uint8_t bytes[] = {MAG_HEADER_START_BYTE, s.machine_code, s.machine_flags,
                             static_cast<uint8_t>(colour_mode | s.mode_flags)};
    sink_write(sink, bytes, sizeof bytes);
    put16(sink, s.x_start);
    put16(sink, s.y_start);
    put16(sink, static_cast<uint16_t>(s.x_start + width - 1));
    put16(sink, static_cast<uint16_t>(s.y_start + height - 1));
    put32(sink, static_cast<uint32_t>(int32_t{flag_a_offset}));
    put32(sink, flag_b_offset);
    put32(sink, static_cast<uint32_t>(sizes.flag_b));
    put32(sink, pixel_data_offset);
    put32(sink, static_cast<uint32_t>(sizes.pixel_data));
}

void mag_put_palette(mag_sink *sink, int entries, const uint8_t *palette)
{
    for (int i = 0; i < entries; ++i) {
        const uint8_t *entry = palette + MAG_ENTRY_BYTES * i;
        const uint8_t stored[MAG_ENTRY_BYTES] = {entry[1], entry[0], entry[2]};
        sink_write(sink, stored, sizeof stored);
    }
}
