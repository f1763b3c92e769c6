// SPDX-License-Identifier: MIT
// png_files.h - PNG pictures read into memory exactly as they are stored, and
// written from rows packed the way PNG stores them.  Shared by the PNG tools
// and the mask generator.
#ifndef PNG_FILES_H
#define PNG_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The largest width and height that the reader accepts: that of a raw image
// file (a signed 16-bit number).
enum : int32_t { PNG_MAX_SIDE = 32767 };

// A text chunk of a PNG (tEXt, or iTXt when `international`): its keyword
// and its text (Latin-1 in tEXt, UTF-8 in iTXt).
struct png_text_chunk {
    std::string keyword;
    std::string text;
    bool international = false;
};

// A picture in memory: four bytes per pixel, red, green, blue, alpha, top
// line first, left to right, and the text chunks of its file.  A palette
// picture read with PNG_KEEP_INDEXES holds instead its palette indexes, one
// byte per pixel, and the colours of the 256 indexes.
struct rgba_picture {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t[]> pixels;   // 4 * width * height bytes, or null
    std::unique_ptr<uint8_t[]> indexes;  // width * height bytes, or null
    // Red, green, blue, alpha of every index as it reads without
    // PNG_KEEP_INDEXES: the palette's entries with the alpha of the
    // transparency chunk (255 past it), black and opaque past the palette.
    uint8_t index_colours[4 * 256] = {};
    std::vector<png_text_chunk> texts;
};

// How read_png gives a palette picture: as colours, or as its indexes.
enum png_reading { PNG_AS_COLOURS, PNG_KEEP_INDEXES };

// What a tool can take: asked with the width and height that a picture's
// header claims, before any other chunk is read.  False refuses the picture,
// with the message in `error`.
struct png_size_check {
    bool (*takes)(const void *context, int32_t width, int32_t height,
                  std::string *error) = nullptr;   // null: any size up to PNG_MAX_SIDE
    const void *context = nullptr;
};

// The most bytes the reader holds of one chunk other than the pixel data (a
// text chunk decompressed, say) and the most such chunks it keeps.
enum : int { PNG_MOST_CHUNK_BYTES = 1 << 20, PNG_MOST_CHUNKS_KEPT = 32 };

// Reads the PNG file on `in` (positioned at its start) into `picture`.
// Samples are taken as stored, with no gamma or colour-space conversion:
// grey g gives red, green and blue g; palette indexes give their entries; a
// picture without alpha (and without a transparency chunk) gets alpha 255.
// Samples of 16 bits are taken when both their bytes are equal (the 8-bit
// value v stored as v * 257); any other 16-bit sample is refused, since the
// tools hold 8 bits per sample.  Pictures wider or taller than PNG_MAX_SIDE,
// and those that `check` refuses, are refused from their header, before
// anything is decompressed.  False with a message in `error` on failure.
bool read_png(FILE *in, const png_size_check &check, rgba_picture *picture, std::string *error,
              png_reading reading = PNG_AS_COLOURS);

// read_png on the named file (opened through the host layer; "-": standard
// input).
bool read_png_file(const char *name, const png_size_check &check, rgba_picture *picture,
                   std::string *error, png_reading reading = PNG_AS_COLOURS);

// Where read_png_rows hands a picture's rows, one after the other.
struct png_row_sink {
    // Called once the header is read, before any row, with the picture's
    // width and height (and with PNG_KEEP_INDEXES its index colours); null
    // or true goes on, false stops the reading with the message in `error`.
    bool (*begin)(void *context, const rgba_picture &picture, std::string *error) = nullptr;
    // Row y, top first, as read_png holds it (four bytes a pixel, or one
    // index); false stops the reading with the message in `error`.
    bool (*row)(void *context, int32_t y, const uint8_t *pixels, std::string *error) = nullptr;
    void *context = nullptr;
};

