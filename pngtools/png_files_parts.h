// SPDX-License-Identifier: MIT
// png_files_parts.h - what both PNG codecs behind png_files.h share: the
// checks of a file's start, the narrowing of 16-bit samples and the sizes of
// packed rows.  Internal to png_files.
#ifndef PNG_FILES_PARTS_H
#define PNG_FILES_PARTS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "png_files.h"

// The bytes of a PNG file up to its header's width and height: the
// signature, the first chunk's length and type, and two numbers.
enum : size_t { PNG_SIGNATURE_BYTES = 8, PNG_START_BYTES = 24 };

extern const uint8_t PNG_SIGNATURE[PNG_SIGNATURE_BYTES];

// The message of 16-bit samples whose two bytes differ.
extern const char PNG_NOT_EIGHT_BITS[];

// Reads the first PNG_START_BYTES of `in` into `start` and checks them: the
// signature, and the size that the header chunk claims against PNG_MAX_SIDE
// and `check` (a start that is no header chunk is left to the codec to
// refuse).  False with the message in `error`.
bool read_png_start(FILE *in, const png_size_check &check, uint8_t *start, std::string *error);

// The big-endian number of four bytes.
uint32_t big_endian_32(const uint8_t *bytes);

// 16-bit samples (high byte first) to 8 bits, in place, where each is an
// 8-bit value v stored as v * 257 (both bytes equal); false otherwise.
bool narrow_samples(uint8_t *pixels, size_t samples);

// Bytes of one packed row of the layout.
size_t layout_row_bytes(const png_layout &layout);

#endif
