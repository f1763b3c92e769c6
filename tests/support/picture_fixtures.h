// SPDX-License-Identifier: MIT
// picture_fixtures.h - small pictures for the tests, made with the library.
#ifndef PICTURE_FIXTURES_H
#define PICTURE_FIXTURES_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

struct rgb {
    uint8_t r, g, b;
};

// The bytes of a raw image file of width x height whose pixel (x, y) is
// colour(x, y).
std::string make_raw(int width, int height,
                     const std::function<rgb(int x, int y)> &colour);

// The bytes of a raw image file whose pixel (x, y) is palette[index(x, y)].
std::string make_raw_indexed(int width, int height, const rgb *palette,
                             const std::function<int(int x, int y)> &index);

// A file of 114 bytes that claims a 16-colour picture of width x height
// (1 to 32767 each): the texts, the header, a palette of zeros and three
// flag A bytes of 0, and nothing more.
std::string mag_claiming(int width, int height);

// A fresh anonymous stream holding `bytes`, rewound.
FILE *stream_with(const std::string &bytes);

// Everything in `stream`, from its start (flushed first).
std::string all_of(FILE *stream);

// raw_to_mag over in-memory bytes: the MAG file written, and the result code
// through `result` when given.  The encoder's work files go to the current
// directory, as they always do.
std::string encode_mag(const std::string &raw, int16_t *result = nullptr);

// mag_to_raw over in-memory bytes.
std::string decode_mag(const std::string &mag, int16_t *result = nullptr);

#endif
