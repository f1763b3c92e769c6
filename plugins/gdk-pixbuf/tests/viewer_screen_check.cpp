// SPDX-License-Identifier: MIT
// viewer_screen_check - the picture of flat colour blocks that a viewer is
// to show, and the check of a screenshot of the viewer's screen.
//
// The picture is 640 x 400 pixels at 16 colours: a grid of 4 x 2 blocks, each
// of its own colour, none a grey (the viewer's own window is greys).  In the
// screenshot (an X window dump of the whole screen, xwd -root, true colour)
// every block colour must cover one area, and those areas together must make
// up the picture: each colour's pixels take up most of its cell of the
// rectangle that holds all of them, centred in that cell, at whatever scale
// the viewer shows the picture, and the rectangle is not a small thumbnail.
//
// usage: viewer_screen_check --write-blocks FILE.mag
//        viewer_screen_check SCREEN.xwd
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "magimage/magimage.h"

namespace {

constexpr int block_columns = 4;
constexpr int block_rows = 2;
constexpr int block_width = 160;
constexpr int block_height = 200;
constexpr int block_count = block_columns * block_rows;

struct colour {
    uint8_t r, g, b;
};

// The blocks' colours, row by row.
constexpr colour block_colours[block_count] = {
    {224, 32, 32},  {32, 176, 48}, {32, 64, 224},  {240, 208, 0},
    {208, 32, 208}, {0, 192, 208}, {240, 128, 0},  {128, 64, 16},
};

// A screen pixel counts as a block's colour this near to it in each channel.
constexpr int colour_tolerance = 4;
// The share of its cell that each colour must cover, in percent.
constexpr int least_cover_percent = 80;
// The smallest side of the shown picture in pixels: not a thumbnail.
constexpr int least_shown_side = 100;

int write_blocks(const char *name)
{
    mag_info info{};
    info.width = block_columns * block_width;
    info.height = block_rows * block_height;
    info.colours = 16;
    info.variant = MAG_VARIANT_MAKI02;
    for (int i = 0; i < block_count; ++i) {
        info.palette[i][0] = block_colours[i].r;
        info.palette[i][1] = block_colours[i].g;
        info.palette[i][2] = block_colours[i].b;
    }
    std::vector<uint8_t> indexes(size_t(info.width) * info.height);
    for (uint32_t y = 0; y < info.height; ++y)
        for (uint32_t x = 0; x < info.width; ++x)
            indexes[y * info.width + x] =
                uint8_t((y / block_height) * block_columns + x / block_width);
    void *file = nullptr;
    size_t size = 0;
    const mag_status status = mag_encode_memory(&info, indexes.data(), info.width, &file, &size);
    if (status != MAG_OK) {
        std::fprintf(stderr, "viewer_screen_check: %s\n", mag_strerror(status));
        return 1;
    }
    FILE *out = std::fopen(name, "wb");
    const bool written = out != nullptr && std::fwrite(file, 1, size, out) == size;
    mag_free(file);
    if (out == nullptr || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "viewer_screen_check: cannot write %s\n", name);
        return 1;
    }
    return 0;
}

// A true-colour screen image: width x height pixels of red, green, blue.
struct screen_image {
    uint32_t width = 0, height = 0;
    std::vector<colour> pixels;
};

bool read_file(const char *name, std::vector<uint8_t> &bytes)
{
    FILE *in = std::fopen(name, "rb");
    if (in == nullptr)
        return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    const bool read = std::ferror(in) == 0;
    std::fclose(in);
    return read;
}

uint32_t big_endian_32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The channel that `mask` selects from `value`, widened to 8 bits.
uint8_t channel(uint32_t value, uint32_t mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const uint32_t field_mask = mask >> shift;
    int bits = 0;
    while ((field_mask >> bits) & 1)
        ++bits;
    const uint32_t field = (value & mask) >> shift;
    return bits >= 8 ? uint8_t(field >> (bits - 8)) : uint8_t(field * 255 / field_mask);
}

// An X window dump (version 7, ZPixmap, true colour at 24 or 32 bits a
// pixel); false with a message for anything else.
bool read_xwd(const std::vector<uint8_t> &bytes, screen_image &image)
{
    constexpr size_t header_fields = 25;
    if (bytes.size() < header_fields * 4) {
        std::fprintf(stderr, "viewer_screen_check: the dump is too short\n");
        return false;
    }
    uint32_t field[header_fields];
    for (size_t i = 0; i < header_fields; ++i)
        field[i] = big_endian_32(&bytes[i * 4]);
    const uint32_t header_size = field[0], version = field[1], format = field[2];
    const uint32_t width = field[4], height = field[5], byte_order = field[7];
    const uint32_t bits_per_pixel = field[11], bytes_per_line = field[12];
    const uint32_t red_mask = field[14], green_mask = field[15], blue_mask = field[16];
    const uint32_t colour_entries = field[19];
    if (version != 7 || format != 2 || (bits_per_pixel != 24 && bits_per_pixel != 32)) {
        std::fprintf(stderr,
                     "viewer_screen_check: not a true-colour dump (version %u, format %u, "
                     "%u bits a pixel)\n",
                     unsigned(version), unsigned(format), unsigned(bits_per_pixel));
        return false;
    }
    const uint64_t start = uint64_t(header_size) + uint64_t(colour_entries) * 12;
    const uint64_t pixel_bytes = bits_per_pixel / 8;
    if (width == 0 || height == 0 || bytes_per_line < width * pixel_bytes ||
        start + uint64_t(bytes_per_line) * height > bytes.size()) {
        std::fprintf(stderr, "viewer_screen_check: the dump's pixels are cut short\n");
        return false;
    }
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = &bytes[start + uint64_t(y) * bytes_per_line];
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *p = row + x * pixel_bytes;
            uint32_t value = 0;
            for (uint64_t i = 0; i < pixel_bytes; ++i) {
                const uint64_t at = byte_order == 0 ? pixel_bytes - 1 - i : i;  // 0: LSB first
                value = value << 8 | p[at];
            }
            image.pixels[size_t(y) * width + x] = {channel(value, red_mask),
                                                   channel(value, green_mask),
                                                   channel(value, blue_mask)};
        }
    }
    return true;
}

