// SPDX-License-Identifier: MIT
// maki01_writer.h - MAKI01A and MAKI01B files for the tests, written plainly
// from a grid of palette indexes, with the choices that other writers make
// as options: flag A as long as the blocks need or 1000 bytes, every block
// flagged or only those with bytes, zero bytes stored or not, the pixel data
// split in two.  Also the two worked 64 x 4 example files, byte for byte.
#ifndef MAKI01_WRITER_H
#define MAKI01_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

struct maki01_picture {
    bool b = false;                   // MAKI01B (rows against the 4th above)
    int width = 0, height = 0;        // the picture's size
    int x_start = 0, y_start = 0;
    std::vector<uint8_t> indexes;     // width x height indexes, 0 to 15
    uint8_t palette[16][3] = {};      // red, green, blue
    uint16_t extension = 0;           // the extension flags
    std::string texts = "PC98TEST                \x1A";   // 24 bytes and more
                                                          // (cut to 24)
};

struct maki01_choices {
    bool usual_flag_a = false;        // 1000 bytes of flag A
    bool flag_every_block = false;    // flag A bit 1 for blocks of zeros too
    bool store_zero_bytes = false;    // nibble bit 1 for bytes of 0 too
    int pixel_a_rows = -1;            // rows whose bytes make pixel data A
                                      // (-1: the top half of the padded rows)
};

// The whole file of `picture`.
std::string maki01_file(const maki01_picture &picture, const maki01_choices &choices = {});

// The worked 64 x 4 example picture (both variants store it), and its file.
maki01_picture maki01_example_picture(bool b);
std::string maki01_example_file(bool b);

#endif
