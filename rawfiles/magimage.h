// SPDX-License-Identifier: MIT
// magimage.h - the image library: MAG pictures and raw image files.
//
// A MAG picture ("MAKI02  " at offset 0) is decoded into a raw image file and
// raw image files are encoded back into MAG pictures, through the MAG codec
// of mag_codec.h (which works on palette indexes, line by line, in memory).
//
// Raw image file (".px"), big-endian header:
//   offset 0  u16  width  (1..32767)
//   offset 2  u16  height (1..32767)
//   offset 4  width*height pixels of three bytes: red, green, blue, top line
//             first, left to right; no padding, nothing after the last pixel.
//
// Conventions: every operation works on streams and buffers its caller owns,
// returns a result code (0 is success) or a count, never prints, and releases
// what it allocated before it returns.  Optional out-parameters may be null;
// an operation that has them sets them to 0 before anything else.
//
// This header and those it includes (mag_codec.h, mag_format.h, mag_source.h,
// mag_sink.h, result_codes.h, magimage_export.h) are the installed, public
// ones; the shared library exports their calls (MAGIMAGE_API) and nothing
// else.  What only the library itself uses stands in magimage_internal.h,
// which is not installed.
#ifndef MAGIMAGE_H
#define MAGIMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mag_codec.h"
#include "mag_format.h"
#include "magimage_export.h"
#include "result_codes.h"

// ---------------------------------------------------------------------------
// File names: zero-terminated byte strings; the backslash and the slash
// separate directories (a drive colon does not).  Each byte is one character
// here (no Shift-JIS awareness).

// Position of the first character of the extension (after the last dot, maybe
// the terminating zero), or null when the name has no extension.
MAGIMAGE_API const char *find_ext(const char *name);
MAGIMAGE_API char *find_ext(char *name);

// Replaces the extension of `name` in place by `ext` (given without its dot),
// or appends "." and `ext`.  The buffer must have room; returns `name`.
MAGIMAGE_API char *change_ext(char *name, const char *ext);

// Position where the file-name part of `path` begins: after its last
// backslash, passing over a backslash that is the second byte of a
// Shift-JIS double-byte character.
MAGIMAGE_API size_t file_name_part(const char *path);

// ---------------------------------------------------------------------------
// Raw image file

MAGIMAGE_API result_code write_raw_header(FILE *stream, int16_t width, int16_t height);
MAGIMAGE_API result_code read_raw_header(FILE *stream, int16_t *width, int16_t *height);

// ---------------------------------------------------------------------------
// MAG reader

// Decodes the MAG picture on `in` into a raw image file on `out`.
// `width`, `height` and `bits_per_pixel` (4 or 8) are optional.
MAGIMAGE_API result_code mag_to_raw(FILE *in, FILE *out, int16_t *width, int16_t *height,
                                    int16_t *bits_per_pixel);

// mag_to_raw of the first `lines` lines only (all of them when the picture
// has fewer): the raw image file's header states the height written, which
// `height` receives too.  Nothing of the lines below is decoded or written.
MAGIMAGE_API result_code mag_to_raw_lines(FILE *in, FILE *out, int32_t lines, int16_t *width,
                                          int16_t *height, int16_t *bits_per_pixel);

// mag_to_raw of the lines that hold the picture's first `pixels` pixels in
// reading order: ceil(pixels / width) lines (all of them when the picture
// has fewer), as mag_to_raw_lines.
MAGIMAGE_API result_code mag_to_raw_pixels(FILE *in, FILE *out, int64_t pixels, int16_t *width,
                                           int16_t *height, int16_t *bits_per_pixel);

// ---------------------------------------------------------------------------
// MAG writer

enum : int {
    PALETTE_BYTES = 768,     // 256 entries of red, green, blue
};

// Encodes the raw image file on `raw` into a MAG file on `mag` (empty,
// writable, repositionable).  `colours` receives the number of distinct
// colours (1..256), else 0.  All pointers optional.  The writer's two work
// files mag<n>.$$$ stand in the current directory while it runs.
MAGIMAGE_API result_code raw_to_mag(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                                    int16_t *colours);

// raw_to_mag over a raw image file of `width` x `height` whose pixel bytes
// are the `pixel_bytes` at `pixels` (RAW_PIXELS_SLACK readable bytes behind
// them), held in memory: the same MAG file, with no work file read.  A
// picture the writer cannot take whole (mag_writer_can_take) gives
// RES_NO_MEMORY, as memory that runs short does.
enum : int { RAW_PIXELS_SLACK = 16 };
MAGIMAGE_API result_code raw_pixels_to_mag(const uint8_t *pixels, int64_t pixel_bytes,
                                           int16_t width, int16_t height, FILE *mag,
                                           int16_t *colours);

// Colours of the pixel triples from the stream's position to its end, in
// order of first appearance; limit + 1 when there are more than `limit`.
// Rewinds the stream.
MAGIMAGE_API int16_t collect_palette(FILE *raw, int16_t limit, uint8_t *palette);

// The two encoders behind raw_to_mag.  `palette` is the 768-byte block of
// collect_palette.
MAGIMAGE_API result_code raw_to_mag16(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                                      const uint8_t *palette);
MAGIMAGE_API result_code raw_to_mag256(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                                       const uint8_t *palette);

#endif
