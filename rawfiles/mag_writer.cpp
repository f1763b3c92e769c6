// SPDX-License-Identifier: MIT
// The MAG writer's front end: checks the raw image file's header, collects
// the picture's colours in order of first appearance, and hands the picture
// to the 16-colour encoder (1 to 16 colours) or the 256-colour encoder (17
// to 256 colours).  More colours, or no complete pixel, give RES_DATA_ERROR.
//
// The palette block is zero-filled, so the entries behind the last colour
// found are written as 00 00 00.
#include <memory>
#include <new>

#include "colour_loops.h"
#include "host.h"
#include "magimage_internal.h"

namespace {

const int16_t MAX_COLOURS = PALETTE_BYTES / COLOUR_ENTRY_BYTES;   // 256
const int16_t MAX_COLOURS_16 = 16;

// The palette scan over a block of raw bytes: every pixel's colour is
// looked up in the table of the colours found so far; one not found is a new
// colour, appended to the palette.  It also keeps, where asked, the index of
// each of the picture's first pixels, so that the encoder need not read the
// file again.
struct palette_scan {
    uint8_t *palette;
    int16_t limit;
    int16_t count = 0;
    colour_table colours = {};
    uint8_t *indexes = nullptr;   // room for `wanted` indexes, or null
    int64_t wanted = 0;
    int64_t pixels = 0;           // complete triples seen
    uint8_t partial[3 + COLOUR_LOOKUP_SLACK] = {};   // a triple begun at the end
                                                     // of a block (and the bytes
                                                     // that lookups read past it)
    int partial_bytes = 0;
};

// The index of a colour not seen before: the next palette entry; -1 once
// there are more colours than the limit.
int add_new_colour(palette_scan *scan, uint32_t key, const uint8_t *rgb)
{
    if (++scan->count > scan->limit) {
        scan->count = static_cast<int16_t>(scan->limit + 1);
        return -1;
    }
    const int index = scan->count - 1;
    uint8_t *entry = scan->palette + COLOUR_ENTRY_BYTES * index;
    entry[0] = rgb[0];
    entry[1] = rgb[1];
    entry[2] = rgb[2];
    add_colour(scan->colours, key, index);
    return index;
}

// Takes `count` pixels of three bytes each (and COLOUR_LOOKUP_SLACK bytes
// behind them that lookups read), their indexes to `indexes` (or nowhere
// when it is null); false once there are more colours than the limit.
bool scan_pixels(palette_scan *scan, const uint8_t *rgb, size_t count, uint8_t *indexes)
{
    const size_t done = look_up_pixels(
        scan->colours, rgb, count, indexes, [scan](const colour_table &table, const uint8_t *pixel) {
            const uint32_t key = colour_key_at(pixel);
            const int index = find_colour(table, key);
            return index >= 0 ? index : add_new_colour(scan, key, pixel);
        });
    scan->pixels += static_cast<int64_t>(done);
    return done == count;
}

// Takes the pixels of `count` bytes (a whole number of pixels), keeping the
// indexes of those among the first `wanted`.
bool scan_block(palette_scan *scan, const uint8_t *rgb, size_t count)
{
    size_t pixels = count / 3;
    size_t kept = 0;
    if (scan->indexes != nullptr && scan->pixels < scan->wanted) {
        const int64_t room = scan->wanted - scan->pixels;
        kept = room < int64_t(pixels) ? size_t(room) : pixels;
        if (!scan_pixels(scan, rgb, kept, scan->indexes + scan->pixels))
            return false;
    }
    return scan_pixels(scan, rgb + 3 * kept, pixels - kept, nullptr);
}

// Takes one pixel; false once there are more colours than the limit.
bool scan_pixel(palette_scan *scan, const uint8_t *rgb)
{
    return scan_block(scan, rgb, 3);
}

// Scans the stream from its position to its end in blocks (a last triple of
// 1 or 2 bytes is ignored); the raw bytes read go to *bytes_read.
void scan_stream(FILE *raw, palette_scan *scan, int64_t *bytes_read)
{
    enum : size_t { BLOCK_BYTES = 64 * 1024 };
    // Bytes behind the block for the lookups of its last pixels.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(BLOCK_BYTES) + COLOUR_LOOKUP_SLACK]());
    *bytes_read = 0;
    if (!block) {
        // Memory short: byte by byte, as the scan always could.
        for (int c; (c = host_getc(raw)) != EOF; ++*bytes_read) {
            scan->partial[scan->partial_bytes++] = static_cast<uint8_t>(c);
            if (scan->partial_bytes == 3) {
                scan->partial_bytes = 0;
                if (!scan_pixel(scan, scan->partial))
                    return;
            }
        }
        return;
    }
    for (;;) {
        const size_t got = std::fread(block.get(), 1, BLOCK_BYTES, raw);
        if (got == 0)
            return;
        *bytes_read += static_cast<int64_t>(got);
        size_t at = 0;
        while (scan->partial_bytes > 0 && scan->partial_bytes < 3 && at < got)
            scan->partial[scan->partial_bytes++] = block[at++];
        if (scan->partial_bytes == 3) {
            scan->partial_bytes = 0;
            if (!scan_pixel(scan, scan->partial))
                return;
        }
        const size_t whole = (got - at) / 3 * 3;
        if (!scan_block(scan, block.get() + at, whole))
            return;
        at += whole;
        while (at < got)
            scan->partial[scan->partial_bytes++] = block[at++];
    }
}

// The number of colours the scan found, told to `*colours` (0 for none or
// too many), and the encoder's depth for them; RES_DATA_ERROR when there is
// no complete pixel or there are more than 256 colours.
result_code scanned_depth(const palette_scan &scan, int16_t *colours, int *depth)
{
    const int16_t found = scan.count;
    if (colours != nullptr && found <= MAX_COLOURS)
        *colours = found;
    if (found < 1 || found > MAX_COLOURS)
        return RES_DATA_ERROR;   // no complete pixel, or more than 256 colours
    *depth = found <= MAX_COLOURS_16 ? 16 : 256;
    return RES_SUCCESS;
}

} // namespace

