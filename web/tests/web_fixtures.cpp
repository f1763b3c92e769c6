// SPDX-License-Identifier: MIT
// Writes the pictures the page's tests open beside the demo pictures into the
// folder given: a MAKI01A and a MAKI01B picture, an MSX picture of YJK
// pixels and one of SCREEN 6 pixels.
#include <cstdio>
#include <string>
#include <vector>

#include "maki01_writer.h"
#include "msx_pictures.h"

static bool write_file(const std::string &name, const std::string &bytes)
{
    FILE *file = std::fopen(name.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// A YJK picture of 64 x 8 pixels, a grey ramp over colour groups.
static std::string yjk_picture()
{
    std::vector<msx_pixel> row(64);
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 64; ++x)
            row[x].colour = yjk_colour((x / 4 + y) % 32, (x * 3) % 64 - 32, (y * 9) % 64 - 32);
        const std::vector<uint8_t> coded = yjk_bytes(row, false);
        bytes.insert(bytes.end(), coded.begin(), coded.end());
    }
    static const msx_colour palette[16] = {};
    return msx_mag(bytes, 64, 0x44, 256, palette);
}

// A SCREEN 6 picture of 32 x 4 pixels.
static std::string screen6_picture()
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 4; ++y) {
        std::vector<uint8_t> indexes;
        for (int x = 0; x < 32; ++x)
            indexes.push_back(uint8_t((x + y) % 4));
        const std::vector<uint8_t> coded = screen6_bytes(indexes);
        bytes.insert(bytes.end(), coded.begin(), coded.end());
    }
    static const msx_colour palette[16] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    return msx_mag(bytes, 8, 0x64, 16, palette);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: web_fixtures FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool written = write_file(folder + "/maki01a.mag", maki01_example_file(false)) &&
                         write_file(folder + "/maki01b.mag", maki01_example_file(true)) &&
                         write_file(folder + "/msx-yjk.mag", yjk_picture()) &&
                         write_file(folder + "/msx-screen6.mag", screen6_picture());
    if (!written)
        std::perror(folder.c_str());
    return written ? 0 : 1;
}
