// SPDX-License-Identifier: MIT
// maki01_decoder.h - the decoder's steps for a MAKI01A or MAKI01B picture,
// which mag_decode_begin and mag_decode_units take for those variants.
#ifndef MAKI01_DECODER_H
#define MAKI01_DECODER_H

#include <cstdint>

#include "mag_codec.h"

// Holds flag A and flag B (as far as the picture uses them and the file
// holds them) and sets the sizes of the rows; the decoder's size is set and
// checked.  RES_NO_MEMORY when a buffer cannot be had.
result_code maki01_hold_flags(mag_decoder *decoder);

// Decodes the next row into the ring: its pixels two a byte, the left one in
// the high nibble, from the row's first byte on.
const uint8_t *maki01_decode_row(mag_decoder *decoder);

#endif
