// The MAG writer's front end: checks the raw image file's header, collects
// the picture's colours in order of first appearance, and hands the picture
// to the 16-colour encoder (1 to 16 colours) or the 256-colour encoder (17
// to 256 colours).  More colours, or no complete pixel, give RES_DATA_ERROR.
//
// The palette block is zero-filled, so the entries behind the last colour
// found are written as 00 00 00.
#include <memory>
#include <new>

#include "colour_lookup.h"
#include "host.h"
#include "magimage_internal.h"

namespace {

const int16_t MAX_COLOURS = PALETTE_BYTES / COLOUR_ENTRY_BYTES;   // 256
const int16_t MAX_COLOURS_16 = 16;

} // namespace

// Every pixel triple is looked for among the entries found so far (a
// linear search behind the colour cache); one not found is a new colour.
// A limit above 256 counts as 256, the most the palette block holds.
int16_t collect_palette(FILE *raw, int16_t limit, uint8_t *palette)
{
    if (palette == nullptr || raw == nullptr || std::feof(raw) || std::ferror(raw))
        return 0;
    if (limit > MAX_COLOURS)
        limit = MAX_COLOURS;
    colour_cache cache = {};
    int16_t count = 0;
    for (;;) {
        const int r = host_getc(raw);
        const int g = host_getc(raw);
        const int b = host_getc(raw);
        if ((r | g | b) < 0)
            break;   // the end of the file (a last triple of 1 or 2 bytes is ignored)
        if (find_colour(cache, palette, count, r, g, b) >= 0)
            continue;
        if (++count > limit) {
            count = static_cast<int16_t>(limit + 1);
            break;
        }
        uint8_t *entry = palette + COLOUR_ENTRY_BYTES * (count - 1);
        entry[0] = static_cast<uint8_t>(r);
        entry[1] = static_cast<uint8_t>(g);
        entry[2] = static_cast<uint8_t>(b);
        remember_colour(cache, colour_key(r, g, b), count - 1);
    }
    std::rewind(raw);
    return count;
}

result_code raw_to_mag(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                       int16_t *colours)
{
    if (colours != nullptr)
        *colours = 0;
    std::unique_ptr<uint8_t[]> palette(new (std::nothrow) uint8_t[PALETTE_BYTES]());
    if (!palette)
        return RES_NO_MEMORY;

    const result_code result = read_raw_header(raw, width, height);
    if (result != RES_SUCCESS)
        return result;

    const int16_t found = collect_palette(raw, MAX_COLOURS, palette.get());
    if (colours != nullptr && found <= MAX_COLOURS)
        *colours = found;
    if (found >= 1 && found <= MAX_COLOURS_16)
        return raw_to_mag16(raw, mag, width, height, palette.get());
    if (found > MAX_COLOURS_16 && found <= MAX_COLOURS)
        return raw_to_mag256(raw, mag, width, height, palette.get());
    return RES_DATA_ERROR;   // no complete pixel, or more than 256 colours
}
