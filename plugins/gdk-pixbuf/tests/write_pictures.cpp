// SPDX-License-Identifier: MIT
// write_pictures - the loader's test pictures that the tools cannot make:
// a MAKI01A and a MAKI01B file (the worked 64 x 4 example), and an MSX YJK
// picture (SCREEN 12, a colour a pixel), written into a folder.
//
// usage: write_pictures FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "maki01_writer.h"
#include "msx_pictures.h"

namespace {

bool write_file(const std::string &name, const std::string &bytes)
{
    FILE *out = std::fopen(name.c_str(), "wb");
    if (out == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// 16 x 4 pixels of YJK: groups of four of one J and K each, Y rising.
std::string yjk_picture()
{
    const msx_colour palette[16] = {};
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 4; ++y) {
        std::vector<msx_pixel> row;
        for (int x = 0; x < 16; ++x)
            row.push_back({yjk_colour((x * 2 + y * 5) % 32, (x / 4) * 13 - 20, y * 9 - 16)});
        const std::vector<uint8_t> coded = yjk_bytes(row, false);
        bytes.insert(bytes.end(), coded.begin(), coded.end());
    }
    return msx_mag(bytes, 16, 0x44, 256, palette);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_pictures FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!write_file(folder + "/maki01a.mki", maki01_example_file(false)) ||
        !write_file(folder + "/maki01b.mki", maki01_example_file(true)) ||
        !write_file(folder + "/yjk.max", yjk_picture())) {
        std::fprintf(stderr, "write_pictures: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
