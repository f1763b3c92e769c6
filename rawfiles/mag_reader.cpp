// SPDX-License-Identifier: MIT
// mag_reader.cpp - the MAG reader's entry points: mag_to_raw and
// mag_to_raw_lines decode a MAG picture with the codec's decoder and write
// it as a raw image file, line by line; and the reader's small functions.
//
// On top of what the decoder does with damaged pictures (mag_decoder.cpp):
// - 8-colour pictures use the first 8 palette entries; a pixel value of 8 to
//   15 shows the colour of the value less 8 (so a missing pixel data byte
//   there is entry 7).
// - Header fields and palette bytes that the file does not hold count as
//   0xFF, like missing pixel data.
// - The output stream.  The lines go to it in blocks of 64 KB (at least one
//   line); decoding stops at the first block after which the output stream
//   is in its error state, and the stream is flushed at the end: a write
//   that failed gives RES_WRITE_ERROR, never RES_SUCCESS.
#include <cstring>
#include <memory>
#include <new>

#include "decode_units.h"
#include "decoder_loops.h"
#include "host.h"
#include "magimage_internal.h"

namespace {

void clear_out_parameters(int16_t *width, int16_t *height, int16_t *bits_per_pixel)
{
    if (width != nullptr)
        *width = 0;
    if (height != nullptr)
        *height = 0;
    if (bits_per_pixel != nullptr)
        *bits_per_pixel = 0;
}

// The raw image file's pixels gathered for the stream: a fixed block on the
// stack (no allocation that a picture's size would decide), handed over
// whole.  A write that leaves the stream in its error state fails the block.
constexpr size_t OUTPUT_BLOCK = 64 * 1024;
constexpr size_t OUTPUT_PIXELS = OUTPUT_BLOCK / MAG_ENTRY_BYTES;

struct output_block {
    FILE *out;
    size_t pixels = 0;   // held
    uint8_t bytes[OUTPUT_PIXELS * MAG_ENTRY_BYTES + RGB_SLACK];

    explicit output_block(FILE *to) : out(to) {}
    bool write()
    {
        std::fwrite(bytes, 1, pixels * MAG_ENTRY_BYTES, out);
        pixels = 0;
        return std::ferror(out) == 0;
    }
};

// Decodes `lines` lines and writes each as palette entries onto `out`, in
// blocks; decoding stops after the first block whose writing left the
// stream in its error state.
result_code write_lines(mag_decoder *decoder, int32_t lines, FILE *out)
{
    output_block block(out);
    rgb_tables tables;
    make_rgb_tables(decoder->facts->palette, decoder->facts->colours, &tables);
    const decoder_loops &loops = decoder_loops_in_use();
    for (int32_t y = 0; y < lines; ++y) {
        const uint8_t *row = mag_decode_units(decoder);
        // The line in pieces that fill the block.
        for (int32_t done = 0; done < decoder->width;) {
            if (block.pixels == OUTPUT_PIXELS && !block.write())
                return RES_WRITE_ERROR;
            const int32_t room = static_cast<int32_t>(OUTPUT_PIXELS - block.pixels);
            const int32_t piece = decoder->width - done < room ? decoder->width - done : room;
            loops.row_to_rgb(tables, row, decoder->lead + done, piece,
                             block.bytes + MAG_ENTRY_BYTES * block.pixels);
            block.pixels += size_t(piece);
            done += piece;
        }
    }
    if (!block.write())
        return RES_WRITE_ERROR;
    return std::fflush(out) != 0 || std::ferror(out) ? RES_WRITE_ERROR : RES_SUCCESS;
}

// What is to be decoded: at most `lines` lines, and of those only the ones
// that hold the first `pixels` pixels in reading order (0: no such limit).
struct wanted_part {
    int32_t lines;
    int64_t pixels;
};

// The lines of `part` for a picture `width` pixels wide.
int32_t wanted_lines(const wanted_part &part, int16_t width)
{
    if (part.pixels <= 0 || width < 1)
        return part.lines;
    const int64_t lines = (part.pixels + width - 1) / width;
    return lines < part.lines ? static_cast<int32_t>(lines) : part.lines;
}

// mag_to_raw_lines from the stream's source on.
result_code decode_to_raw(mag_source *source, FILE *out, const wanted_part &part,
                          int16_t *width, int16_t *height, int16_t *bits_per_pixel)
{
    mag_facts facts;
    const result_code start = mag_read_facts(source, &facts);
    // The raw image files are made of MAKI02 pictures alone.
    if (mag_format_is_maki01(facts.variant))
        return RES_DIFFERENT_FILE;
    if (start != RES_SUCCESS)
        return start;
    const int32_t lines = wanted_lines(part, facts.width);

    const int16_t rows = static_cast<int16_t>(
        facts.height >= 1 && lines < facts.height ? (lines < 1 ? 1 : lines) : facts.height);
    if (width != nullptr)
        *width = facts.width;
    if (height != nullptr)
        *height = rows;
    if (bits_per_pixel != nullptr)
        *bits_per_pixel = static_cast<int16_t>(facts.colours == 256 ? 8 : 4);

    const result_code header = write_raw_header(out, facts.width, rows);
    if (header != RES_SUCCESS)
        return header;
    mag_decoder decoder;
    const result_code begun = mag_decode_begin(&decoder, source, &facts, 0);
    if (begun != RES_SUCCESS)
        return begun;
    return write_lines(&decoder, rows, out);
}

}  // namespace

