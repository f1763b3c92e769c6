// SPDX-License-Identifier: MIT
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
//    two bytes go to the pixel data.  The trials are made for many units at
//    once (encoder_loops.cpp).
//  - Each line's flag bytes are stored as their exclusive or with the line
//    above's (line 0 as it is): flag A gets a bit for each, 1 where that is
//    not 0, and flag B then the byte.  Both are held in memory as the lines
//    come, and written after the last line.
//  - The file: texts and header, the palette, flag A, flag B, pixel data.
//    The header states the three sizes, which are known only at the end;
//    mag_encode_picture holds the pixel data in memory until then.
#include <algorithm>
#include <new>

#include "encoder_loops.h"
#include "mag_codec.h"

namespace {

// The ring row of line y: rows of `units` units, each with
// ENCODER_RING_MARGIN units in front of it.
uint16_t *ring_row(const mag_encoder *e, int32_t y)
{
    const int64_t stride = ENCODER_RING_MARGIN + int64_t(e->units);
    return e->ring.get() + (y % MAG_RING_LINES) * stride + ENCODER_RING_MARGIN;
}

// The copy positions that lie inside the picture on line y, in trial order.
int line_trials(const mag_encoder *e, int32_t y, line_trial *trials)
{
    int count = 0;
    for (int flag : MAG_TRIAL_ORDER) {
        const mag_copy_position &at = MAG_COPY_POSITIONS[flag];
        if (y + at.dy < 0)
            continue;
        const uint16_t *from_row = ring_row(e, y + at.dy);
        trials[count++] = {flag, -at.dx, from_row};
    }
    return count;
}

// A block of `size` bytes, null when memory is short.
std::unique_ptr<uint8_t[]> block(int64_t size)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size > 0 ? size_t(size) : 1]);
}

// Writes `size` bytes to the sink in pieces of at most SINK_PIECE bytes.
constexpr int64_t SINK_PIECE = 4096;

void write_in_pieces(mag_sink *sink, const uint8_t *bytes, int64_t size)
{
    for (int64_t at = 0; at < size; at += SINK_PIECE)
        sink_write(sink, bytes + at, size_t(size - at < SINK_PIECE ? size - at : SINK_PIECE));
}

// A line's flag bytes (and ENCODER_LOOP_SLACK bytes behind them) into flag
// A and flag B.
void put_line_flags(mag_encoder *e, const uint8_t *flag_bytes)
{
    flag_a_writer flag_a;
    flag_a.out = e->flag_a.get() + e->flag_a_held;
    flag_a.pending = e->flag_a_pending;
    flag_a.count = e->flag_a_pending_bits;
    uint8_t *flag_b = e->flag_b.get() + e->flag_b_held;
    encoder_loops_in_use().put_flag_changes(flag_bytes, e->flag_line.get(), e->flag_bytes,
                                            &flag_a, &flag_b);
    e->flag_a_held = flag_a.out - e->flag_a.get();
    e->flag_a_pending = flag_a.pending;
    e->flag_a_pending_bits = flag_a.count;
    e->flag_b_held = flag_b - e->flag_b.get();
}

// Lines not coded have flag bytes of 0.
void put_missing_line_flags(mag_encoder *e)
{
    if (e->y < e->height) {
        const std::unique_ptr<uint8_t[]> zeros = block(e->flag_bytes + ENCODER_LOOP_SLACK);
        if (zeros) {
            std::fill_n(zeros.get(), e->flag_bytes, uint8_t(0));
            for (; e->y < e->height; ++e->y)
                put_line_flags(e, zeros.get());
        }
    }
}

}  // namespace

result_code mag_encode_begin(mag_encoder *e, int32_t width, int32_t height, int colours)
{
    e->colours = colours == 256 ? 256 : 16;
    e->width = width;
    e->height = height;
    e->y = 0;
    e->flag_a_size = e->flag_b_size = e->pixel_data_size = 0;
    e->flag_a_held = e->flag_b_held = 0;
    e->flag_a_pending = 0;
    e->flag_a_pending_bits = 0;
    if (width < 1 || height < 1 || width > MAG_MAX_SIDE || height > MAG_MAX_SIDE)
        return RES_DATA_SIZE_ERROR;
    e->flag_bytes = static_cast<int32_t>(mag_flag_bytes_per_line(e->colours, width));
    e->units = MAG_UNITS_PER_FLAG_BYTE * e->flag_bytes;
    const int64_t flag_count = int64_t(e->flag_bytes) * height;
    e->ring.reset(new (std::nothrow)
                      uint16_t[(ENCODER_RING_MARGIN + size_t(e->units)) * MAG_RING_LINES]());
    e->flag_line.reset(new (std::nothrow) uint8_t[size_t(e->flag_bytes) + ENCODER_LOOP_SLACK]());
    e->flag_a = block((flag_count + 7) / 8 + ENCODER_LOOP_SLACK);
    e->flag_b = block(flag_count + ENCODER_LOOP_SLACK);
    e->line_flags = block(e->flag_bytes + ENCODER_LOOP_SLACK);
    e->line_units = block(int64_t(e->units) * MAG_UNIT_BYTES + ENCODER_LOOP_SLACK);
    if (!e->ring || !e->flag_line || !e->flag_a || !e->flag_b || !e->line_flags ||
        !e->line_units)
        return RES_NO_MEMORY;
    return RES_SUCCESS;
}

