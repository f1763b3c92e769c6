// SPDX-License-Identifier: MIT
// PNG files: what both codecs share (the checks of a file's start, packed
// rows, the named-file wrappers over the host layer's streams).  The codec
// itself is png_files_libpng.cpp on POSIX, png_files_wic.cpp on Windows.
#include "png_files.h"

#include <cstring>

#include "host.h"
#include "png_files_parts.h"
#include "tool_files.h"

// Gates PNG data on its way in and shapes rows on their way out. On reading, a named file or
// standard input becomes a stream for the codec, and the codec's first bytes pass through
// read_png_start, which tests the signature, then the length, then the claimed size. On writing, a
// block of rows in memory is turned into a callback that supplies one row at a time, and a named
// output is opened, written and then committed or discarded. The sample helpers are plain
// arithmetic on the caller's buffers and keep no state.
const uint8_t PNG_SIGNATURE[PNG_SIGNATURE_BYTES] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

const char PNG_NOT_EIGHT_BITS[] = "16-bit samples that 8 bits cannot hold exactly";

uint32_t big_endian_32(const uint8_t *bytes)
{
    // Each byte is widened before its shift, because a byte of 0x80 or more moved up 24 places
    // would not fit a signed int. Bytes 00 00 01 40 give 320.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           bytes[3];
}

namespace {

// The size that the header chunk claims, checked against PNG_MAX_SIDE and
// `check` before the codec reads a chunk; a start that is no header chunk is
// left to the codec to refuse.
bool takes_claimed_size(const uint8_t *start, const png_size_check &check, std::string *error)
{
    // The chunk type follows the signature and a four-byte length. The fields read below reach
    // byte 23 of `start`, so the caller must have filled at least 24 bytes.
    if (std::memcmp(start + PNG_SIGNATURE_BYTES + 4, "IHDR", 4) != 0)
        return true;
    const uint32_t width = big_endian_32(start + PNG_SIGNATURE_BYTES + 8);
    const uint32_t height = big_endian_32(start + PNG_SIGNATURE_BYTES + 12);
    // Compared while still unsigned, so a claim of 2^31 or more is refused here and cannot turn
    // negative in the casts below.
    if (width > PNG_MAX_SIDE || height > PNG_MAX_SIDE) {
        *error = std::to_string(width) + " x " + std::to_string(height) +
                 " pixels is too large (at most " + std::to_string(PNG_MAX_SIDE) + " x " +
                 std::to_string(PNG_MAX_SIDE) + ")";
        return false;
    }
    // A zero side passes without asking `check`, which therefore only ever sees sides from 1 to
    // PNG_MAX_SIDE; the codec has to deal with the zero.
    return width == 0 || height == 0 || check.takes == nullptr ||
           check.takes(check.context, int32_t(width), int32_t(height), error);
}

// Rows held in memory, `distance` bytes apart, handed to the writer one by
// one (`row_bytes` each).
struct held_rows {
    const uint8_t *rows;
    size_t distance;
    size_t row_bytes;
};

bool copy_held_row(void *context, int32_t y, uint8_t *row, std::string *)
{
    const held_rows *held = static_cast<const held_rows *>(context);
    // Only `row_bytes` are copied, so padding between rows stays behind when `distance` is larger.
    std::memcpy(row, held->rows + static_cast<size_t>(y) * held->distance, held->row_bytes);
    return true;
}

// `read` on the named file, opened through the host layer and closed after
// ("-": standard input, left open).
template <typename Read>
bool read_named(const char *name, std::string *error, Read read)
{
    if (std::strcmp(name, "-") == 0)
        return read(standard_input());
    FILE *in = host_open(name, "rb");
    if (in == nullptr) {
        *error = with_errno("cannot open it");
        return false;
    }
    bool ok = read(in);
    std::fclose(in);
    return ok;
}
} // namespace

bool read_png_start(FILE *in, const png_size_check &check, uint8_t *start, std::string *error)
{
    const size_t got = std::fread(start, 1, PNG_START_BYTES, in);
    // Tested before the length, so a short file of another kind is called no PNG, and only one
    // with the right signature is called cut off.
    if (got < PNG_SIGNATURE_BYTES || std::memcmp(start, PNG_SIGNATURE, PNG_SIGNATURE_BYTES) != 0) {
        *error = "not a PNG file";
        return false;
    }
    if (got < PNG_START_BYTES) {
        *error = "the file ends inside the PNG data";
        return false;
    }
    return takes_claimed_size(start, check, error);
}

