// SPDX-License-Identifier: MIT
// reference_decoder.cpp - the plain whole-picture MAG decoder of the tests.
//
// The steps, each over the whole picture before the next begins:
//   1. the identification texts, the header and the palette;
//   2. the flags of every unit of every line, from flag A and flag B;
//   3. the palette index of every pixel, from the flags and the pixel data;
//   4. the raw image file, from x start to x end on every line.
#include "reference_decoder.h"

#include <cstring>

namespace {

const char magic[] = "MAKI02  ";

// Where a copy flag takes its unit from: dx units to the right (so negative
// is left), dy lines down (negative is up).
struct copy_position {
    int dx, dy;
};

const copy_position copy_positions[16] = {
    {0, 0},                                  // flag 0: a new unit
    {-1, 0},  {-2, 0},  {-4, 0},             // 1..3: on the same line
    {0, -1},  {-1, -1},                      // 4, 5
    {0, -2},  {-1, -2}, {-2, -2},            // 6..8
    {0, -4},  {-1, -4}, {-2, -4},            // 9..11
    {0, -8},  {-1, -8}, {-2, -8},            // 12..14
    {0, -16},                                // 15
};

unsigned little16(const std::vector<uint8_t> &bytes, size_t at)
{
    return bytes[at] | (unsigned(bytes[at + 1]) << 8);
}

uint32_t little32(const std::vector<uint8_t> &bytes, size_t at)
{
    return little16(bytes, at) | (uint32_t(little16(bytes, at + 2)) << 16);
}

// An area of the file: `size` bytes from `start`; null when it does not lie
// inside the file.
const char *area_in_file(size_t file_size, size_t start, uint64_t size)
{
    if (start > file_size || size > file_size - start)
        return "an area reaches past the end of the file";
    return nullptr;
}

// Step 1.
const char *read_header(const std::vector<uint8_t> &mag, reference_picture *p)
{
    const size_t magic_length = std::strlen(magic);
    if (mag.size() < magic_length || std::memcmp(mag.data(), magic, magic_length) != 0)
        return "no MAG magic";
    size_t h = magic_length;
    while (h < mag.size() && mag[h] != 0)
        ++h;
    if (h == mag.size())
        return "no header start byte";
    if (mag.size() - h < 32)
        return "header cut short";
    p->header_at = h;
    p->screen_mode = mag[h + 3];
    p->colours = (p->screen_mode & 0x80) ? 256 : (p->screen_mode & 0x02) ? 8 : 16;
    p->x_start = int(little16(mag, h + 4));
    p->y_start = int(little16(mag, h + 6));
    p->x_end = int(little16(mag, h + 8));
    p->y_end = int(little16(mag, h + 10));
    if (p->x_end < p->x_start || p->y_end < p->y_start)
        return "end before start";
    p->width = p->x_end - p->x_start + 1;
    p->height = p->y_end - p->y_start + 1;
    if (p->width > 32767 || p->height > 32767)
        return "picture too large for a raw image file";

    p->pixels_per_unit = p->colours == 256 ? 2 : 4;
    const int byte_pixels = 2 * p->pixels_per_unit;   // pixels of one flag byte
    p->covered_left = p->x_start - p->x_start % byte_pixels;
    const int covered_right = p->x_end - p->x_end % byte_pixels + byte_pixels - 1;
    p->flag_bytes_per_line = (covered_right + 1 - p->covered_left) / byte_pixels;
    p->units_per_line = 2 * p->flag_bytes_per_line;

    const int stored_entries = p->colours == 256 ? 256 : 16;
    const int used_entries = p->colours;
    const size_t palette_at = h + 32;
    if (const char *why = area_in_file(mag.size(), palette_at, 3u * stored_entries))
        return why;
    p->palette.resize(used_entries);
    for (int i = 0; i < used_entries; ++i) {
        const uint8_t *entry = &mag[palette_at + 3 * i];   // green, red, blue
        p->palette[i] = {entry[1], entry[0], entry[2]};
    }
    return nullptr;
}

// Step 2.
const char *read_flags(const std::vector<uint8_t> &mag, reference_picture *p)
{
    const size_t h = p->header_at;
    const uint32_t flag_a_offset = little32(mag, h + 12);
    const uint32_t flag_b_offset = little32(mag, h + 16);
    const uint32_t flag_b_size = little32(mag, h + 20);
    if (flag_b_offset < flag_a_offset)
        return "flag B before flag A";
    const uint64_t flag_a_size = flag_b_offset - flag_a_offset;
    if (const char *why = area_in_file(mag.size(), h + flag_a_offset, flag_a_size))
        return why;
    if (const char *why = area_in_file(mag.size(), h + flag_b_offset, flag_b_size))
        return why;
    const uint8_t *flag_a = mag.data() + h + flag_a_offset;
    const uint8_t *flag_b = mag.data() + h + flag_b_offset;

    const uint64_t bits_needed = uint64_t(p->flag_bytes_per_line) * uint64_t(p->height);
    if (bits_needed > 8 * flag_a_size)
        return "flag A too short";

    // Each line's flag bytes: those of the line above, changed by exclusive
    // or with a flag B byte wherever flag A has a bit 1.
    std::vector<uint8_t> line(p->flag_bytes_per_line, 0);
    p->flags.assign(size_t(p->height) * p->units_per_line, 0);
    size_t bit = 0, b_used = 0;
    for (int y = 0; y < p->height; ++y) {
        uint8_t *unit_flags = p->flags.data() + size_t(y) * p->units_per_line;
        for (int c = 0; c < p->flag_bytes_per_line; ++c, ++bit) {
            const bool changed = (flag_a[bit / 8] >> (7 - bit % 8)) & 1;
            if (changed) {
                if (b_used == flag_b_size)
                    return "flag B too short";
                line[c] ^= flag_b[b_used++];
            }
            unit_flags[2 * c] = line[c] >> 4;
            unit_flags[2 * c + 1] = line[c] & 0x0F;
        }
    }
    p->flag_a_bits_used = bit;
    p->flag_b_bytes_used = b_used;
    return nullptr;
}

// Step 3.
const char *decode_pixels(const std::vector<uint8_t> &mag, reference_picture *p)
{
    const size_t h = p->header_at;
    const uint32_t pixel_offset = little32(mag, h + 24);
    const uint32_t pixel_size = little32(mag, h + 28);
    if (const char *why = area_in_file(mag.size(), h + pixel_offset, pixel_size))
        return why;
    const uint8_t *pixel_data = mag.data() + h + pixel_offset;

    const int ppu = p->pixels_per_unit;
    const int stride = p->pixels_per_line = p->units_per_line * ppu;
    p->indexes.assign(size_t(p->height) * stride, 0);
    p->flag_counts.fill(0);
    size_t used = 0;
    for (int y = 0; y < p->height; ++y) {
        uint8_t *row = p->indexes.data() + size_t(y) * stride;
        const uint8_t *unit_flags = p->flags.data() + size_t(y) * p->units_per_line;
        for (int k = 0; k < p->units_per_line; ++k) {
            const int flag = unit_flags[k];
            ++p->flag_counts[flag];
            uint8_t *unit = row + k * ppu;
            if (flag == 0) {
                if (pixel_size - used < 2)
                    return "pixel data too short";
                const uint8_t first = pixel_data[used], second = pixel_data[used + 1];
                used += 2;
                if (ppu == 2) {
                    unit[0] = first;
                    unit[1] = second;
                } else {
                    unit[0] = first >> 4;
                    unit[1] = first & 0x0F;
                    unit[2] = second >> 4;
                    unit[3] = second & 0x0F;
                }
                continue;
            }
            const int from_k = k + copy_positions[flag].dx;
            const int from_y = y + copy_positions[flag].dy;
            if (from_k < 0 || from_y < 0)
                return "a copy from outside the picture";
            const uint8_t *from = p->indexes.data() + size_t(from_y) * stride + from_k * ppu;
            for (int i = 0; i < ppu; ++i)
                unit[i] = from[i];
        }
    }
    p->pixel_bytes_used = used;
    return nullptr;
}

// Step 4.
const char *build_raw(reference_picture *p)
{
    p->raw.assign(4 + 3 * size_t(p->width) * size_t(p->height), 0);
    uint8_t *out = p->raw.data();
    *out++ = uint8_t(p->width >> 8);
    *out++ = uint8_t(p->width);
    *out++ = uint8_t(p->height >> 8);
    *out++ = uint8_t(p->height);
    const int skip = p->x_start - p->covered_left;
    for (int y = 0; y < p->height; ++y) {
        const uint8_t *row = p->indexes.data() + size_t(y) * p->pixels_per_line + skip;
        for (int x = 0; x < p->width; ++x) {
            const int index = row[x];
            if (index >= p->colours)
                return "a pixel beyond the palette";
            const std::array<uint8_t, 3> &colour = p->palette[index];
            *out++ = colour[0];
            *out++ = colour[1];
            *out++ = colour[2];
        }
    }
    return nullptr;
}

}  // namespace

const char *reference_decode(const std::vector<uint8_t> &mag, reference_picture *picture)
{
    *picture = reference_picture{};
    const char *why = read_header(mag, picture);
    if (why == nullptr)
        why = read_flags(mag, picture);
    if (why == nullptr)
        why = decode_pixels(mag, picture);
    if (why == nullptr)
        why = build_raw(picture);
    return why;
}
