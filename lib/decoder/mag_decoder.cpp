// SPDX-License-Identifier: MIT
// The MAG decoder: a picture's lines of palette indexes, top to bottom, from
// its flag areas and pixel data, with a count of everything the file lacked.
//
// How it treats pictures that other programs made, or that are damaged (the
// counts of mag_damage tell which of these it met):
//
// - Lines off the grid.  A line's pixel data covers x start rounded down to
//   the flag byte grid up to x end rounded up to it; the whole span is
//   decoded and the pixels from x start to x end are given.
// - Size.  Any picture of 1 to 32,767 by 1 to 32,767 pixels is decoded; the
//   buffers are not held to 16-bit sizes.
// - Copies that reach outside the picture (above line 0, or left of unit 0)
//   give the unit 00 00: rows above line 0 are one row of zeros, and the
//   rows carry four units of zeros to their left.
// - Flag areas.  Flag A bits that the file does not hold read 0 (the flag
//   byte keeps its value from the line above); a flag A bit of 1 without a
//   flag B byte behind it combines with 0, which also keeps the value.
// - Missing pixel data bytes count as 0xFF.  The input's end is met once:
//   from then on every new unit is two missing bytes, without a read.
// - Absurd size fields.  A negative flag A or flag B size counts as 0.  Flag
//   A is held only as far as the picture can use it (ceil(F * H / 8) bytes),
//   flag B only as far as F * H bytes, and neither further than the bytes
//   left in the file when the input can tell its size; flag A bytes beyond
//   what is held are passed over, so flag B is still read from where the
//   stored flag A ends.  Flag A and flag B are read where the palette and
//   flag A end; only the pixel data is sought at its stored offset.
// - MAKI01A and MAKI01B pictures are decoded by maki01_decoder.cpp into the
//   same rows, and met with the same counts of damage.
#include <bit>
#include <climits>
#include <cstring>
#include <new>

#include "decode_units.h"
#include "decoder_blocks.h"
#include "decoder_loops.h"
#include "mag_codec.h"
#include "maki01_decoder.h"
#include "result_codes.h"

