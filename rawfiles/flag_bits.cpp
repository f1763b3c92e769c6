// The flag A bit writer, the default state behind put_flag_bit, and the
// flag table's nibbles.
#include "host.h"
#include "magimage_internal.h"

namespace {

// The one writer state of put_flag_bit.
mag_flag_bits default_flag_bits;

}  // namespace

void flag_bits_put(mag_flag_bits *bits, mag_sink *sink, int mode)
{
    if (mode == FLAG_BIT_FLUSH) {
        if (bits->count != 0)
            sink_byte(sink, static_cast<uint8_t>(bits->pending));
        return;
    }
    if (mode != FLAG_BIT_0)
        bits->pending |= 0x80u >> bits->count;
    if (++bits->count == 8) {
        sink_byte(sink, static_cast<uint8_t>(bits->pending));
        *bits = mag_flag_bits{};
    }
}

void put_flag_bit(FILE *stream, int mode)
{
    if (stream == nullptr) {
        default_flag_bits = mag_flag_bits{};
        return;
    }
    mag_sink sink = sink_to_stream(stream);
    flag_bits_put(&default_flag_bits, &sink, mode);
}

void set_flag_nibble(uint8_t *flag_table, int32_t height, int32_t k, int32_t y, int flag)
{
    uint8_t &byte = flag_table_byte(flag_table, height, k / MAG_UNITS_PER_FLAG_BYTE, y);
    if (k % MAG_UNITS_PER_FLAG_BYTE == 0)
        byte = static_cast<uint8_t>(flag << 4);
    else
        byte = static_cast<uint8_t>(byte | flag);
}
