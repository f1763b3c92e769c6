// SPDX-License-Identifier: MIT
// decode_units.h - the decoder's lines as rows of units, for a caller that
// turns units into pixels itself (the raw image file reader does).
#ifndef DECODE_UNITS_H
#define DECODE_UNITS_H

#include <cstdint>

#include "mag_codec.h"

// Decodes the next line as mag_decode_line does and gives its row of units
// in the decoder's ring instead of indexes: the picture's pixels from pixel
// decoder->lead of the row on.  Values of 8 to 15 at 8 colours are not
// counted as damage.
const uint8_t *mag_decode_units(mag_decoder *decoder);

#endif