namespace {

// Zero units left of every ring row, for the copies furthest to the left.
const int64_t RING_MARGIN = MAG_FURTHEST_COPY_LEFT * MAG_UNIT_BYTES;

// The most bytes of units a line has: at 256 colours (a byte a pixel, four
// pixels a flag byte), the widest picture from the grid's last pixel on.
constexpr int64_t MOST_LINE_PIXELS = MAG_MAX_SIDE + 3;
constexpr int64_t MOST_LINE_BYTES =
    MAG_UNIT_BYTES * MAG_UNITS_PER_FLAG_BYTE * ((MOST_LINE_PIXELS + 3) / 4);

// What the new units read once the pixel data has ended: 0xFF bytes for the
// widest line, and a unit more.
const uint8_t *missing_pixel_data()
{
    static const struct filler {
        uint8_t bytes[MOST_LINE_BYTES + MAG_UNIT_BYTES];
        filler() { std::memset(bytes, 0xFF, sizeof bytes); }
    } block;
    return block.bytes;
}

// The stored areas that reach past the end of a file of `size` bytes.
int64_t areas_past_end(const mag_facts &f, int64_t size)
{
    if (size < 0 || f.header_position < 0)
        return 0;
    const int64_t h = f.header_position;
    const int64_t flag_a_size = static_cast<int32_t>(f.flag_b_offset - f.flag_a_offset);
    const int64_t ends[] = {
        h + int64_t(f.flag_a_offset) + (flag_a_size > 0 ? flag_a_size : 0),
        h + int64_t(f.flag_b_offset) + int64_t(f.flag_b_size),
        h + int64_t(f.pixel_data_offset) + int64_t(f.pixel_data_size),
    };
    int64_t count = 0;
    for (int64_t end : ends)
        if (end > size)
            ++count;
    return count;
}

// The flag A bytes short of what the lines decoded so far needed; a flag A
// one byte short is forgiven when the decoding used the whole stored flag B
// (but for one padding byte) and the whole pixel data, as it does for files
// whose encoder stored floor(F * H / 8) bytes and whose lost bits were 0.
int64_t flag_a_missing(const mag_decoder &d)
{
    const int64_t needed = (d.next_a_bit + 7) / 8;
    const int64_t missing = needed - d.flag_a_bits / 8;
    if (missing <= 0)
        return 0;
    const int64_t stored_b = d.facts->flag_b_size;
    const bool whole_picture = d.y == d.height;
    const bool flag_b_used = d.next_b_byte == stored_b || d.next_b_byte + 1 == stored_b;
    const bool pixels_used = d.pixel_bytes == int64_t(d.facts->pixel_data_size) &&
                             d.damage.pixel_data_missing == 0;
    if (missing == 1 && whole_picture && flag_b_used && pixels_used)
        return 0;
    return missing;
}

// The bits of 1 among flag A's bits [a, a + count), all held.
int64_t flag_a_ones(const uint8_t *flag_a, int64_t a, int64_t count)
{
    int64_t ones = 0;
    for (const int64_t end = a + count; a < end;) {
        const int64_t byte_start = a & ~int64_t(7);
        const int first = int(a - byte_start);
        const int last = end - byte_start < 8 ? int(end - byte_start) : 8;
        const unsigned bits = (0xFFu >> first) & (0xFFu << (8 - last));   // bit 7 first
        ones += std::popcount(unsigned(flag_a[byte_start >> 3]) & bits);
        a = byte_start + last;
    }
    return ones;
}

// Combines the next line's flag A bits and flag B bytes into the flag line.
void next_flag_line(mag_decoder *d)
{
    uint8_t *const line = d->flag_line.get();
    const int64_t flag_b_left = d->flag_b_held - d->next_b_byte;
    const bool all_held =
        d->next_a_bit + d->flag_bytes <= d->flag_a_bits &&
        (d->flag_bytes <= flag_b_left ||
         flag_a_ones(d->flag_a.get(), d->next_a_bit, d->flag_bytes) <= flag_b_left);
    if (all_held) {
        // Every bit and every flag B byte the line takes is held.
        d->next_b_byte += decoder_loops_in_use().apply_flag_changes(
            d->flag_a.get(), d->next_a_bit, d->flag_b.get() + d->next_b_byte, d->flag_bytes, line);
        d->next_a_bit += d->flag_bytes;
        return;
    }
    if (d->next_a_bit >= d->flag_a_bits) {
        // Past the flag A held: the line above's flag bytes again.
        d->next_a_bit += d->flag_bytes;
        return;
    }
    for (int32_t j = 0; j < d->flag_bytes; ++j, ++d->next_a_bit) {
        if (d->next_a_bit >= d->flag_a_bits)
            continue;
        if ((d->flag_a[d->next_a_bit >> 3] & (0x80 >> (d->next_a_bit & 7))) == 0)
            continue;
        if (d->next_b_byte < d->flag_b_held)
            line[j] ^= d->flag_b[d->next_b_byte];
        else
            ++d->damage.flag_b_missing;
        ++d->next_b_byte;
    }
}

// Where the units of line y copy from.
line_copies line_copy_sources(const mag_decoder *d)
{
    uint8_t *const ring_rows = d->ring.get() + RING_MARGIN;
    const uint8_t *const zero_row = ring_rows + MAG_RING_LINES * d->ring_stride;
    line_copies c;
    c.source[0] = nullptr;
    c.first_inside[0] = 0;
    for (int f = 1; f < MAG_FLAGS; ++f) {
        const int32_t from = d->y + MAG_COPY_POSITIONS[f].dy;
        const uint8_t *from_row =
            from < 0 ? zero_row : ring_rows + (from % MAG_RING_LINES) * d->ring_stride;
        c.source[f] = from_row + MAG_UNIT_BYTES * MAG_COPY_POSITIONS[f].dx;
        c.first_inside[f] = from < 0 ? INT32_MAX : -MAG_COPY_POSITIONS[f].dx;
    }
    return c;
}

// The flag of unit k in a line of flag bytes.
inline int unit_flag(const uint8_t *line, int32_t k)
{
    const uint8_t pair = line[k >> 1];
    return (k & 1) ? (pair & 0x0F) : (pair >> 4);
}

// Whether the input has ended (or failed) inside the pixel data: a byte
// was missing, and none is read after it.
bool pixel_data_ended(const mag_decoder &d)
{
    return d.damage.pixel_data_missing > 0;
}

// Decodes the units of line y into its ring row, byte by byte from the
// source: for lines whose new units may reach past the source's window.
void decode_units_one_by_one(mag_decoder *d, const line_copies &c, uint8_t *row)
{
    const uint8_t *const line = d->flag_line.get();
    for (int32_t k = 0; k < d->units; ++k) {
        const int f = unit_flag(line, k);
        uint8_t *const unit = row + MAG_UNIT_BYTES * k;
        if (f == 0) {
            for (int i = 0; i < MAG_UNIT_BYTES; ++i) {
                const int byte = pixel_data_ended(*d) ? -1 : source_byte(d->in);
                if (byte < 0)
                    ++d->damage.pixel_data_missing;
                unit[i] = static_cast<uint8_t>(byte);
            }
            d->pixel_bytes += MAG_UNIT_BYTES;
        } else {
            if (k < c.first_inside[f])
                ++d->damage.copies_outside;
            const uint8_t *const from = c.source[f] + MAG_UNIT_BYTES * k;
            unit[0] = from[0];
            unit[1] = from[1];
        }
    }
}

// The same, without a test of the end, for a line whose new units all lie
// at `first_new` (with two bytes more); the number of new bytes taken.
int64_t decode_units_from(mag_decoder *d, const line_copies &c, const uint8_t *first_new,
                          uint8_t *row)
{
    const line_units_taken taken = decoder_loops_in_use().decode_line_units(
        d->flag_line.get(), d->flag_bytes, c, first_new, row);
    d->pixel_bytes += taken.new_bytes;
    d->damage.copies_outside += taken.outside;
    return taken.new_bytes;
}

// A line whose new units all lie in the source's window.
void decode_units_from_window(mag_decoder *d, const line_copies &c, int64_t new_bytes,
                              uint8_t *row)
{
    mag_source *const in = d->in;
    in->at += size_t(decode_units_from(d, c, new_bytes > 0 ? in->window + in->at : row, row));
}

// A line after the end of the pixel data: every new unit is missing.
void decode_units_past_end(mag_decoder *d, const line_copies &c, uint8_t *row)
{
    d->damage.pixel_data_missing += decode_units_from(d, c, missing_pixel_data(), row);
}

// Decodes the units of line y into its ring row.
void decode_units(mag_decoder *d, uint8_t *row)
{
    const line_copies c = line_copy_sources(d);
    const int64_t new_bytes =
        MAG_UNIT_BYTES * decoder_loops_in_use().count_new_units(d->flag_line.get(), d->flag_bytes);
    const int64_t window_left = int64_t(d->in->filled - d->in->at);
    if (new_bytes == 0 || window_left >= new_bytes + MAG_UNIT_BYTES)
        decode_units_from_window(d, c, new_bytes, row);
    else if (pixel_data_ended(*d) && new_bytes <= MOST_LINE_BYTES)
        decode_units_past_end(d, c, row);
    else
        decode_units_one_by_one(d, c, row);
}

// The pixels from `lead` on of a decoded ring row as palette indexes.
void unpack_line(const mag_decoder &d, const uint8_t *row, uint8_t *indexes)
{
    if (d.facts->colours == 256) {
        std::memcpy(indexes, row + d.lead, size_t(d.width));
        return;
    }
    // Two pixels a byte, the left one in the high nibble.
    int32_t p = d.lead;
    const int32_t end = d.lead + d.width;
    if (p & 1)
        *indexes++ = row[p++ >> 1] & 0x0F;
    const uint8_t *pair = row + (p >> 1);
    for (; p + 2 <= end; p += 2, ++pair, indexes += 2) {
        indexes[0] = *pair >> 4;
        indexes[1] = *pair & 0x0F;
    }
    if (p < end)
        *indexes = *pair >> 4;
}

}  // namespace

