// SPDX-License-Identifier: MIT
// fuzz_bodies.h - the one-input functions of the fuzz targets.
//
// The fuzzers and the replay test of the kept findings both call these, so a
// replayed input runs through exactly the code that found it.  Each function
// returns null when the library kept every promise for the input, else a
// short text naming the promise it broke (the fuzzer then aborts, the replay
// test fails).  Crashes, leaks and undefined behaviour are found by the
// sanitizers around them.
//
// The encoder puts its work files mag*.$$$ in the current directory: call
// these from a scratch directory.
#ifndef FUZZ_BODIES_H
#define FUZZ_BODIES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Each body also runs the library with the codec's plain loops in use
// (codec_levels.h) where the machine has faster ones, and the two must give
// the same results, out-parameters and bytes.

// Any bytes as a MAG file through mag_to_raw.
const char *fuzz_mag_to_raw(const uint8_t *data, size_t size);
// Any bytes as a raw image file through raw_to_mag; what it encodes must
// decode back to the same pixels.
const char *fuzz_raw_to_mag(const uint8_t *data, size_t size);
// A MAG file decoded, encoded again and decoded again: what decodes also
// encodes (within the encoder's size limits) and comes back unchanged.
const char *fuzz_reencode(const uint8_t *data, size_t size);

// Any bytes as a MAG file through the codec's decoder in memory; whatever
// decodes, of any size, is encoded again by the codec, must decode back to
// the same indexes without damage, and cut inside its pixel data must
// report missing pixel data.  Uses no files.
const char *fuzz_mag_decode(const uint8_t *data, size_t size);

// The same bytes through the C interface (magimage/magimage.h) from memory
// and through a read function under a limit of FUZZ_PIXEL_LIMIT pixels: the
// same statuses, facts, indexes and damage.
const char *fuzz_c_decode(const uint8_t *data, size_t size);
// What the C interface decodes, encoded by it again (off the grid at x
// start 0, 8-colour pictures with higher values at 16 colours) and decoded
// back: the same indexes and facts, no damage.
const char *fuzz_c_reencode(const uint8_t *data, size_t size);

// Pictures declared larger than this many pixels are not decoded by the
// bodies: a header of a few bytes may ask for a picture of a thousand million
// pixels, which the reader rightly writes out in full, and a fuzzer must not
// spend seconds on one input.  The limit still takes in pictures that pass
// the raw-file writer's 65,535-byte flag table (from about 300,000 pixels at
// 16 colours).
enum : long { FUZZ_PIXEL_LIMIT = 1L << 19 };

// Width times height as the MAG header in `data` declares them, or 0 when
// the bytes hold no such header (the reader then stops early anyway).
long mag_declared_pixels(const uint8_t *data, size_t size);

// A fresh anonymous read/write stream holding `bytes`, rewound; null when
// none can be made.
FILE *stream_holding(const void *bytes, size_t size);
// Everything on `stream` from its start; the stream is left at its end.
std::string stream_contents(FILE *stream);

#endif
