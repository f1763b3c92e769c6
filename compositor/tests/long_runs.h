// SPDX-License-Identifier: MIT
// long_runs.h - a long run of quoralen, for the tests that stop one on the
// way: its inputs (pictures of eight colours in bands, mask data whose every
// frame has a pattern of its own) and the check of the pictures it left.
#ifndef LONG_RUNS_H
#define LONG_RUNS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "frame_model.h"
#include "picture_fixtures.h"
#include "test_support.h"

inline const rgb BAND_COLOURS[] = {
    {0x00, 0x00, 0x00}, {0xF0, 0x00, 0x00}, {0x00, 0xF0, 0x00}, {0x00, 0x00, 0xF0},
    {0xF0, 0xF0, 0x00}, {0x00, 0xF0, 0xF0}, {0xF0, 0x00, 0xF0}, {0x70, 0x70, 0x70},
};

// A raw image file of width x height in diagonal bands of the eight
// colours, shifted by `seed`.
inline std::string banded_picture_raw(int width, int height, int seed)
{
    return make_raw_indexed(width, height, BAND_COLOURS, [seed](int x, int y) {
        return (x / 16 + y / 8 + seed) % 8;
    });
}

// Mask data of `frames` frames, each with a pattern of its own.
inline std::string patterned_mask_data(int frames)
{
    std::string bytes;
    for (int k = 0; k < frames; ++k)
        for (int i = 0; i < 32000; ++i)
            bytes.push_back(static_cast<char>((i * 31 + k * 57) ^ (i >> 5)));
    return bytes;
}

// The output pictures that a run over the MAG pictures `back` and `layer`
// and the mask data `mask` left in `dir` beside the names `kept`: each must
// be the whole picture of its frame, and the names that are neither go to
// `*others`.  How many pictures there are.
inline int whole_pictures_left(const std::string &dir, const std::vector<std::string> &kept,
                               const std::string &mask, const std::string &back,
                               const std::string &layer, std::vector<std::string> *others)
{
    const std::string back_pixels = decode_mag(back).substr(4);
    const std::string layer_pixels = decode_mag(layer).substr(4);
    int pictures = 0;
    for (const std::string &name : list_dir(dir)) {
        if (std::find(kept.begin(), kept.end(), name) != kept.end())
            continue;
        unsigned index = 0;
        if (std::sscanf(name.c_str(), "image%x.mag", &index) != 1 ||
            name != image_name(static_cast<int>(index))) {
            others->push_back(name);
            continue;
        }
        const std::string frame = composite(mask.substr(size_t{index} * 32000, 32000),
                                            back_pixels, layer_pixels);
        EXPECT_TRUE(read_file(dir + "/" + name) == encode_mag(frame)) << name;
        ++pictures;
    }
    return pictures;
}

#endif