// A limit above 256 counts as 256, the most the palette block holds.
int16_t collect_palette(FILE *raw, int16_t limit, uint8_t *palette)
{
    if (palette == nullptr || raw == nullptr || std::feof(raw) || std::ferror(raw))
        return 0;
    if (limit > MAX_COLOURS)
        limit = MAX_COLOURS;
    palette_scan scan = {palette, limit};
    int64_t bytes_read = 0;
    scan_stream(raw, &scan, &bytes_read);
    std::rewind(raw);
    return scan.count;
}

// The raw file is read once: the palette scan keeps the picture's indexes
// where the writer can take a picture of its size, and the encoder codes
// them.  Otherwise the file is read again by raw_to_mag16 or raw_to_mag256,
// which then answer for the size.
result_code raw_to_mag(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                       int16_t *colours)
{
    if (colours != nullptr)
        *colours = 0;
    std::unique_ptr<uint8_t[]> palette(new (std::nothrow) uint8_t[PALETTE_BYTES]());
    if (!palette)
        return RES_NO_MEMORY;

    int16_t w = 0, h = 0;
    const result_code result = read_raw_header(raw, &w, &h);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    if (result != RES_SUCCESS)
        return result;

    palette_scan scan = {palette.get(), MAX_COLOURS};
    std::unique_ptr<uint8_t[]> indexes;
    if (mag_writer_can_take(w, h)) {
        scan.wanted = int64_t(w) * h;
        indexes.reset(new (std::nothrow) uint8_t[size_t(scan.wanted)]());
        scan.indexes = indexes.get();
    }
    int64_t pixel_bytes = 0;
    if (raw != nullptr && !std::feof(raw) && !std::ferror(raw))
        scan_stream(raw, &scan, &pixel_bytes);
    int depth = 0;
    if (const result_code found = scanned_depth(scan, colours, &depth); found != RES_SUCCESS)
        return found;
    if (indexes)
        return encode_kept_indexes(indexes.get(), pixel_bytes, mag, w, h, palette.get(), depth);
    // Read again from its first byte: a file that cannot go back there
    // would be encoded from the wrong bytes.
    if (std::fseek(raw, 0, SEEK_SET) != 0)
        return RES_READ_ERROR;
    std::clearerr(raw);
    return depth == 16 ? raw_to_mag16(raw, mag, width, height, palette.get())
                       : raw_to_mag256(raw, mag, width, height, palette.get());
}

result_code raw_pixels_to_mag(const uint8_t *pixels, int64_t pixel_bytes, int16_t width,
                              int16_t height, FILE *mag, int16_t *colours)
{
    static_assert(int{RAW_PIXELS_SLACK} == int{COLOUR_LOOKUP_SLACK});
    if (colours != nullptr)
        *colours = 0;
    if (width < 1 || height < 1)
        return RES_DATA_SIZE_ERROR;
    if (!mag_writer_can_take(width, height))
        return RES_NO_MEMORY;
    std::unique_ptr<uint8_t[]> palette(new (std::nothrow) uint8_t[PALETTE_BYTES]());
    palette_scan scan = {palette.get(), MAX_COLOURS};
    scan.wanted = int64_t(width) * height;
    std::unique_ptr<uint8_t[]> indexes(new (std::nothrow) uint8_t[size_t(scan.wanted)]());
    if (!palette || !indexes)
        return RES_NO_MEMORY;
    scan.indexes = indexes.get();
    scan_block(&scan, pixels, size_t(pixel_bytes / 3 * 3));
    int depth = 0;
    if (const result_code found = scanned_depth(scan, colours, &depth); found != RES_SUCCESS)
        return found;
    return encode_kept_indexes(indexes.get(), pixel_bytes, mag, width, height, palette.get(),
                               depth);
}