namespace {
result_code hold_flags(mag_decoder *d);
}

bool mag_damaged(const mag_damage &d)
{
    return d.pixel_data_missing > 0 || d.flag_a_missing > 0 || d.flag_b_missing > 0 ||
           d.copies_outside > 0 || d.eight_colour_values > 0 || d.areas_past_end > 0;
}

result_code mag_decode_begin(mag_decoder *d, mag_source *in, const mag_facts *facts,
                             int64_t max_pixels)
{
    d->in = in;
    d->facts = facts;
    d->width = facts->width;
    d->height = facts->height;
    d->y = 0;
    d->damage = mag_damage{};
    if (d->width < 1 || d->height < 1 ||
        (max_pixels > 0 && int64_t(d->width) * d->height > max_pixels))
        return RES_DATA_SIZE_ERROR;
    const result_code held =
        facts->variant != MAG_FORMAT_MAKI02 ? maki01_hold_flags(d) : hold_flags(d);
    if (held != RES_SUCCESS)
        return held;
    // A source that knew its position goes to the pixel data (or its end,
    // when the offset points past it); one that then cannot would give
    // other bytes for it.
    if (facts->header_position >= 0) {
        int64_t pixel_data = facts->header_position + int64_t(facts->pixel_data_offset);
        if (in->size >= 0 && pixel_data > in->size)
            pixel_data = in->size;
        if (!source_seek(in, pixel_data))
            return RES_READ_ERROR;
    }
    d->next_a_bit = 0;
    d->next_b_byte = 0;
    d->pixel_bytes = 0;
    d->damage.areas_past_end = areas_past_end(*facts, in->size);
    return RES_SUCCESS;
}

