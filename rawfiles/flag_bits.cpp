// SPDX-License-Identifier: MIT
// The flag bit writer of the raw-file encoders, with its one state, and the
// flag table's nibbles.
#include "host.h"
#include "magimage_internal.h"

namespace {

// The one writer state of put_flag_bit: bits fill `pending` from bit 7 down.
struct flag_bit_state {
    unsigned pending = 0;
    int count = 0;
};
flag_bit_state flag_bits;

}  // namespace

void put_flag_bit(FILE *stream, int mode)
{
    if (stream == nullptr) {
        flag_bits = flag_bit_state{};
        return;
    }
    if (mode == FLAG_BIT_FLUSH) {
        if (flag_bits.count != 0)
            host_putc(static_cast<int>(flag_bits.pending), stream);
        return;
    }
    if (mode != FLAG_BIT_0)
        flag_bits.pending |= 0x80u >> flag_bits.count;
    if (++flag_bits.count == 8) {
        host_putc(static_cast<int>(flag_bits.pending), stream);
        flag_bits = flag_bit_state{};
    }
}

void set_flag_nibble(uint8_t *flag_table, int32_t height, int32_t k, int32_t y, int flag)
{
    uint8_t &byte = flag_table[int64_t{k / MAG_UNITS_PER_FLAG_BYTE} * height + y];
    if (k % MAG_UNITS_PER_FLAG_BYTE == 0)
        byte = static_cast<uint8_t>(flag << 4);
    else
        byte = static_cast<uint8_t>(byte | flag);
}
