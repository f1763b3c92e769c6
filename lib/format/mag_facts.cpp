// The start of a MAG file as the decoder reads it: the magic, the text area
// up to the header start byte, the 32-byte header and the palette.
#include <cstring>

#include "mag_codec.h"
#include "result_codes.h"

namespace {

// A field the file does not hold reads as 0xFF bytes.
uint8_t field_byte(mag_source *in)
{
    return static_cast<uint8_t>(source_byte(in));
}

uint16_t field16(mag_source *in)
{
    const unsigned low = field_byte(in);
    const unsigned high = field_byte(in);
    return static_cast<uint16_t>(low | high << 8);
}

uint32_t field32(mag_source *in)
{
    const uint32_t low = field16(in);
    const uint32_t high = field16(in);
    return low | high << 16;
}

// The magic: a line of at most 8 characters.
result_code read_magic(mag_source *in)
{
    char magic[MAG_MAGIC_LENGTH];
    int length = 0;
    while (length < MAG_MAGIC_LENGTH) {
        const int byte = source_byte(in);
        if (byte < 0)
            break;
        magic[length++] = static_cast<char>(byte);
        if (byte == '\n')
            break;
    }
    if (in->failed || (length == 0 && in->size != 0))
        return RES_READ_ERROR;
    if (length == 0)
        return RES_EMPTY_FILE;
    if (length != MAG_MAGIC_LENGTH || std::memcmp(magic, MAG_MAGIC, MAG_MAGIC_LENGTH) != 0)
        return RES_DIFFERENT_FILE;
    return RES_SUCCESS;
}

// The text area up to and without the header start byte.
result_code read_texts(mag_source *in, mag_facts *facts)
{
    facts->texts_length = 0;
    for (;;) {
        const int byte = source_byte(in);
        if (byte < 0)
            return RES_READ_ERROR;
        if (byte == MAG_HEADER_START_BYTE)
            break;
        if (facts->texts_length < MAG_TEXTS_KEPT)
            facts->texts[facts->texts_length] = static_cast<uint8_t>(byte);
        ++facts->texts_length;
    }
    const int64_t after = source_position(in);
    facts->header_position = after < 0 ? -1 : after - 1;
    return RES_SUCCESS;
}

// The header's fields after its start byte, in their order.
void read_header(mag_source *in, mag_facts *facts)
{
    facts->machine_code = field_byte(in);
    facts->machine_flags = field_byte(in);
    facts->screen_mode = field_byte(in);
    facts->x_start = field16(in);
    facts->y_start = field16(in);
    facts->x_end = field16(in);
    facts->y_end = field16(in);
    facts->flag_a_offset = field32(in);
    facts->flag_b_offset = field32(in);
    facts->flag_b_size = field32(in);
    facts->pixel_data_offset = field32(in);
    facts->pixel_data_size = field32(in);
    facts->width = static_cast<int16_t>(facts->x_end - facts->x_start + 1);
    facts->height = static_cast<int16_t>(facts->y_end - facts->y_start + 1);
    facts->colours = mag_mode_colours(facts->screen_mode);
}

// The palette's entries, stored green, red, blue, as red, green, blue; an
// 8-colour picture stores 16 entries and uses the first 8.
void read_palette(mag_source *in, mag_facts *facts)
{
    std::memset(facts->palette, 0xFF, sizeof facts->palette);
    const int entries = mag_stored_entries(facts->colours);
    const int used = facts->colours == 8 ? 8 : entries;
    for (int i = 0; i < entries; ++i) {
        uint8_t stored[MAG_ENTRY_BYTES];
        for (uint8_t &byte : stored)
            byte = field_byte(in);
        if (i >= used)
            continue;
        uint8_t *entry = facts->palette + MAG_ENTRY_BYTES * i;
        entry[0] = stored[1];   // red
        entry[1] = stored[0];   // green
        entry[2] = stored[2];   // blue
    }
    if (facts->colours == 8)
        std::memcpy(facts->palette + MAG_ENTRY_BYTES * 8, facts->palette, MAG_ENTRY_BYTES * 8);
}

}  // namespace

result_code mag_read_facts(mag_source *in, mag_facts *facts)
{
    result_code result = read_magic(in);
    if (result == RES_SUCCESS)
        result = read_texts(in, facts);
    if (result != RES_SUCCESS)
        return result;
    read_header(in, facts);
    read_palette(in, facts);
    return RES_SUCCESS;
}
