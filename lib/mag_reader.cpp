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
// - The output stream.  Decoding stops at the first line after which the
//   output stream is in its error state, and the stream is flushed at the
//   end: a write that failed gives RES_WRITE_ERROR, never RES_SUCCESS.
#include <memory>
#include <new>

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

// Decodes `lines` lines and writes each as palette entries onto `out`.
result_code write_lines(mag_decoder *decoder, int32_t lines, FILE *out)
{
    const int32_t width = decoder->width;
    std::unique_ptr<uint8_t[]> indexes(new (std::nothrow) uint8_t[width]);
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[3 * size_t(width)]);
    if (!indexes || !pixels)
        return RES_NO_MEMORY;
    const uint8_t *const palette = decoder->facts->palette;
    for (int32_t y = 0; y < lines; ++y) {
        mag_decode_line(decoder, indexes.get());
        uint8_t *pixel = pixels.get();
        for (int32_t x = 0; x < width; ++x, pixel += 3) {
            const uint8_t *entry = palette + MAG_ENTRY_BYTES * indexes[x];
            pixel[0] = entry[0];
            pixel[1] = entry[1];
            pixel[2] = entry[2];
        }
        std::fwrite(pixels.get(), 1, 3 * size_t(width), out);
        if (std::ferror(out))
            return RES_WRITE_ERROR;
    }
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
