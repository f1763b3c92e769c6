// magimage.h - the image library: MAG pictures and raw image files.
//
// A MAG picture ("MAKI02  " at offset 0) is decoded into a raw image file and
// raw image files are encoded back into MAG pictures.  Everything in between
// works on raw image files.
//
// Raw image file (".px"), big-endian header:
//   offset 0  u16  width  (1..32767)
//   offset 2  u16  height (1..32767)
//   offset 4  width*height pixels of three bytes: red, green, blue, top line
//             first, left to right; no padding, nothing after the last pixel.
//
// MAG file as this library writes it (little-endian numbers):
//   0   "MAKI02  "  8   "PC98"  12  " Quoralen for DOS  "  31  "  "  33  0x1A
//   34  32-byte MAG header (offsets in it count from its first byte)
//   66  palette, 16 or 256 entries stored green, red, blue
//   then flag A, flag B and the pixel data, one after the other.
//
// Conventions: every operation works on streams and buffers its caller owns,
// returns a result code (0 is success) or a count, never prints, and releases
// what it allocated before it returns.  Optional out-parameters may be null;
// an operation that has them sets them to 0 before anything else.
#ifndef MAGIMAGE_H
#define MAGIMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Result codes

typedef int16_t result_code;

enum : result_code {
    RES_SUCCESS = 0,
    RES_READ_ERROR = 1,
    RES_WRITE_ERROR = 2,
    RES_OPEN_ERROR = 3,
    RES_CLOSE_ERROR = 4,
    RES_EMPTY_FILE = 5,
    RES_DIFFERENT_FILE = 6,
    RES_DECODE_ERROR = 7,
    RES_DATA_ERROR = 8,
    RES_DATA_SIZE_ERROR = 9,
    RES_DATA_COLOR_ERROR = 10,
    RES_NO_MEMORY = 11,
};

// The constant text of a code ("success", "read error", ...); "unknown" for
// a value without a text of its own.  Never null, never empty.
const char *result_text(result_code code);

// ---------------------------------------------------------------------------
// File names: zero-terminated byte strings; only the backslash separates
// directories.  Each byte is one character here (no Shift-JIS awareness).

// Position of the first character of the extension (after the last dot, maybe
// the terminating zero), or null when the name has no extension.
const char *find_ext(const char *name);
char *find_ext(char *name);

// Replaces the extension of `name` in place by `ext` (given without its dot),
// or appends "." and `ext`.  The buffer must have room; returns `name`.
char *change_ext(char *name, const char *ext);

// ---------------------------------------------------------------------------
// Raw image file

void write_be16(uint16_t value, FILE *stream);
uint16_t read_be16(FILE *stream);
result_code write_raw_header(FILE *stream, int16_t width, int16_t height);
result_code read_raw_header(FILE *stream, int16_t *width, int16_t *height);

// The entry test of both readers: RES_READ_ERROR when the stream is absent,
// at its end or in its error state (also when peeking fails with a read
// error), RES_EMPTY_FILE when it holds no further byte, else RES_SUCCESS
// with nothing consumed.
result_code peek_input(FILE *stream);

// ---------------------------------------------------------------------------
// MAG reader

enum : int {
    MAG_MAGIC_LENGTH = 8,
    MAG_HEADER_SIZE = 32,   // from the header start byte 0x00 to the palette
    MAG_RING_LINES = 17,    // the current line and the 16 above it
};

extern const char MAG_MAGIC[];   // "MAKI02  "

// Screen mode bits that choose the colour mode (bit 7 wins over bit 1); the
// 200-line flag is bit 0.
enum : uint8_t {
    MAG_MODE_200_LINES = 0x01,
    MAG_MODE_8_COLOURS = 0x02,
    MAG_MODE_256_COLOURS = 0x80,
};

