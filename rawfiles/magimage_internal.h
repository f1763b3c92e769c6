// SPDX-License-Identifier: MIT
// magimage_internal.h - what only the image library itself (and its tests)
// uses: the byte helpers of both file formats, the reader's and the writer's
// small steps, the flag bit writer over one default state, and the
// temporary work files of the writer.
#ifndef MAGIMAGE_INTERNAL_H
#define MAGIMAGE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "magimage.h"

// ---------------------------------------------------------------------------
// Raw image file

void write_be16(uint16_t value, FILE *stream);
uint16_t read_be16(FILE *stream);

// The entry test of both readers: RES_READ_ERROR when the stream is absent,
// at its end or in its error state (also when peeking fails with a read
// error), RES_EMPTY_FILE when it holds no further byte, else RES_SUCCESS
// with nothing consumed.
result_code peek_input(FILE *stream);

// ---------------------------------------------------------------------------
// MAG reader

uint16_t read_le16(FILE *stream);
uint32_t read_le32(FILE *stream);

// Loads `entries` palette entries stored green, red, blue as red, green, blue.
// A null `palette` skips them.  After 8 entries, 8 more are passed over.
result_code read_mag_palette(FILE *stream, int entries, uint8_t *palette);

// `value` moved away from zero to the nearest multiple of |unit| (unit != 0).
int32_t round_to_multiple(int32_t value, int32_t unit);

// ---------------------------------------------------------------------------
// MAG writer

enum : int {
    MAG_START_BYTES = 66,    // this library's identification texts and header
};

// The writer's encoder over indexes that the front end's palette scan kept:
// `indexes` holds width x height of them, `pixel_bytes` the pixel bytes
// that the raw image file held (fewer than 3 x width x height when it was
// cut short: then RES_READ_ERROR, as from the file).  `colours` 16 or 256.
result_code encode_kept_indexes(const uint8_t *indexes, int64_t pixel_bytes, FILE *mag,
                                int16_t width, int16_t height, const uint8_t *palette,
                                int colours);

// The identification texts and the MAG header, written at the stream's
// current position (the same 66 bytes whatever the values).
result_code write_mag_header(FILE *mag, int16_t width, int16_t height,
                             int16_t palette_entries, int32_t flag_a_size,
                             int32_t flag_b_size, int32_t pixel_data_size);
// `palette_entries` entries of `palette` (red, green, blue) as green, red, blue.
result_code write_mag_palette(FILE *mag, int16_t palette_entries,
                              const uint8_t *palette);
void write_le16(uint16_t value, FILE *stream);
void write_le32(uint32_t value, FILE *stream);

// The flag bit writer, one state for the program: bits fill a pending byte
// from bit 7 down.  FLAG_BIT_0 / FLAG_BIT_1 add a bit (a full byte goes to
// the stream), FLAG_BIT_FLUSH writes a partly filled byte (the writer keeps
// it); a null stream empties the writer.
enum : int { FLAG_BIT_0 = 0, FLAG_BIT_1 = 1, FLAG_BIT_FLUSH = 2 };
void put_flag_bit(FILE *stream, int mode);

// Sets the flag nibble of unit k on line y in a flag table of F columns by
// `height` lines, stored column by column (flag byte (c, y) at c * height +
// y): the whole byte for the first unit of a flag byte (its low nibble
// cleared), ORed in for the second.
void set_flag_nibble(uint8_t *flag_table, int32_t height, int32_t k, int32_t y,
                     int flag);

// ---------------------------------------------------------------------------
// Temporary work files

enum : int { NAME_BUFFER_SIZE = 80 };

struct temp_name_generator {
    uint16_t counter;                 // the next number to try
    char prefix[NAME_BUFFER_SIZE];    // directory part + up to 7 characters
    // The directory that the names are tested in, or null for the names as
    // they are (the current directory for a prefix without a directory
    // part); set after init_temp_name, which makes it null.  Its name is no
    // part of the names made, so a long one costs no room in them.
    const char *directory;
};

// Kind of the byte at position n - 1: 0 single-byte, 1 Shift-JIS lead byte,
// 2 trail byte; 0 when n < 1 or n > strlen(text).
int sjis_state(const char *text, int16_t n);
void init_temp_name(temp_name_generator *generator, const char *base);
// Writes a name "%s%u.$$$" of a file that does not exist into `buffer`
// (NAME_BUFFER_SIZE bytes); null when there is none (buffer then empty).
char *make_temp_name(temp_name_generator *generator, char *buffer);
// The next name of the cycle into `buffer`, taken or not, for a caller whose
// exclusive creation tells; null when there is none (buffer then empty).
char *draw_temp_name(temp_name_generator *generator, char *buffer);
// 1 when there is an entry of that name, of any kind: a link or a pipe
// counts, and neither is followed or opened.
int file_exists(const char *name);
// Copies `source` from its position to its end onto `destination`.
void copy_stream(FILE *source, FILE *destination);

#endif
