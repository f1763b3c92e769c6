// SPDX-License-Identifier: MIT
// reference_maki01.cpp - the plain MAKI01 decoder of the tests.
#include "reference_maki01.h"

#include <cstring>

namespace {

// High byte first: 01 02 gives 258. The caller must make sure that at + 1 lies inside the file.
unsigned big16(const std::vector<uint8_t> &f, size_t at)
{
    return unsigned(f[at]) << 8 | f[at + 1];
}

}  // namespace

// Works in whole-picture passes, since the pixel bytes run row by row across blocks and can be
// placed only once all flags are known. After a refusal, *p keeps the fields set before the
// failing check.
const char *reference_decode_maki01(const std::vector<uint8_t> &f, reference_maki01 *p)
{
    // 48 bytes of header and 48 of palette; past this check the fixed offsets below can be read
    // without further tests.
    if (f.size() < 96)
        return "file shorter than its header and palette";
    if (std::memcmp(f.data(), "MAKI01A ", 8) == 0)
        p->b = false;
    else if (std::memcmp(f.data(), "MAKI01B ", 8) == 0)
        p->b = true;
    else
        return "no MAKI01 magic";
    const size_t flag_b_size = big16(f, 32);
    // Pixel A and pixel B lie back to back, so they are read as one run.
    const size_t pixel_size = size_t(big16(f, 34)) + big16(f, 36);
    p->extension = big16(f, 38);
    p->x_start = int(big16(f, 40));
    p->y_start = int(big16(f, 42));
    const int x_end = int(big16(f, 44)), y_end = int(big16(f, 46));
    // The ends are exclusive, so an end equal to its start means an empty picture.
    if (x_end <= p->x_start || y_end <= p->y_start)
        return "no picture";
    p->width = x_end - p->x_start;
    p->height = y_end - p->y_start;
    p->palette.resize(16);
    for (int i = 0; i < 16; ++i)
        p->palette[i] = {f[48 + 3 * i + 1], f[48 + 3 * i], f[48 + 3 * i + 2]};

    // The padded picture: whole blocks of 8 pixels by 4 rows.
    const int bytes_per_row = (p->width + 7) / 8 * 4;
    // A 9 x 5 picture becomes 8 bytes by 8 rows, which is 4 blocks and one byte of flag A.
    const int rows = (p->height + 3) / 4 * 4;
    const size_t blocks = size_t(bytes_per_row / 4) * (rows / 4);
    const size_t needed = (blocks + 7) / 8;
    p->flag_a_bytes = needed;
    // The header holds no size for flag A, so the file length decides: anything longer than the
    // tight layout is taken to have 1000 bytes. The worked example of variant B would end at 96 +
    // 1 + 6 + 6 = 108 but has 1108 bytes.
    if (needed < 1000 && f.size() > 96 + needed + flag_b_size + pixel_size)
        p->flag_a_bytes = 1000;
    if (f.size() < 96 + p->flag_a_bytes + flag_b_size + pixel_size)
        return "an area reaches past the end of the file";
    const uint8_t *flag_a = f.data() + 96;
    const uint8_t *flag_b = flag_a + p->flag_a_bytes;
    const uint8_t *pixels = flag_b + flag_b_size;

    // 1. The virtual screen.
    std::vector<std::vector<bool>> vs(static_cast<size_t>(rows),
                                      std::vector<bool>(static_cast<size_t>(bytes_per_row)));
    size_t b_at = 0;
    for (size_t block = 0; block < blocks; ++block) {
        if (((flag_a[block / 8] >> (7 - block % 8)) & 1) == 0)
            continue;
        if (b_at + 2 > flag_b_size)
            return "flag B too short";
        const uint8_t b0 = flag_b[b_at], b1 = flag_b[b_at + 1];
        b_at += 2;
        // One nibble for each row of the block, its highest bit for the leftmost byte.
        const unsigned nibble[4] = {unsigned(b0 >> 4), unsigned(b0 & 15), unsigned(b1 >> 4),
                                    unsigned(b1 & 15)};
        // With two blocks across, block 3 starts at row 4 and byte 4.
        const size_t top = block / size_t(bytes_per_row / 4) * 4;
        const size_t left = block % size_t(bytes_per_row / 4) * 4;
        for (int r = 0; r < 4; ++r)
            for (int i = 0; i < 4; ++i)
                vs[top + r][left + i] = (nibble[r] >> (3 - i)) & 1;
    }
    // 2. The bytes.
    std::vector<std::vector<uint8_t>> bytes(static_cast<size_t>(rows),
                                           std::vector<uint8_t>(static_cast<size_t>(bytes_per_row)));
    size_t taken = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < bytes_per_row; ++x)
            if (vs[y][x]) {
                if (taken == pixel_size)
                    return "pixel data too short";
                bytes[y][x] = pixels[taken++];
            }
    // 3. The rows against the rows above.
    const int d = p->b ? 4 : 2;
    // Downwards and in place: row y - d must already be restored when row y uses it. The first d
    // rows are stored as they are.
    for (int y = d; y < rows; ++y)
        for (int x = 0; x < bytes_per_row; ++x)
            bytes[y][x] ^= bytes[y - d][x];
    // 4. The indexes.
    p->indexes.resize(size_t(p->width) * p->height);
    // Only the real width and height are copied, which drops the padding. An even x takes the high
    // nibble.
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            const uint8_t byte = bytes[y][x / 2];
            p->indexes[size_t(y) * p->width + x] = (x % 2) ? byte & 15 : byte >> 4;
        }
    return nullptr;
}