void mag_encode_line(mag_encoder *e, const uint8_t *indexes, mag_sink *pixel_data)
{
    line_trial trials[MAG_FLAGS - 1];
    const int count = line_trials(e, e->y, trials);
    uint16_t *const row = ring_row(e, e->y);
    const encoder_loops &loops = encoder_loops_in_use();
    loops.pack_line_units(indexes, e->width, e->colours, e->units, row);

    const size_t used = loops.code_line_units(trials, count, row, e->units, e->line_flags.get(),
                                              e->line_units.get());
    sink_write(pixel_data, e->line_units.get(), used);
    e->pixel_data_size += static_cast<int64_t>(used);

    put_line_flags(e, e->line_flags.get());
    ++e->y;
}

// Flag A and flag B as the lines left them, each to its sink in pieces;
// flag A's last byte filled up with bits of 0.
void mag_encode_flags(mag_encoder *e, mag_sink *flag_a, mag_sink *flag_b)
{
    put_missing_line_flags(e);
    int64_t flag_a_bytes = e->flag_a_held;
    if (e->flag_a_pending_bits > 0)
        e->flag_a[size_t(flag_a_bytes++)] =
            static_cast<uint8_t>(e->flag_a_pending << (8 - e->flag_a_pending_bits));
    write_in_pieces(flag_a, e->flag_a.get(), flag_a_bytes);
    write_in_pieces(flag_b, e->flag_b.get(), e->flag_b_held);
    e->flag_a_size = (int64_t(e->flag_bytes) * e->height + 7) / 8;
    e->flag_b_size = e->flag_b_held;
}

int64_t mag_encode_max_pixel_data(const mag_encoder *e)
{
    return int64_t(e->units) * MAG_UNIT_BYTES * e->height;
}

int64_t mag_encode_max_flag_b(const mag_encoder *e)
{
    return int64_t(e->flag_bytes) * e->height;
}

void mag_encode_put_start(mag_encoder *e, const mag_start_facts *start, const uint8_t *palette,
                          mag_sink *out)
{
    put_missing_line_flags(e);
    const int16_t entries = static_cast<int16_t>(mag_stored_entries(e->colours));
    const mag_area_sizes sizes = {
        static_cast<int32_t>((int64_t(e->flag_bytes) * e->height + 7) / 8),
        static_cast<int32_t>(e->flag_b_held), static_cast<int32_t>(e->pixel_data_size)};
    mag_put_texts(out, start);
    mag_put_header(out, start, static_cast<int16_t>(e->width), static_cast<int16_t>(e->height),
                   entries, sizes);
    mag_put_palette(out, entries, palette);
    mag_encode_flags(e, out, out);
}

result_code mag_encode_picture(const mag_indexed_picture *p, mag_sink *out)
{
    mag_encoder encoder;
    const result_code begun = mag_encode_begin(&encoder, p->width, p->height, p->colours);
    if (begun != RES_SUCCESS)
        return begun;
    const int64_t pixel_capacity = mag_encode_max_pixel_data(&encoder);
    std::unique_ptr<uint8_t[]> pixels = block(pixel_capacity);
    if (!pixels)
        return RES_NO_MEMORY;

    mag_sink pixel_sink = sink_to_memory(pixels.get(), size_t(pixel_capacity));
    for (int32_t y = 0; y < p->height; ++y)
        mag_encode_line(&encoder, p->indexes + size_t(y) * p->row_stride, &pixel_sink);
    mag_encode_put_start(&encoder, p->start, p->palette, out);
    sink_write(out, pixels.get(), size_t(pixel_sink.written));
    return out->failed ? RES_WRITE_ERROR : RES_SUCCESS;
}
