// The MAG encoder, one for both colour depths (16 and 256 colours).
//
// The encoding of one picture of W x H pixels:
//  - A line is covered by 2F units of two bytes, F being the flag bytes per
//    line: ceil(W / 8) at 16 colours (4 pixels of 4 bits per unit), ceil(W / 4)
//    at 256 colours (2 pixels of 8 bits).  Pixels from x = W to the end of the
//    last unit are filler pixels of index 0.  The indexes are packed into a
//    unit left to right from its high bits down.
//  - Every unit is kept in a ring of the current line and the 16 above it
//    (unit k of line y in slot k * 17 + y mod 17) and gets a flag: the first
//    copy flag, in MAG_TRIAL_ORDER, whose position lies inside the picture and
//    holds an equal unit, else flag 0, and then its two bytes go to the pixel
//    data.
//  - The flag table keeps the flags of the whole picture: F x H flag bytes,
//    column by column (flag byte (c, y) at c * H + y).  After the last line
//    each flag byte is replaced by its exclusive or with the one above it,
//    bottom line first (line 0 stays); flag A has one bit per flag byte, line
//    by line, 1 where that byte is not 0, and those bytes in the same order
//    are flag B.
//  - The file: texts and header, the palette, flag A, flag B, pixel data.
//    The header states the three sizes, which are known only at the end;
//    mag_encode_picture holds flag B and the pixel data in memory until then.
#include <new>

#include "magimage_internal.h"

namespace {

// A copy trial of a line: its flag, the first unit it can hold for, and its
// distance in the ring from the current unit's slot.
struct line_trial {
    int flag;
    int32_t first_unit;
    int32_t ring_offset;
};

// The copy positions that lie inside the picture on line y, in trial order.
int line_trials(int32_t y, line_trial *trials)
{
    const int32_t row = y % MAG_RING_LINES;
    int count = 0;
    for (int flag : MAG_TRIAL_ORDER) {
        const mag_copy_position &at = MAG_COPY_POSITIONS[flag];
        if (y + at.dy < 0)
            continue;
        const int32_t from_row = (y + at.dy) % MAG_RING_LINES;
        trials[count++] = {flag, -at.dx, at.dx * MAG_RING_LINES + from_row - row};
    }
    return count;
}

// The flag B transform: every flag byte becomes its exclusive or with the
// flag byte above it, bottom line first.
void flag_b_transform(mag_encoder *e)
{
    for (int32_t c = 0; c < e->flag_bytes; ++c) {
        uint8_t *column = e->flag_table.get() + int64_t(c) * e->height;
        for (int32_t y = e->height - 1; y >= 1; --y)
            column[y] ^= column[y - 1];
    }
}

// A block of `size` bytes, null when memory is short.
std::unique_ptr<uint8_t[]> block(int64_t size)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size > 0 ? size_t(size) : 1]);
}

// Unit k of a line: its pixels' indexes packed from the high bits down,
// filler pixels of index 0 past the line's end.
inline unsigned pack_unit(const uint8_t *indexes, int32_t width, int32_t k, int colours)
{
    if (colours == 256) {
        const int32_t x = 2 * k;
        if (x + 2 <= width)
            return unsigned(indexes[x]) << 8 | indexes[x + 1];
        return x < width ? unsigned(indexes[x]) << 8 : 0u;
    }
    const int32_t x = 4 * k;
    if (x + 4 <= width)
        return unsigned(indexes[x]) << 12 | unsigned(indexes[x + 1]) << 8 |
               unsigned(indexes[x + 2]) << 4 | indexes[x + 3];
    unsigned unit = 0;
    for (int32_t i = x; i < x + 4; ++i)
        unit = unit << 4 | (i < width ? indexes[i] : 0u);
    return unit;
}

// The flag of unit k, whose slot in the ring already holds it: the first
// trial whose position holds an equal unit, else 0.
inline int unit_flag(const line_trial *trials, int count, const uint16_t *slot, int32_t k)
{
    const uint16_t unit = *slot;
    for (int t = 0; t < count; ++t)
        if (k >= trials[t].first_unit && slot[trials[t].ring_offset] == unit)
            return trials[t].flag;
    return 0;
}

// The new units of a line, gathered before they go to the sink.
struct unit_buffer {
    uint8_t bytes[1024];
    size_t used = 0;
};

inline void put_unit(unit_buffer *buffer, unsigned unit, mag_sink *sink)
{
    if (buffer->used == sizeof buffer->bytes) {
        sink_write(sink, buffer->bytes, buffer->used);
        buffer->used = 0;
    }
    buffer->bytes[buffer->used++] = static_cast<uint8_t>(unit >> 8);
    buffer->bytes[buffer->used++] = static_cast<uint8_t>(unit & 0xFF);
}

}  // namespace

result_code mag_encode_begin(mag_encoder *e, int32_t width, int32_t height, int colours)
{
    e->colours = colours == 256 ? 256 : 16;
    e->width = width;
    e->height = height;
    e->y = 0;
    e->flag_a_size = e->flag_b_size = e->pixel_data_size = 0;
    if (width < 1 || height < 1 || width > MAG_MAX_SIDE || height > MAG_MAX_SIDE)
        return RES_DATA_SIZE_ERROR;
    if (!mag_writer_can_take_depth(width, height, e->colours))
        return RES_NO_MEMORY;
    e->flag_bytes = static_cast<int32_t>(mag_flag_bytes_per_line(e->colours, width));
    e->units = MAG_UNITS_PER_FLAG_BYTE * e->flag_bytes;
    e->flag_table.reset(new (std::nothrow) uint8_t[size_t(e->flag_bytes) * size_t(height)]());
    if (!e->flag_table)
        return RES_NO_MEMORY;
    e->ring.reset(new (std::nothrow) uint16_t[size_t(e->units) * MAG_RING_LINES]);
    if (!e->ring)
        return RES_NO_MEMORY;
    return RES_SUCCESS;
}

