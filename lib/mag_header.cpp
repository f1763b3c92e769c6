// The fixed start of every MAG file this library writes: the identification
// texts (ending with the comment end mark), the 32-byte MAG header with the
// offsets and sizes of flag A, flag B and the pixel data, and the palette.
//
// The encoders write the header twice: once with all sizes 0 before the
// palette, and once more at the start of the file when the sizes are known.
// The identification texts and the header are always the same 66 bytes long,
// so the second write covers exactly the first.  Nothing here repositions
// the stream.
#include "host.h"
#include "magimage.h"

namespace {

const char MACHINE_TEXT[] = "PC98";
const char USER_TEXT[] = " Quoralen for DOS  ";
const char COMMENT_TEXT[] = "  ";
const int COMMENT_END = 0x1A;
const int HEADER_START = 0x00;
const int MACHINE_CODE = 0x00;
const int MACHINE_FLAGS = 0x00;
const int SCREEN_MODE_16 = 0x00;
const int SCREEN_MODE_256 = 0x80;   // bit 7: 256 colours
const int PALETTE_ENTRIES_256 = 256;
const int ENTRY_BYTES = 3;

void put_text(const char *text, FILE *stream)
{
    while (*text != '\0')
        host_putc(static_cast<unsigned char>(*text++), stream);
}

} // namespace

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

    put_text(MAG_MAGIC, mag);
    put_text(MACHINE_TEXT, mag);
    put_text(USER_TEXT, mag);
    put_text(COMMENT_TEXT, mag);
    host_putc(COMMENT_END, mag);
    host_putc(HEADER_START, mag);
    if (std::ferror(mag))
        return RES_WRITE_ERROR;

    // The offsets count from the header start byte.  The flag A offset is a
    // 16-bit quantity widened with its sign; the sums are 32-bit (taken
    // modulo 2^32, as the stored fields are).
    const int16_t flag_a_offset =
        static_cast<int16_t>(MAG_HEADER_SIZE + ENTRY_BYTES * palette_entries);
    const uint32_t flag_b_offset = static_cast<uint32_t>(int32_t{flag_a_offset}) +
                                   static_cast<uint32_t>(flag_a_size);
    const uint32_t pixel_data_offset = flag_b_offset + static_cast<uint32_t>(flag_b_size);

    host_putc(MACHINE_CODE, mag);
    host_putc(MACHINE_FLAGS, mag);
    host_putc(palette_entries == PALETTE_ENTRIES_256 ? SCREEN_MODE_256 : SCREEN_MODE_16,
              mag);
    write_le16(0, mag);                                        // x start
    write_le16(0, mag);                                        // y start
    write_le16(static_cast<uint16_t>(width - 1), mag);         // x end
    write_le16(static_cast<uint16_t>(height - 1), mag);        // y end
    write_le32(static_cast<uint32_t>(int32_t{flag_a_offset}), mag);
    write_le32(flag_b_offset, mag);
    write_le32(static_cast<uint32_t>(flag_b_size), mag);
    write_le32(pixel_data_offset, mag);
    write_le32(static_cast<uint32_t>(pixel_data_size), mag);
    return std::ferror(mag) ? RES_WRITE_ERROR : RES_SUCCESS;
}

// An entry held red, green, blue is stored green, red, blue.  An absent
// palette cannot be written and gives RES_WRITE_ERROR.
result_code write_mag_palette(FILE *mag, int16_t palette_entries,
                              const uint8_t *palette)
{
    if (mag == nullptr || std::ferror(mag) || palette == nullptr)
        return RES_WRITE_ERROR;
    for (int16_t i = 0; i < palette_entries; ++i) {
        const uint8_t *entry = palette + ENTRY_BYTES * i;
        host_putc(entry[1], mag);
        host_putc(entry[0], mag);
        host_putc(entry[2], mag);
    }
    return std::ferror(mag) ? RES_WRITE_ERROR : RES_SUCCESS;
}