namespace {

// Holds a MAKI02 picture's flag A and flag B and sets the sizes of its
// lines.
result_code hold_flags(mag_decoder *d)
{
    mag_source *const in = d->in;
    const mag_facts *const facts = d->facts;
    // The span of a line's pixel data, from x start rounded down to the grid.
    const int32_t grid = mag_pixels_per_flag_byte(facts->colours);
    d->lead = facts->x_start & (grid - 1);
    d->flag_bytes = static_cast<int32_t>(mag_flag_bytes_per_line(facts->colours, d->lead + d->width));
    d->units = MAG_UNITS_PER_FLAG_BYTE * d->flag_bytes;

    // How much of the flag areas the picture can use and the file can hold.
    const int64_t flag_count = int64_t(d->flag_bytes) * d->height;
    int64_t file_left = source_left(in);
    if (file_left < 0)
        file_left = INT64_MAX;
    const int64_t flag_a_size = static_cast<int32_t>(facts->flag_b_offset - facts->flag_a_offset);
    const int64_t flag_b_size = static_cast<int32_t>(facts->flag_b_size);
    const int64_t flag_a_stored = flag_a_size > 0 ? smallest(flag_a_size, file_left) : 0;
    const int64_t flag_a_held = smallest(flag_a_stored, (flag_count + 7) / 8);
    const int64_t flag_b_wanted =
        flag_b_size > 0 ? smallest(smallest(flag_b_size, flag_count), file_left - flag_a_stored)
                        : 0;

    d->ring_stride = RING_MARGIN + MAG_UNIT_BYTES * int64_t(d->units);
    if (!(d->ring = zero_block(d->ring_stride * (MAG_RING_LINES + 1))) ||
        !(d->flag_a = zero_block(flag_a_held + DECODER_LOOP_SLACK)) ||
        !(d->flag_b = zero_block(flag_b_wanted + DECODER_LOOP_SLACK)) ||
        !(d->flag_line = zero_block(d->flag_bytes + DECODER_LOOP_SLACK)))
        return RES_NO_MEMORY;

    d->flag_a_bits = 8 * int64_t(source_read(in, d->flag_a.get(), size_t(flag_a_held)));
    source_skip(in, flag_a_stored - flag_a_held);
    d->flag_b_held = int64_t(source_read(in, d->flag_b.get(), size_t(flag_b_wanted)));
    return RES_SUCCESS;
}

}  // namespace

const uint8_t *mag_decode_units(mag_decoder *d)
{
    if (d->facts->variant != MAG_FORMAT_MAKI02)
        return maki01_decode_row(d);
    next_flag_line(d);
    uint8_t *const row =
        d->ring.get() + RING_MARGIN + (d->y % MAG_RING_LINES) * d->ring_stride;
    decode_units(d, row);
    ++d->y;
    d->damage.flag_a_missing = flag_a_missing(*d);
    return row;
}

void mag_decode_line(mag_decoder *d, uint8_t *indexes)
{
    unpack_line(*d, mag_decode_units(d), indexes);
    if (d->facts->colours == 8)
        for (int32_t x = 0; x < d->width; ++x)
            if (indexes[x] >= 8)
                ++d->damage.eight_colour_values;
}
