// SPDX-License-Identifier: MIT
// susie_fixtures.cpp - writes the pictures the plug-in's host check reads
// into a folder: pictures of 8, 16 and 256 colours with texts, a 200-line
// one, both MAKI01 variants, MSX pictures of YJK and SCREEN 6 bytes, a
// picture cut inside its pixels, one cut inside its header and a file that
// is no picture.
//
// usage: susie_fixtures FOLDER
#include "maki01_writer.h"
#include "msx_pictures.h"

#include <magimage/magimage.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool put(const std::string &folder, const char *name, const std::string &bytes) {
    std::string path = folder + "/" + name;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// A picture of `colours` with a pattern of every index, a user name in
// Shift-JIS and a comment.
std::string indexed_picture(uint32_t width, uint32_t height, uint32_t colours, bool lines_200) {
    mag_info info{};
    info.width = width;
    info.height = height;
    info.colours = colours;
    info.lines_200 = lines_200;
    for (uint32_t i = 0; i < colours; i++) {
        info.palette[i][0] = static_cast<uint8_t>(i * 37);
        info.palette[i][1] = static_cast<uint8_t>(255 - i * 11);
        info.palette[i][2] = static_cast<uint8_t>(i * 5 + 3);
    }
    std::memcpy(info.machine_name, "PC98", 4);
    info.machine_name_length = 4;
    const char user[] = "\x83\x65\x83\x58\x83\x67";  // Shift-JIS katakana
    std::memcpy(info.user_name, user, sizeof user - 1);
    info.user_name_length = sizeof user - 1;
    static const char comment[] = "a picture for the plug-in";
    info.comment = reinterpret_cast<const uint8_t *>(comment);
    info.comment_length = sizeof comment - 1;
    std::vector<uint8_t> indexes(size_t{width} * height);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            indexes[size_t{y} * width + x] = static_cast<uint8_t>((x / 3 + y * 7 + x * y) % colours);
    void *out = nullptr;
    size_t size = 0;
    if (mag_encode_memory(&info, indexes.data(), width, &out, &size) != MAG_OK)
        return {};
    std::string bytes(static_cast<const char *>(out), size);
    mag_free(out);
    return bytes;
}

const msx_colour msx_palette[16] = {
    {0, 0, 0},       {255, 255, 255}, {36, 219, 36},  {109, 255, 109},
    {36, 36, 255},   {73, 109, 255},  {182, 36, 36},  {73, 219, 255},
    {255, 36, 36},   {255, 109, 109}, {219, 219, 36}, {219, 219, 146},
    {36, 146, 36},   {219, 73, 182},  {182, 182, 182}, {255, 255, 255},
};

// YJK bytes of 20 x 6 pixels, each group of four of its own J and K.
std::string yjk_picture() {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 6; y++) {
        std::vector<msx_pixel> row;
        for (int x = 0; x < 20; x++) {
            msx_pixel pixel;
            pixel.colour = yjk_colour(3 + (x * 3 + y) % 27, (x / 4) * 9 - 20 + y, 17 - (x / 4) * 7);
            row.push_back(pixel);
        }
        std::vector<uint8_t> coded = yjk_bytes(row, false);
        bytes.insert(bytes.end(), coded.begin(), coded.end());
    }
    return msx_mag(bytes, 20, 0x40, 16, msx_palette);
}

// SCREEN 6 bytes of 32 x 5 pixels.
std::string screen6_picture() {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < 5; y++) {
        std::vector<uint8_t> indexes;
        for (int x = 0; x < 32; x++)
            indexes.push_back(static_cast<uint8_t>((x * 5 + y) % 4));
        std::vector<uint8_t> coded = screen6_bytes(indexes);
        bytes.insert(bytes.end(), coded.begin(), coded.end());
    }
    return msx_mag(bytes, 8, 0x64, 256, msx_palette);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: susie_fixtures FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    std::string large = indexed_picture(203, 97, 256, false);
    bool ok = !large.empty() && put(folder, "colours-256.mag", large) &&
              put(folder, "colours-16.mag", indexed_picture(77, 41, 16, false)) &&
              put(folder, "colours-8.mag", indexed_picture(40, 33, 8, false)) &&
              put(folder, "lines-200.mag", indexed_picture(64, 50, 16, true)) &&
              put(folder, "maki01a.mag", maki01_example_file(false)) &&
              put(folder, "maki01b.mag", maki01_example_file(true)) &&
              put(folder, "msx-yjk.mag", yjk_picture()) &&
              put(folder, "msx-screen6.mag", screen6_picture()) &&
              put(folder, "cut-pixels.mag", large.substr(0, large.size() * 2 / 3)) &&
              put(folder, "cut-header.mag", large.substr(0, 40)) &&
              put(folder, "not-a-picture.mag", "not a picture\r\n");
    if (!ok) {
        std::fprintf(stderr, "susie_fixtures: cannot write the pictures into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
