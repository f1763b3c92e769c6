// SPDX-License-Identifier: MIT
// The decoder of MAKI01A and MAKI01B pictures (maki01_format.h), row by row:
// at the top of every band of blocks its flag B bytes are gathered from
// flag A and flag B, then every row takes its bytes from the pixel data
// where its block's nibble says so and is undone from the row 2 or 4 above.
//
// Damage is met as in MAKI02: flag A bits the file does not hold read 0 (and
// count as flag A missing), a flag A bit of 1 without its 2 flag B bytes
// takes 0 for them (flag B missing), pixel data past the input's end reads
// 0xFF (pixel data missing), and the end is met once.  Bytes behind the
// stated pixel data are read as pixel data while the rows need them.
#include "maki01_decoder.h"

#include <cstring>

#include "decoder_blocks.h"

namespace {

int xor_rows(const mag_decoder &d)
{
    return d.facts->variant == MAG_FORMAT_MAKI01B ? MAKI01B_XOR_ROWS : MAKI01A_XOR_ROWS;
}

// The flag B bytes of the band that begins at row y, 2 a block (0 for a
// block whose flag A bit is 0), into the flag line.
void gather_band_flags(mag_decoder *d)
{
    uint8_t *const line = d->flag_line.get();
    for (int32_t block = 0; block < d->flag_bytes; ++block, ++d->next_a_bit) {
        uint8_t *const pair = line + MAKI01_FLAG_B_BYTES_PER_BLOCK * block;
        pair[0] = pair[1] = 0;
        if (d->next_a_bit >= d->flag_a_bits)
            continue;
        if ((d->flag_a[d->next_a_bit >> 3] & (0x80 >> (d->next_a_bit & 7))) == 0)
            continue;
        for (int i = 0; i < MAKI01_FLAG_B_BYTES_PER_BLOCK; ++i, ++d->next_b_byte) {
            if (d->next_b_byte < d->flag_b_held)
                pair[i] = d->flag_b[d->next_b_byte];
            else
                ++d->damage.flag_b_missing;
        }
    }
    const int64_t needed = (d->next_a_bit + 7) / 8;
    d->damage.flag_a_missing = needed > d->flag_a_bits / 8 ? needed - d->flag_a_bits / 8 : 0;
}

// The next byte of the pixel data; 0xFF once the input has ended.
uint8_t next_pixel_byte(mag_decoder *d)
{
    const int byte = d->damage.pixel_data_missing > 0 ? -1 : source_byte(d->in);
    ++d->pixel_bytes;
    if (byte >= 0)
        return static_cast<uint8_t>(byte);
    ++d->damage.pixel_data_missing;
    return 0xFF;
}

// The bytes of a row: each block's 4 bytes where its nibble says so from
// `take()`, else 0x00, each combined with the byte of the row above.
template <typename Take>
void decode_row_bytes(const mag_decoder &d, const uint8_t *flags, int shift, const uint8_t *above,
                      uint8_t *row, Take take)
{
    for (int32_t block = 0; block < d.flag_bytes; ++block, flags += 2) {
        const unsigned nibble = (*flags >> shift) & 0x0F;
        uint8_t *const out = row + MAKI01_BLOCK_BYTES * block;
        const uint8_t *const up = above + MAKI01_BLOCK_BYTES * block;
        if (nibble == 0) {
            std::memmove(out, up, MAKI01_BLOCK_BYTES);
            continue;
        }
        for (int i = 0; i < MAKI01_BLOCK_BYTES; ++i) {
            const uint8_t stored = (nibble & (0x08u >> i)) ? take() : 0;
            out[i] = static_cast<uint8_t>(stored ^ up[i]);
        }
    }
}

}  // namespace

result_code maki01_hold_flags(mag_decoder *d)
{
    mag_source *const in = d->in;
    const mag_facts &f = *d->facts;
    d->lead = 0;
    d->flag_bytes = static_cast<int32_t>(maki01_blocks_across(d->width));
    d->units = MAKI01_BLOCK_BYTES * d->flag_bytes;
    d->ring_stride = d->units;

    // Flag A as far as the blocks use it, flag B as far as 2 bytes a block,
    // neither further than the file holds.
    int64_t file_left = source_left(in);
    if (file_left < 0)
        file_left = INT64_MAX;
    const int64_t blocks = int64_t(d->flag_bytes) * maki01_blocks_down(d->height);
    const int64_t flag_a_stored = smallest(int64_t(f.flag_b_offset) - f.flag_a_offset, file_left);
    const int64_t flag_a_held = smallest(flag_a_stored, (blocks + 7) / 8);
    const int64_t flag_b_wanted = smallest(smallest(int64_t(f.flag_b_size),
                                                    MAKI01_FLAG_B_BYTES_PER_BLOCK * blocks),
                                           file_left - flag_a_stored);
    if (!(d->ring = zero_block(d->ring_stride * MAKI01_BLOCK_ROWS)) ||
        !(d->flag_a = zero_block(flag_a_held)) || !(d->flag_b = zero_block(flag_b_wanted)) ||
        !(d->flag_line = zero_block(MAKI01_FLAG_B_BYTES_PER_BLOCK * int64_t(d->flag_bytes))))
        return RES_NO_MEMORY;

    d->flag_a_bits = 8 * int64_t(source_read(in, d->flag_a.get(), size_t(flag_a_held)));
    source_skip(in, flag_a_stored - flag_a_held);
    d->flag_b_held = int64_t(source_read(in, d->flag_b.get(), size_t(flag_b_wanted)));
    return RES_SUCCESS;
}

const uint8_t *maki01_decode_row(mag_decoder *d)
{
    const int in_band = d->y % MAKI01_BLOCK_ROWS;
    if (in_band == 0)
        gather_band_flags(d);
    const int distance = xor_rows(*d);
    uint8_t *const row = d->ring.get() + in_band * d->ring_stride;
    const uint8_t *const above =
        d->ring.get() + ((in_band + MAKI01_BLOCK_ROWS - distance) % MAKI01_BLOCK_ROWS) * d->ring_stride;
    // Row 0 of a block is the high nibble of its first flag B byte, row 1
    // the low one, rows 2 and 3 those of the second.
    const uint8_t *flags = d->flag_line.get() + in_band / 2;
    const int shift = (in_band & 1) ? 0 : 4;
    mag_source *const in = d->in;
    if (d->damage.pixel_data_missing == 0 && in->filled - in->at >= size_t(d->units)) {
        // All the bytes the row can take are in the source's window.
        const uint8_t *const first = in->window + in->at;
        const uint8_t *next = first;
        decode_row_bytes(*d, flags, shift, above, row, [&] { return *next++; });
        in->at += size_t(next - first);
        d->pixel_bytes += next - first;
    } else {
        decode_row_bytes(*d, flags, shift, above, row, [&] { return next_pixel_byte(d); });
    }
    ++d->y;
    return row;
}