bool narrow_samples(uint8_t *pixels, size_t samples)
{
    // Works in place: sample i lands at byte i, never beyond the pair at 2i just read, so no
    // unread pair is overwritten. Bytes 12 12 34 34 become 12 34. On false the samples before the
    // offending one are already moved, so the buffer is no longer usable as either form.
    for (size_t i = 0; i < samples; ++i) {
        if (pixels[2 * i] != pixels[2 * i + 1])
            return false;
        pixels[i] = pixels[2 * i];
    }
    return true;
}

size_t layout_row_bytes(const png_layout &layout)
{
    // Palette and grey pictures fall through to one sample per pixel. An RGB row 5 pixels wide at
    // 8 bits is 15 samples, hence 15 bytes.
    const int channels = layout.color_type == PNG_COLOURS_RGB_ALPHA    ? 4
                         : layout.color_type == PNG_COLOURS_RGB        ? 3
                         : layout.color_type == PNG_COLOURS_GREY_ALPHA ? 2
                                                                       : 1;
    return packed_row_bytes(layout.width * channels, layout.bit_depth);
}

bool read_png_file(const char *name, const png_size_check &check, rgba_picture *picture,
                   std::string *error, png_reading reading)
{
    return read_named(name, error,
                      [&](FILE *in) { return read_png(in, check, picture, error, reading); });
}

bool read_png_rows_file(const char *name, const png_size_check &check, const png_row_sink &sink,
                        std::string *error, png_reading reading)
{
    return read_named(name, error,
                      [&](FILE *in) { return read_png_rows(in, check, sink, error, reading); });
}

bool write_png(FILE *out, const png_layout &layout, const uint8_t *rows,
               size_t row_bytes, std::string *error)
{
    // The caller's `row_bytes` becomes the distance between rows, while the length copied comes
    // from the layout, matching the row buffer the writer allocates.
    held_rows held = {rows, row_bytes, layout_row_bytes(layout)};
    return write_png_rows(out, layout, {}, copy_held_row, &held, error);
}

png_layout palette_layout(int32_t width, int32_t height, int bit_depth,
                          const uint8_t *palette, int entries)
{
    png_layout layout;
    layout.width = width;
    layout.height = height;
    layout.color_type = PNG_COLOURS_PALETTE;
    layout.bit_depth = bit_depth;
    // Only the pointer is kept: the palette must outlive every use of the layout.
    layout.palette = palette;
    layout.palette_entries = entries;
    return layout;
}

bool write_png_file(const char *program, const std::string &name,
                    bool replace, const png_layout &layout,
                    const uint8_t *rows, size_t row_bytes)
{
    std::string error;
    pending_output output;
    bool ok = open_output(name, replace, &output, &error);
    // A failed write discards the pending output here, so the commit below is reached only after a
    // complete write.
    if (ok && !write_png(output.stream, layout, rows, row_bytes, &error)) {
        discard_output(&output);
        ok = false;
    }
    if (ok)
        ok = commit_output(&output, replace, &error);
    if (!ok)
        tool_error(program, "%s: %s", name.c_str(), error.c_str());
    return ok;
}

size_t packed_row_bytes(int32_t width, int bits)
{
    // Rounds up to whole bytes: 10 samples of 1 bit give (10 + 7) / 8 = 2.
    return (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
}

int index_bit_depth(int entries)
{
    if (entries <= 2)
        return 1;
    if (entries <= 4)
        return 2;
    // There is no depth of 3 bits, so 5 entries already take 4.
    if (entries <= 16)
        return 4;
    return 8;
}

void pack_samples(const uint8_t *samples, int32_t count, int bits, uint8_t *row)
{
    if (bits == 8) {
        std::memcpy(row, samples, static_cast<size_t>(count));
        return;
    }
    // Whole bytes first, a sample's bits at the high end, then the samples
    // of a last, partly filled byte.
    const int per_byte = 8 / bits;
    // With 10 samples of 2 bits, four fit a byte: two whole bytes, and two samples left for a
    // third.
    const int32_t whole = count / per_byte;
    for (int32_t i = 0; i < whole; ++i, samples += per_byte) {
        unsigned byte = 0;
        // Samples 1, 2, 3, 0 at 2 bits build up to 01101100, or 0x6C. Nothing is masked, so a
        // sample of 2^bits or more would spill into its neighbour.
        for (int k = 0; k < per_byte; ++k)
            byte = byte << bits | samples[k];
        row[i] = static_cast<uint8_t>(byte);
    }
    const int rest = static_cast<int>(count - whole * per_byte);
    if (rest > 0) {
        unsigned byte = 0;
        for (int k = 0; k < rest; ++k)
            byte = byte << bits | samples[k];
        // Moves the leftover samples to the high end and leaves the unused low bits zero: samples
        // 3, 1 at 2 bits give 1101, shifted by 2 * (4 - 2) = 4 to 0xD0.
        row[whole] = static_cast<uint8_t>(byte << (bits * (per_byte - rest)));
    }
}
