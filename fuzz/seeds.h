// SPDX-License-Identifier: MIT
// seeds.h - the seed pictures of the fuzz targets: small valid pictures of
// every colour mode, made with the library's writer and by hand.
#ifndef SEEDS_H
#define SEEDS_H

#include <string>
#include <vector>

struct seed_picture {
    std::string name;   // a file name without directory, e.g. "w16-24x20.mag"
    std::string bytes;  // the file
    std::string raw;    // the raw image file it stands for (a MAG seed decodes to it)
};

// Raw image files for the raw_to_mag target: odd and even widths, 1 to 256
// colours, a picture of 257 colours, trailing bytes, a header alone.
std::vector<seed_picture> raw_seeds();

// MAG files for the mag_to_raw and re-encode targets: 16, 8 and 256 colours,
// the 200-line flag, odd widths, x start off the unit grid, a long comment,
// pictures beyond the raw-file writer's 64 KB blocks.
// The writer's work files go to the current directory.
std::vector<seed_picture> mag_seeds();

// MAKI01A and MAKI01B files for the decode targets: both worked 64 x 4
// examples and pictures of both variants, padded sizes among them, with
// flag A as long as the blocks need and of 1000 bytes.  `raw` is their
// picture's raw image file (the raw-file entry points refuse them).
std::vector<seed_picture> maki01_seeds();

#endif
