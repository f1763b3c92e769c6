// The MAG encoder, one for both colour depths (16 and 256 colours).
//
// The encoding of one picture of W x H pixels:
//  - A line is covered by 2F units of two bytes, F being the flag bytes per
//    line: ceil(W / 8) at 16 colours (4 pixels of 4 bits per unit), ceil(W / 4)
//    at 256 colours (2 pixels of 8 bits).  Pixels from x = W to the end of the
//    last unit are filler pixels of index 0.  The indexes are packed into a
//    unit left to right from its high bits down.
//  - The units of the current line and of the 16 above it are kept in a
//    ring of 17 rows, line y in row y mod 17, unit k at row[k]: a copy
//    position (dx, dy) is then, for the whole line, one run of units of the
//    row of line y + dy that starts dx units to the left.  Every unit gets a
//    flag: the first copy flag, in MAG_TRIAL_ORDER, whose position lies
//    inside the picture and holds an equal unit, else flag 0, and then its
//    two bytes go to the pixel data.  The trials are made for the whole line
//    at once, one trial after the other over all its units, into a mask of
//    one bit per trial for every unit; the lowest bit set names the flag.
//  - The flag table keeps the flags of the whole picture: F x H flag bytes,
//    column by column (flag byte (c, y) at c * H + y).  After the last line
//    each flag byte is replaced by its exclusive or with the one above it,
//    bottom line first (line 0 stays); flag A has one bit per flag byte, line
//    by line, 1 where that byte is not 0, and those bytes in the same order
//    are flag B.
//  - The file: texts and header, the palette, flag A, flag B, pixel data.
//    The header states the three sizes, which are known only at the end;
//    mag_encode_picture holds flag B and the pixel data in memory until then.
#include <bit>
#include <new>

#include "magimage_internal.h"

