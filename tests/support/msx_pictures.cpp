// SPDX-License-Identifier: MIT
// MSX pictures coded for the tests.
#include "msx_pictures.h"

#include <cstring>

#include "mag_codec.h"

namespace {

int clamped(int v, int low, int high)
{
    return v < low ? low : v > high ? high : v;
}

uint8_t widened(int v)
{
    v = clamped(v, 0, 31);
    // The top three bits also fill the low ones, so 0 gives 0, 16 gives 132 and 31 gives 255, and
    // a shift right by 3 gets the 5-bit value back.
    return static_cast<uint8_t>(v << 3 | v >> 2);
}

// The flooring halving of a signed number.
int halved(int v)
{
    // Plain division rounds towards zero: for -3 it gives -1, where this gives -2.
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

// The Y that gives the colour (5-bit red, green and blue): the formula's
// blue loses 0 to 3 quarters, so 4B + G + 2R lies in 8Y - 3 .. 8Y.
int y_of(int r, int g, int b)
{
    // The 3 added makes up for the lost quarters: Y 10, J 2, K 1 give red 12, green 11, blue 11,
    // whose sum 79 becomes 82 and yields 10 again, not 9.
    return clamped((4 * b + g + 2 * r + 3) / 8, 0, 31);
}

}  // namespace

msx_colour yjk_colour(int y, int j, int k)
{
    return {widened(y + j), widened(y + k), widened(halved(halved(5 * y - k) - j))};
}

msx_colour yjk_grey(int y)
{
    return {widened(y), widened(y), widened(y)};
}

std::vector<uint8_t> yjk_bytes(const std::vector<msx_pixel> &row, bool palette_pixels)
{
    std::vector<uint8_t> bytes(row.size());
    for (size_t group = 0; group < row.size(); group += 4) {
        const size_t count = row.size() - group < 4 ? row.size() - group : 4;
        int j = 0, k = 0;
        // The first pixel with a colour sets J and K for the whole group; both stay 0 when the
        // group is short or holds palette entries alone.
        for (size_t i = 0; i < count && count == 4; ++i) {
            const msx_pixel &p = row[group + i];
            if (p.entry >= 0)
                continue;
            const int r = p.colour.r >> 3, g = p.colour.g >> 3, b = p.colour.b >> 3;
            const int y = y_of(r, g, b);
            j = clamped(r - y, -32, 31);
            k = clamped(g - y, -32, 31);
            break;
        }
        // J and K are split into three-bit halves, low half first, one for each pixel's low bits;
        // a K of -4 becomes 4 and 7.
        const int jk[4] = {k & 7, (k >> 3) & 7, j & 7, (j >> 3) & 7};
        for (size_t i = 0; i < count; ++i) {
            const msx_pixel &p = row[group + i];
            int value;
            if (p.entry >= 0) {
                // Bit 3 marks a palette entry, so entry 5 gives 0x58 before its J or K bits go in.
                value = (p.entry & 15) << 4 | 8;
            } else {
                const int r = p.colour.r >> 3, g = p.colour.g >> 3, b = p.colour.b >> 3;
                // With J and K at 0 a pixel decodes to a grey, so red alone serves as Y.
                int y = count == 4 ? y_of(r, g, b) : r;
                if (palette_pixels)
                    y &= ~1;
                value = y << 3;
            }
            bytes[group + i] = static_cast<uint8_t>(value | jk[i]);
        }
    }
    return bytes;
}

std::vector<uint8_t> screen6_bytes(const std::vector<uint8_t> &indexes)
{
    // Rounded up, so five indexes take two bytes; 1, 2, 3, 0 pack into 0x6C.
    std::vector<uint8_t> bytes((indexes.size() + 3) / 4);
    for (size_t x = 0; x < indexes.size(); ++x)
        bytes[x / 4] |= static_cast<uint8_t>((indexes[x] & 3) << (6 - 2 * (x & 3)));
    return bytes;
}

std::string msx_mag(const std::vector<uint8_t> &bytes, int32_t bytes_per_row, uint8_t flags,
                    int colours, const msx_colour *palette, uint8_t screen_mode)
{
    // Needs whole rows: the loop below visits every byte, while indexes has room only for the rows
    // counted here.
    const int32_t height = static_cast<int32_t>(bytes.size() / size_t(bytes_per_row));
    const int32_t width = colours == 256 ? bytes_per_row : 2 * bytes_per_row;
    std::vector<uint8_t> indexes(size_t(width) * size_t(height));
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (colours == 256) {
            indexes[i] = bytes[i];
        } else {
            indexes[2 * i] = bytes[i] >> 4;
            indexes[2 * i + 1] = bytes[i] & 15;
        }
    }
    uint8_t entries[MAG_PALETTE_MAX_BYTES] = {};
    // Reads 16 entries whatever the number of colours, so palette must hold that many.
    std::memcpy(entries, palette, 16 * 3);
    mag_start_facts start;
    start.machine_code = 0x03;
    start.machine_flags = flags;
    start.mode_flags = screen_mode & MAG_MODE_200_LINES;
    mag_indexed_picture picture;
    picture.width = width;
    picture.height = height;
    picture.colours = colours;
    picture.palette = entries;
    picture.indexes = indexes.data();
    picture.row_stride = size_t(width);
    picture.start = &start;
    std::string file;
    mag_sink sink = sink_to_function(
        [](void *user, const void *data, size_t size) {
            static_cast<std::string *>(user)->append(static_cast<const char *>(data), size);
            return true;
        },
        &file);
    if (mag_encode_picture(&picture, &sink) != RES_SUCCESS)
        return std::string();
    return file;
}
