// SPDX-License-Identifier: MIT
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

// The variant whose magic the 8 bytes at `magic` are; -1 for none.
int variant_of_magic(const char *magic)
{
    if (std::memcmp(magic, MAG_MAGIC, MAG_MAGIC_LENGTH) == 0)
        return MAG_FORMAT_MAKI02;
    if (std::memcmp(magic, MAKI01A_MAGIC, MAG_MAGIC_LENGTH) == 0)
        return MAG_FORMAT_MAKI01A;
    if (std::memcmp(magic, MAKI01B_MAGIC, MAG_MAGIC_LENGTH) == 0)
        return MAG_FORMAT_MAKI01B;
    return -1;
}

// The magic: a line of at most 8 characters.
result_code read_magic(mag_source *in, int *variant)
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
    *variant = length == MAG_MAGIC_LENGTH ? variant_of_magic(magic) : -1;
    if (*variant < 0)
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

uint16_t big16(mag_source *in)
{
    const unsigned high = field_byte(in);
    const unsigned low = field_byte(in);
    return static_cast<uint16_t>(high << 8 | low);
}

// A MAKI01 file's texts and fields, from behind its magic to its palette.
result_code read_maki01_start(mag_source *in, mag_facts *facts)
{
    facts->texts_length = MAKI01_TEXTS_BYTES;
    if (source_read(in, facts->texts, MAKI01_TEXTS_BYTES) != MAKI01_TEXTS_BYTES)
        return RES_READ_ERROR;
    // The areas count from the file's start, which is where the stream
    // stood at the magic (0 when the position is not known).
    const int64_t after_texts = source_position(in);
    const int64_t file_start =
        after_texts < 0 ? 0 : after_texts - MAKI01_TEXTS_AT - MAKI01_TEXTS_BYTES;
    facts->header_position = file_start + MAKI01_HEADER_POSITION;
    const int64_t flag_b_size = big16(in);
    const int64_t pixel_a_size = big16(in);
    const int64_t pixel_b_size = big16(in);
    const uint16_t extension = big16(in);
    facts->x_start = big16(in);
    facts->y_start = big16(in);
    const uint16_t x_end = big16(in), y_end = big16(in);
    facts->x_end = static_cast<uint16_t>(x_end - 1);
    facts->y_end = static_cast<uint16_t>(y_end - 1);
    facts->width = static_cast<int16_t>(x_end - facts->x_start);
    facts->height = static_cast<int16_t>(y_end - facts->y_start);
    facts->machine_code = 0;
    facts->machine_flags = 0;
    facts->screen_mode = static_cast<uint8_t>(
        ((extension & MAKI01_EXTENSION_200_LINES) ? MAG_MODE_200_LINES : 0) |
        ((extension & MAKI01_EXTENSION_DIGITAL_8) ? MAKI01_MODE_DIGITAL_8 : 0));
    facts->colours = mag_mode_colours(facts->screen_mode);

    const int64_t flag_a_size = maki01_flag_a_stored(
        facts->width, facts->height, flag_b_size + pixel_a_size + pixel_b_size, in->size);
    facts->flag_a_offset = MAKI01_FLAG_A_AT - MAKI01_HEADER_POSITION;
    facts->flag_b_offset = static_cast<uint32_t>(facts->flag_a_offset + flag_a_size);
    facts->flag_b_size = static_cast<uint32_t>(flag_b_size);
    facts->pixel_data_offset = static_cast<uint32_t>(facts->flag_b_offset + flag_b_size);
    facts->pixel_data_size = static_cast<uint32_t>(pixel_a_size + pixel_b_size);
    return RES_SUCCESS;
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
    facts->variant = -1;
    result_code result = read_magic(in, &facts->variant);
    if (result != RES_SUCCESS)
        return result;
    if (facts->variant != MAG_FORMAT_MAKI02) {
        result = read_maki01_start(in, facts);
    } else {
        result = read_texts(in, facts);
        if (result == RES_SUCCESS)
            read_header(in, facts);
    }
    if (result != RES_SUCCESS)
        return result;
    read_palette(in, facts);
    return RES_SUCCESS;
}