// The fields of a MAG header, as read; `position` is the file position of
// its header start byte 0x00 (the offsets count from there).
struct mag_header_fields {
    long position;
    uint8_t screen_mode;
    uint16_t x_start, y_start, x_end, y_end;
    uint32_t flag_a_offset, flag_b_offset, flag_b_size;
    uint32_t pixel_data_offset, pixel_data_size;
};

// Reads a MAG file's start from the stream's position: the magic (a line
// of at most 8 characters), the texts up to the header start byte, and the
// header; the stream then stands at the palette.  RES_READ_ERROR when the
// magic cannot be read or the file ends before the header start byte,
// RES_DIFFERENT_FILE when the magic is not "MAKI02  ".
result_code read_mag_start(FILE *in, mag_header_fields *header);

// Colours of a screen mode byte: 256, 8 or 16.
int mag_colours(uint8_t screen_mode);

// Decodes the MAG picture on `in` into a raw image file on `out`.
// `width`, `height` and `bits_per_pixel` (4 or 8) are optional.
result_code mag_to_raw(FILE *in, FILE *out, int16_t *width, int16_t *height,
                       int16_t *bits_per_pixel);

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
    PALETTE_BYTES = 768,     // 256 entries of red, green, blue
    MAG_START_BYTES = 66,    // identification texts and header
};

// Encodes the raw image file on `raw` into a MAG file on `mag` (empty,
// writable, repositionable).  `colours` receives the number of distinct
// colours (1..256), else 0.  All pointers optional.
result_code raw_to_mag(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                       int16_t *colours);

// 1 when the writer can take a picture of `width` x `height` pixels at 16
// colours, the depth that needs the least memory (its flag table and unit
// ring each fit one block); 0 when no picture of that size can be encoded,
// whatever its colours.
int writer_takes_size(int32_t width, int32_t height);

// Colours of the pixel triples from the stream's position to its end, in
// order of first appearance; limit + 1 when there are more than `limit`.
// Rewinds the stream.
int16_t collect_palette(FILE *raw, int16_t limit, uint8_t *palette);

// The two encoders behind raw_to_mag.  `palette` is the 768-byte block of
// collect_palette.
result_code raw_to_mag16(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                         const uint8_t *palette);
result_code raw_to_mag256(FILE *raw, FILE *mag, int16_t *width, int16_t *height,
                          const uint8_t *palette);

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

// The flag bit writer shared by both encoders.  mode 0/1: add a bit; mode 2:
// write a partly filled byte; null stream: empty the writer.
enum : int { FLAG_BIT_0 = 0, FLAG_BIT_1 = 1, FLAG_BIT_FLUSH = 2 };
void put_flag_bit(FILE *stream, int mode);

// Flag table of F columns by `height` lines, stored column by column: flag
// byte (c, y) at c * height + y.  Sets the flag nibble of unit k on line y.
void set_flag_nibble(uint8_t *flag_table, int32_t height, int32_t k, int32_t y,
                     int flag);

// ---------------------------------------------------------------------------
// Temporary work files

enum : int { NAME_BUFFER_SIZE = 80 };

struct temp_name_generator {
    uint16_t counter;                 // the next number to try
    char prefix[NAME_BUFFER_SIZE];    // directory part + up to 7 characters
};

// Kind of the byte at position n - 1: 0 single-byte, 1 Shift-JIS lead byte,
// 2 trail byte; 0 when n < 1 or n > strlen(text).
int sjis_state(const char *text, int16_t n);
// Position where the file-name part of `path` begins.
size_t file_name_part(const char *path);
void init_temp_name(temp_name_generator *generator, const char *base);
// Writes a name "%s%u.$$$" of a file that does not exist into `buffer`
// (NAME_BUFFER_SIZE bytes); null when there is none (buffer then empty).
char *make_temp_name(temp_name_generator *generator, char *buffer);
// 1 when the named file can be opened for reading.
int file_exists(const char *name);
// Copies `source` from its position to its end onto `destination`.
void copy_stream(FILE *source, FILE *destination);

#endif