namespace {

// The most units a line can have: the ring of 17 lines of them is at most
// one block of MAG_MAX_BLOCK bytes (mag_writer_can_take_depth).
constexpr int32_t MAX_LINE_UNITS = MAG_MAX_BLOCK / (MAG_RING_LINES * MAG_UNIT_BYTES);

// A copy trial of a line: its flag, the first unit it can hold for (-dx),
// and the ring row of the line it copies from.
struct line_trial {
    int flag;
    int32_t first_unit;
    const uint16_t *from_row;
};

// The copy positions that lie inside the picture on line y, in trial order.
int line_trials(const mag_encoder *e, int32_t y, line_trial *trials)
{
    int count = 0;
    for (int flag : MAG_TRIAL_ORDER) {
        const mag_copy_position &at = MAG_COPY_POSITIONS[flag];
        if (y + at.dy < 0)
            continue;
        const uint16_t *from_row = e->ring.get() + ((y + at.dy) % MAG_RING_LINES) * int64_t(e->units);
        trials[count++] = {flag, -at.dx, from_row};
    }
    return count;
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

// All units of a line into its ring row: the whole units in a tight loop,
// the last ones (with filler pixels) one by one.
void pack_line(const mag_encoder *e, const uint8_t *indexes, uint16_t *row)
{
    const int32_t whole = e->width / mag_pixels_per_unit(e->colours);
    int32_t k = 0;
    if (e->colours == 256) {
        for (; k < whole; ++k)
            row[k] = static_cast<uint16_t>(indexes[2 * k] << 8 | indexes[2 * k + 1]);
    } else {
        for (; k < whole; ++k) {
            const uint8_t *x = indexes + 4 * k;
            row[k] = static_cast<uint16_t>(x[0] << 12 | x[1] << 8 | x[2] << 4 | x[3]);
        }
    }
    for (; k < e->units; ++k)
        row[k] = static_cast<uint16_t>(pack_unit(indexes, e->width, k, e->colours));
}

// The trial masks of a line: bit t of matches[k] is set when trial t's
// position holds a unit equal to unit k (and lies inside the picture).  The
// line is taken in pieces of MATCH_PIECE units; a piece whose units all have
// a match already needs no further trial, as only the lowest bit counts.
constexpr int32_t MATCH_PIECE = 32;

void match_trials(const line_trial *trials, int count, const uint16_t *row, int32_t units,
                  uint16_t *matches)
{
    for (int32_t start = 0; start < units; start += MATCH_PIECE) {
        const int32_t end = start + MATCH_PIECE < units ? start + MATCH_PIECE : units;
        for (int32_t k = start; k < end; ++k)
            matches[k] = 0;
        for (int t = 0; t < count; ++t) {
            const uint16_t bit = static_cast<uint16_t>(1u << t);
            const int32_t shift = trials[t].first_unit;
            const uint16_t *from = trials[t].from_row;   // unit k's at from[k - shift]
            const int32_t first = start > shift ? start : shift;
            unsigned unmatched = first > start ? 1u : 0u;
            for (int32_t k = first; k < end; ++k) {
                matches[k] |= static_cast<uint16_t>(-(row[k] == from[k - shift]) & bit);
                unmatched |= matches[k] == 0 ? 1u : 0u;
            }
            if (unmatched == 0)
                break;
        }
    }
}

// The flag of a trial mask: the flag of its lowest bit, 0 for no bit.
struct flag_of_mask {
    uint8_t flag[MAG_FLAGS + 1] = {};   // by the lowest bit's number; [16]: 0

    flag_of_mask(const line_trial *trials, int count)
    {
        for (int t = 0; t < count; ++t)
            flag[t] = static_cast<uint8_t>(trials[t].flag);
    }
    int operator()(uint16_t mask) const
    {
        return flag[std::countr_zero(uint32_t(mask) | 0x10000u)];
    }
};

// Bytes gathered for a sink and handed to it in blocks.
struct sink_buffer {
    mag_sink *sink;
    int64_t handed = 0;   // bytes handed to the sink so far
    size_t used = 0;
    uint8_t bytes[4096];

    explicit sink_buffer(mag_sink *to) : sink(to) {}
    void flush()
    {
        sink_write(sink, bytes, used);
        handed += static_cast<int64_t>(used);
        used = 0;
    }
};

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
    const int count = line_trials(e, e->y, trials);
    const flag_of_mask flag_of(trials, count);
    uint16_t *const row = e->ring.get() + (e->y % MAG_RING_LINES) * int64_t(e->units);
    pack_line(e, indexes, row);
    uint16_t matches[MAX_LINE_UNITS];
    match_trials(trials, count, row, e->units, matches);

    // Two units a flag byte, the first one's flag in the high nibble; the
    // units of flag 0 go to the line's new bytes (each unit is written, and
    // kept when its flag is 0).
    uint8_t new_units[MAX_LINE_UNITS * MAG_UNIT_BYTES];
    size_t used = 0;
    for (int32_t c = 0; c < e->flag_bytes; ++c) {
        int flags[MAG_UNITS_PER_FLAG_BYTE];
        for (int half = 0; half < MAG_UNITS_PER_FLAG_BYTE; ++half) {
            const int32_t k = MAG_UNITS_PER_FLAG_BYTE * c + half;
            flags[half] = flag_of(matches[k]);
            new_units[used] = static_cast<uint8_t>(row[k] >> 8);
            new_units[used + 1] = static_cast<uint8_t>(row[k] & 0xFF);
            used += flags[half] == 0 ? MAG_UNIT_BYTES : 0;
        }
        flag_table_byte(e->flag_table.get(), e->height, c, e->y) =
            static_cast<uint8_t>(flags[0] << 4 | flags[1]);
    }
    sink_write(pixel_data, new_units, used);
    e->pixel_data_size += static_cast<int64_t>(used);
    ++e->y;
}

// Flag A and flag B, line by line: flag byte (c, y) is stored as its
// exclusive or with the one above it (line 0 as it is); flag A gets a bit
// for it, 1 where that is not 0, and flag B then the byte.  Both go to their
// sinks in blocks.
void mag_encode_flags(mag_encoder *e, mag_sink *flag_a, mag_sink *flag_b)
{
    const uint8_t *const table = e->flag_table.get();
    sink_buffer a(flag_a), b(flag_b);
    unsigned bits = 0;   // flag A bits not yet written, the first one highest
    int bit_count = 0;
    for (int32_t y = 0; y < e->height; ++y)
        for (int32_t c = 0; c < e->flag_bytes; ++c) {
            const int64_t at = int64_t(c) * e->height + y;   // flag_table_byte(c, y)
            const uint8_t change = static_cast<uint8_t>(table[at] ^ (y > 0 ? table[at - 1] : 0));
            bits = bits << 1 | (change != 0 ? 1u : 0u);
            if (++bit_count == 8) {
                a.bytes[a.used++] = static_cast<uint8_t>(bits);
                bits = 0;
                bit_count = 0;
                if (a.used == sizeof a.bytes)
                    a.flush();
            }
            b.bytes[b.used] = change;
            b.used += change != 0 ? 1 : 0;
            if (b.used == sizeof b.bytes)
                b.flush();
        }
    if (bit_count > 0)   // the last byte, filled up with bits of 0
        a.bytes[a.used++] = static_cast<uint8_t>(bits << (8 - bit_count));
    a.flush();
    b.flush();
    e->flag_a_size = (int64_t(e->flag_bytes) * e->height + 7) / 8;
    e->flag_b_size = b.handed;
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