// read_png with every row handed to `sink` as soon as it is read, so that
// no more than one row is held (an interlaced picture, whose passes fill in
// every row again, is held whole).  The text chunks are not kept.  False with
// a message in `error` (the sink's own, when it stopped) on failure.
bool read_png_rows(FILE *in, const png_size_check &check, const png_row_sink &sink,
                   std::string *error, png_reading reading = PNG_AS_COLOURS);

// read_png_rows on the named file (opened through the host layer).
bool read_png_rows_file(const char *name, const png_size_check &check, const png_row_sink &sink,
                        std::string *error, png_reading reading = PNG_AS_COLOURS);

// The colour types of a PNG header, with the values the format gives them.
enum png_colour_type : int {
    PNG_COLOURS_GREY = 0,
    PNG_COLOURS_RGB = 2,
    PNG_COLOURS_PALETTE = 3,
    PNG_COLOURS_GREY_ALPHA = 4,
    PNG_COLOURS_RGB_ALPHA = 6,
};

// What a PNG to be written looks like.
struct png_layout {
    int32_t width = 0;
    int32_t height = 0;
    int color_type = 0;               // a png_colour_type
    int bit_depth = 8;                // 1, 2, 4, 8 or 16, as the type allows
    bool interlaced = false;          // Adam7
    const uint8_t *palette = nullptr; // palette types: red, green, blue each
    int palette_entries = 0;          // 1..256
    const uint8_t *alpha = nullptr;   // palette types: alpha of the first
    int alpha_entries = 0;            // alpha_entries entries (a tRNS chunk)
    // The pixels' aspect as a pHYs chunk without a unit: pixels per unit
    // across and down (2 and 1: pixels twice as tall as wide); 0: none.
    uint32_t pixels_across = 0, pixels_down = 0;
};

// Writes a PNG of `layout` onto `out`.  `rows` holds the height rows one
// after the other, `row_bytes` apart, each packed as PNG stores it (samples
// below 8 bits packed from the high bit on, 16-bit samples high byte first).
// Nothing but the header, the palette, the transparency chunk, the aspect
// and the pixels is written, so the same pixels always give the same bytes.  False with a
// message in `error` on failure; the stream is flushed on success.
bool write_png(FILE *out, const png_layout &layout, const uint8_t *rows,
               size_t row_bytes, std::string *error);

// Fills `row` (packed as PNG stores it) with row y of the picture; false
// when the row cannot be had (the writing then stops; `error` of
// write_png_rows gets the callback's message).
typedef bool (*png_row_callback)(void *context, int32_t y, uint8_t *row, std::string *error);

// write_png with the rows asked for one after the other (an interlaced
// layout's once for every pass), so that no more than one row is held, and
// the text chunks `texts` in front of the pixels.
bool write_png_rows(FILE *out, const png_layout &layout,
                    const std::vector<png_text_chunk> &texts,
                    png_row_callback row, void *context, std::string *error);

// The layout of an indexed PNG of `entries` palette entries (red, green,
// blue each) and `bit_depth` bits per index.
png_layout palette_layout(int32_t width, int32_t height, int bit_depth,
                          const uint8_t *palette, int entries);

// write_png into the file `name`, which appears only when it is complete
// (open_output and commit_output of tool_files.h; `replace` as there).  On
// failure nothing is left behind and "program: name: message" is printed on
// standard error.
bool write_png_file(const char *program, const std::string &name,
                    bool replace, const png_layout &layout,
                    const uint8_t *rows, size_t row_bytes);

// Bytes of a packed row of `width` samples of `bits` bits each.
size_t packed_row_bytes(int32_t width, int bits);

// The smallest PNG bit depth (1, 2, 4 or 8) that holds indexes below
// `entries`.
int index_bit_depth(int entries);

// Packs `count` samples (one byte each, each below 2^bits) into `row` from
// its high bits on; `bits` is 1, 2, 4 or 8.
void pack_samples(const uint8_t *samples, int32_t count, int bits, uint8_t *row);

#endif