bool near(const colour &a, const colour &b)
{
    return std::abs(a.r - b.r) <= colour_tolerance && std::abs(a.g - b.g) <= colour_tolerance &&
           std::abs(a.b - b.b) <= colour_tolerance;
}

// Where one block colour lies on the screen.
struct colour_area {
    uint64_t count = 0;
    uint64_t sum_x = 0, sum_y = 0;
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;  // inclusive
};

int check_screen(const char *name)
{
    std::vector<uint8_t> bytes;
    if (!read_file(name, bytes)) {
        std::fprintf(stderr, "viewer_screen_check: cannot read %s\n", name);
        return 1;
    }
    screen_image image;
    if (!read_xwd(bytes, image))
        return 1;
    colour_area areas[block_count];
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            for (int i = 0; i < block_count; ++i) {
                if (!near(image.pixels[size_t(y) * image.width + x], block_colours[i]))
                    continue;
                colour_area &area = areas[i];
                ++area.count;
                area.sum_x += x;
                area.sum_y += y;
                area.left = x < area.left ? x : area.left;
                area.top = y < area.top ? y : area.top;
                area.right = x > area.right ? x : area.right;
                area.bottom = y > area.bottom ? y : area.bottom;
            }
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    for (int i = 0; i < block_count; ++i) {
        if (areas[i].count == 0) {
            std::fprintf(stderr, "viewer_screen_check: block %d's colour is not on the screen\n",
                         i);
            return 1;
        }
        left = areas[i].left < left ? areas[i].left : left;
        top = areas[i].top < top ? areas[i].top : top;
        right = areas[i].right > right ? areas[i].right : right;
        bottom = areas[i].bottom > bottom ? areas[i].bottom : bottom;
    }
    const uint64_t shown_width = uint64_t(right) - left + 1, shown_height = uint64_t(bottom) - top + 1;
    std::printf("the picture is shown at %llux%llu+%u+%u\n", (unsigned long long)shown_width,
                (unsigned long long)shown_height, unsigned(left), unsigned(top));
    if (shown_width < least_shown_side || shown_height < least_shown_side) {
        std::fprintf(stderr, "viewer_screen_check: the picture is shown too small\n");
        return 1;
    }
    const uint64_t cell_area = shown_width * shown_height / block_count;
    bool fine = true;
    for (int i = 0; i < block_count; ++i) {
        const colour_area &area = areas[i];
        const int column = i % block_columns, row = i / block_columns;
        // The cell's bounds, and the colour's centre, in the shown picture.
        const uint64_t cell_left = left + shown_width * column / block_columns;
        const uint64_t cell_right = left + shown_width * (column + 1) / block_columns;
        const uint64_t cell_top = top + shown_height * row / block_rows;
        const uint64_t cell_bottom = top + shown_height * (row + 1) / block_rows;
        const uint64_t centre_x = area.sum_x / area.count, centre_y = area.sum_y / area.count;
        const bool covered = area.count * 100 >= cell_area * least_cover_percent;
        const bool placed = centre_x > cell_left && centre_x < cell_right &&
                            centre_y > cell_top && centre_y < cell_bottom &&
                            area.left >= cell_left && area.right <= cell_right &&
                            area.top >= cell_top && area.bottom <= cell_bottom;
        if (!covered || !placed) {
            std::fprintf(stderr,
                         "viewer_screen_check: block %d (column %d, row %d): %llu pixels of "
                         "its colour (a cell is %llu), in %ux%u+%u+%u\n",
                         i, column, row, (unsigned long long)area.count,
                         (unsigned long long)cell_area, unsigned(area.right - area.left + 1),
                         unsigned(area.bottom - area.top + 1), unsigned(area.left),
                         unsigned(area.top));
            fine = false;
        }
    }
    return fine ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-blocks") == 0)
        return write_blocks(argv[2]);
    if (argc == 2 && argv[1][0] != '-')
        return check_screen(argv[1]);
    std::fprintf(stderr, "usage: viewer_screen_check --write-blocks FILE.mag\n"
                         "       viewer_screen_check SCREEN.xwd\n");
    return 2;
}