void mag_encode_line(mag_encoder *e, const uint8_t *indexes, mag_sink *pixel_data)
{
    line_trial trials[MAG_FLAGS - 1];
    const int count = line_trials(e->y, trials);
    const int32_t row = e->y % MAG_RING_LINES;
    unit_buffer units;
    // Two units a flag byte: the first one's flag in the high nibble.
    for (int32_t c = 0; c < e->flag_bytes; ++c) {
        int flags[MAG_UNITS_PER_FLAG_BYTE];
        for (int half = 0; half < MAG_UNITS_PER_FLAG_BYTE; ++half) {
            const int32_t k = MAG_UNITS_PER_FLAG_BYTE * c + half;
            const unsigned unit = pack_unit(indexes, e->width, k, e->colours);
            uint16_t *slot = e->ring.get() + k * MAG_RING_LINES + row;
            *slot = static_cast<uint16_t>(unit);
            flags[half] = unit_flag(trials, count, slot, k);
            if (flags[half] == 0) {
                put_unit(&units, unit, pixel_data);
                e->pixel_data_size += MAG_UNIT_BYTES;
            }
        }
        flag_table_byte(e->flag_table.get(), e->height, c, e->y) =
            static_cast<uint8_t>(flags[0] << 4 | flags[1]);
    }
    sink_write(pixel_data, units.bytes, units.used);
    ++e->y;
}

void mag_encode_flags(mag_encoder *e, mag_sink *flag_a, mag_sink *flag_b)
{
    flag_b_transform(e);
    mag_flag_bits bits;
    int64_t flag_b_bytes = 0;
    for (int32_t y = 0; y < e->height; ++y)
        for (int32_t c = 0; c < e->flag_bytes; ++c) {
            const uint8_t byte = flag_table_byte(e->flag_table.get(), e->height, c, y);
            flag_bits_put(&bits, flag_a, byte != 0 ? FLAG_BIT_1 : FLAG_BIT_0);
            if (byte != 0) {
                sink_byte(flag_b, byte);
                ++flag_b_bytes;
            }
        }
    flag_bits_put(&bits, flag_a, FLAG_BIT_FLUSH);
    e->flag_a_size = (int64_t(e->flag_bytes) * e->height + 7) / 8;
    e->flag_b_size = flag_b_bytes;
}

int64_t mag_encode_max_pixel_data(const mag_encoder *e)
{
    return int64_t(e->units) * MAG_UNIT_BYTES * e->height;
}

int64_t mag_encode_max_flag_b(const mag_encoder *e)
{
    return int64_t(e->flag_bytes) * e->height;
}

result_code mag_encode_picture(const mag_indexed_picture *p, mag_sink *out)
{
    mag_encoder encoder;
    const result_code begun = mag_encode_begin(&encoder, p->width, p->height, p->colours);
    if (begun != RES_SUCCESS)
        return begun;
    const int64_t pixel_capacity = mag_encode_max_pixel_data(&encoder);
    const int64_t flag_b_capacity = mag_encode_max_flag_b(&encoder);
    const int64_t flag_a_capacity = (flag_b_capacity + 7) / 8;
    std::unique_ptr<uint8_t[]> pixels = block(pixel_capacity);
    std::unique_ptr<uint8_t[]> flag_b = block(flag_b_capacity);
    std::unique_ptr<uint8_t[]> flag_a = block(flag_a_capacity);
    if (!pixels || !flag_b || !flag_a)
        return RES_NO_MEMORY;

    mag_sink pixel_sink = sink_to_memory(pixels.get(), size_t(pixel_capacity));
    for (int32_t y = 0; y < p->height; ++y)
        mag_encode_line(&encoder, p->indexes + size_t(y) * p->row_stride, &pixel_sink);
    mag_sink flag_a_sink = sink_to_memory(flag_a.get(), size_t(flag_a_capacity));
    mag_sink flag_b_sink = sink_to_memory(flag_b.get(), size_t(flag_b_capacity));
    mag_encode_flags(&encoder, &flag_a_sink, &flag_b_sink);

    const int16_t entries = static_cast<int16_t>(mag_stored_entries(encoder.colours));
    const mag_area_sizes sizes = {static_cast<int32_t>(encoder.flag_a_size),
                                  static_cast<int32_t>(encoder.flag_b_size),
                                  static_cast<int32_t>(encoder.pixel_data_size)};
    mag_put_texts(out, p->start);
    mag_put_header(out, p->start, static_cast<int16_t>(p->width), static_cast<int16_t>(p->height),
                   entries, sizes);
    mag_put_palette(out, entries, p->palette);
    sink_write(out, flag_a.get(), size_t(flag_a_sink.written));
    sink_write(out, flag_b.get(), size_t(flag_b_sink.written));
    sink_write(out, pixels.get(), size_t(pixel_sink.written));
    return out->failed ? RES_WRITE_ERROR : RES_SUCCESS;
}