// The entry points' common frame: out-parameters cleared, the stream's entry
// test, a source over it.
static result_code decode_part(FILE *in, FILE *out, const wanted_part &part, int16_t *width,
                               int16_t *height, int16_t *bits_per_pixel)
{
    clear_out_parameters(width, height, bits_per_pixel);
    const result_code entry = peek_input(in);
    if (entry != RES_SUCCESS)
        return entry;
    mag_source source;
    source_from_stream(&source, in);
    const result_code result = decode_to_raw(&source, out, part, width, height, bits_per_pixel);
    source_release(&source);
    return result;
}

result_code mag_to_raw_lines(FILE *in, FILE *out, int32_t lines, int16_t *width,
                             int16_t *height, int16_t *bits_per_pixel)
{
    return decode_part(in, out, {lines, 0}, width, height, bits_per_pixel);
}

result_code mag_to_raw_pixels(FILE *in, FILE *out, int64_t pixels, int16_t *width,
                              int16_t *height, int16_t *bits_per_pixel)
{
    return decode_part(in, out, {MAG_MAX_SIDE, pixels}, width, height, bits_per_pixel);
}

result_code mag_to_raw(FILE *in, FILE *out, int16_t *width, int16_t *height,
                       int16_t *bits_per_pixel)
{
    return mag_to_raw_lines(in, out, MAG_MAX_SIDE, width, height, bits_per_pixel);
}

uint16_t read_le16(FILE *stream)
{
    const unsigned low = static_cast<uint8_t>(host_getc(stream));
    const unsigned high = static_cast<uint8_t>(host_getc(stream));
    return static_cast<uint16_t>(low | high << 8);
}

uint32_t read_le32(FILE *stream)
{
    const uint32_t low = read_le16(stream);
    const uint32_t high = read_le16(stream);
    return low | high << 16;
}

result_code read_mag_palette(FILE *stream, int entries, uint8_t *palette)
{
    if (stream == nullptr || feof(stream) || ferror(stream))
        return RES_READ_ERROR;
    if (palette == nullptr) {
        for (int64_t count = 3 * int64_t(entries); count > 0; --count)
            if (host_getc(stream) == EOF)
                break;
    } else {
        for (int i = 0; i < entries; ++i) {
            uint8_t *entry = palette + 3 * i;
            entry[1] = static_cast<uint8_t>(host_getc(stream));   // green
            entry[0] = static_cast<uint8_t>(host_getc(stream));   // red
            entry[2] = static_cast<uint8_t>(host_getc(stream));   // blue
        }
    }
    if (entries == 8)
        for (int count = 8 * 3; count > 0; --count)
            if (host_getc(stream) == EOF)
                break;
    return (feof(stream) || ferror(stream)) ? RES_READ_ERROR : RES_SUCCESS;
}

int32_t round_to_multiple(int32_t value, int32_t unit)
{
    // In 64 bits, so that no value or unit overflows on the way.
    const int64_t m = unit < 0 ? -int64_t(unit) : int64_t(unit);
    if (m == 0)
        return value;
    const int64_t v = value;
    const int64_t r = (v < 0 ? -v : v) % m;
    if (r == 0)
        return value;
    return static_cast<int32_t>(v > 0 ? v + m - r : v - m + r);
}
