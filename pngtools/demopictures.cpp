// SPDX-License-Identifier: MIT
// demopictures: draws the two 640 x 400 pictures of the demo as indexed PNG
// pictures: a 16-colour landscape by day (the background) and a glowing sky
// over a tiled floor in 50 colours (the layer).  Together they have few
// enough colours for every frame of a transition between them to be a MAG
// picture.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "picture_codecs.h"
#include "png_files.h"
#include "tool_files.h"

namespace {

const char PROGRAM[] = "demopictures";

const char SUMMARY[] =
    "Usage: demopictures [OPTION]... BACKGROUND.png LAYER.png\n"
    "Draws the two 640 x 400 pictures of the demo: a landscape by day in 16\n"
    "colours (BACKGROUND) and a glowing sky over a tiled floor in 50 colours\n"
    "(LAYER).\n";

const int WIDTH = 640;
const int HEIGHT = 400;

// The 4 x 4 Bayer matrix, for the dithered shading of both pictures.
int bayer4(int x, int y)
{
    static const int matrix[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return matrix[y & 3][x & 3];
}

// Level `t` (in sixteenths) of a dithered shading between two levels:
// 0 or 1 more than t / 16, by the Bayer threshold of (x, y).
int dithered(int t, int x, int y)
{
    return t / 16 + (bayer4(x, y) < t % 16 ? 1 : 0);
}

bool inside_ellipse(int x, int y, int cx, int cy, int rx, int ry)
{
    double dx = static_cast<double>(x - cx) / rx;
    double dy = static_cast<double>(y - cy) / ry;
    return dx * dx + dy * dy < 1.0;
}

// The background's palette: sky, sun, clouds, mountains, meadow, path.
const uint8_t DAY_PALETTE[16 * 3] = {
    0x10, 0x20, 0x60,   0x20, 0x40, 0xA0,   0x30, 0x70, 0xD0,   0x60, 0xA0, 0xF0,
    0xA0, 0xD0, 0xF0,   0xF0, 0xF0, 0x50,   0xF0, 0xA0, 0x20,   0xE0, 0xE0, 0xF0,
    0x70, 0x60, 0x90,   0x50, 0x40, 0x70,   0xF0, 0xF0, 0xF0,   0x40, 0xB0, 0x40,
    0x20, 0x70, 0x20,   0xA0, 0x70, 0x40,   0x10, 0x40, 0x10,   0x00, 0x00, 0x00,
};
enum { SKY = 0, SUN = 5, SUN_RING = 6, CLOUD = 7, FAR_HILL = 8, NEAR_HILL = 9,
       SNOW = 10, MEADOW = 11, MEADOW_DARK = 12, PATH = 13 };

int day_pixel(int x, int y)
{
    if (y >= 300) {
        if (std::abs(x - 320) < 8 + (y - 300) * 6 / 5)
            return PATH;
        return dithered((y - 300) * 16 / 100, x, y) ? MEADOW_DARK : MEADOW;
    }
    int near_top = 245 + std::abs((x + 90) % 180 - 90) / 2;
    if (y >= near_top)
        return NEAR_HILL;
    int far_top = 150 + std::abs(x % 240 - 120) * 3 / 4;
    if (y >= far_top)
        return y < far_top + 14 && far_top < 185 ? SNOW : FAR_HILL;
    if (inside_ellipse(x, y, 470, 110, 40, 40))
        return SUN;
    if (inside_ellipse(x, y, 470, 110, 50, 50))
        return SUN_RING;
    if (inside_ellipse(x, y, 150, 80, 80, 18) ||
        inside_ellipse(x, y, 240, 115, 55, 12))
        return CLOUD;
    return SKY + std::min(4, dithered(y * 16 * 5 / 300, x, y));
}

// The layer's palette: 48 steps from deep violet through magenta and orange
// to pale yellow, then the two tiles of the floor.
const int GLOW_STEPS = 48;
const int TILE_DARK = 48, TILE_LIGHT = 49;

void night_palette(uint8_t *palette)
{
    static const int stops[4][3] = {
        {0x20, 0x00, 0x30}, {0xC0, 0x20, 0x80}, {0xF0, 0x80, 0x20},
        {0xF0, 0xE8, 0x80}};
    for (int i = 0; i < GLOW_STEPS; ++i) {
        int part = i * 3 / GLOW_STEPS, step = i * 3 % GLOW_STEPS;
        for (int c = 0; c < 3; ++c)
            palette[3 * i + c] = static_cast<uint8_t>(
                stops[part][c] +
                (stops[part + 1][c] - stops[part][c]) * step / GLOW_STEPS);
    }
    const uint8_t tiles[6] = {0x10, 0x30, 0x50, 0x40, 0xC0, 0xC0};
    for (int i = 0; i < 6; ++i)
        palette[3 * TILE_DARK + i] = tiles[i];
}

int night_pixel(int x, int y)
{
    if (y >= 260) {
        // A floor of tiles in perspective, towards a horizon at line 250.
        int depth = 8000 / (y - 250);
        int across = (x - 320) * depth / 400 + 4000;
        return (across / 40 + depth / 40) % 2 == 0 ? TILE_DARK : TILE_LIGHT;
    }
    double distance = std::hypot(x - 320.0, (y - 250.0) * 1.4);
    int ring = static_cast<int>(distance / 5) % (2 * GLOW_STEPS);
    return ring < GLOW_STEPS ? GLOW_STEPS - 1 - ring : ring - GLOW_STEPS;
}

bool draw(const char *name, bool force, const uint8_t *palette, int entries,
          int (*pixel)(int x, int y))
{
    std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[WIDTH * HEIGHT]);
    if (rows == nullptr) {
        tool_error(PROGRAM, "not enough memory");
        return false;
    }
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            rows[y * WIDTH + x] = static_cast<uint8_t>(pixel(x, y));
    return write_png_file(PROGRAM, name, force,
                          palette_layout(WIDTH, HEIGHT, 8, palette, entries),
                          rows.get(), WIDTH);
}

} // namespace

int main(int argc, char **argv)
{
    picture_codecs codecs(PROGRAM);
    if (!codecs.ready)
        return EXIT_FAILED;
    tool_command command;
    command.program = PROGRAM;
    command.summary = SUMMARY;
    command.one_output_name = false;
    parse_outcome outcome = parse_command(argc, argv, &command);
    if (outcome != PARSE_RUN)
        return outcome == PARSE_DONE ? EXIT_OK : EXIT_USAGE;
    if (command.inputs.size() != 2 || command.output != nullptr) {
        tool_error(PROGRAM, "give the names of the two pictures (--help)");
        return EXIT_USAGE;
    }
    uint8_t night[50 * 3];
    night_palette(night);
    bool ok = draw(command.inputs[0], command.force, DAY_PALETTE, 16,
                   day_pixel) &&
              draw(command.inputs[1], command.force, night, 50, night_pixel);
    return ok ? EXIT_OK : EXIT_FAILED;
}
