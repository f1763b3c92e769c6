// SPDX-License-Identifier: MIT
// maki01_format.h - the older variants of the format, MAKI01A and MAKI01B:
// the file's layout, its fields, its blocks and the choices of this
// library's reader where files differ.
//
// A MAKI01 file (all numbers big-endian):
//
//   0      8    magic "MAKI01A " or "MAKI01B "
//   8      24   the text area: machine name (4 bytes), user name (20 bytes,
//               padded, often ended by 0x1A)
//   32     2    flag B size
//   34     2    pixel data A size
//   36     2    pixel data B size
//   38     2    extension flags: bit 0 200 lines, bit 1 8 digital colours
//   40     8    x start, y start, x end, y end (the ends exclusive)
//   48     48   the palette: 16 entries of green, red, blue
//   96     n    flag A: one bit a block (bit 7 first), n = 1000 at 640 x 400
//   96+n        flag B, then pixel data A and B as one stream
//
// The picture is a row of 4-bit pixels two to a byte (the left one in the
// high nibble), the rows padded to 8 pixels and the picture to 4 rows.  Its
// bytes are cut into blocks 4 bytes wide and 4 rows tall, in raster order.
// A flag A bit of 1 takes the next 2 flag B bytes: their 4 nibbles, high
// first, are the block's 4 rows, a nibble's bit 3 the block's left byte.  A
// bit set takes the next byte of the pixel data, a bit clear (and every bit
// of a block whose flag A bit is 0) gives 0x00.  Every row is then stored as
// its exclusive or with the row 2 (MAKI01A) or 4 (MAKI01B) above it.
#ifndef MAKI01_FORMAT_H
#define MAKI01_FORMAT_H

#include <cstdint>

inline constexpr char MAKI01A_MAGIC[] = "MAKI01A ";
inline constexpr char MAKI01B_MAGIC[] = "MAKI01B ";

enum : int {
    MAKI01_TEXTS_AT = 8,
    MAKI01_TEXTS_BYTES = 24,
    MAKI01_FIELD_FLAG_B_SIZE = 32,   // 2 bytes each
    MAKI01_FIELD_PIXEL_A_SIZE = 34,
    MAKI01_FIELD_PIXEL_B_SIZE = 36,
    MAKI01_FIELD_EXTENSION = 38,
    MAKI01_FIELD_X_START = 40,
    MAKI01_FIELD_Y_START = 42,
    MAKI01_FIELD_X_END = 44,         // exclusive
    MAKI01_FIELD_Y_END = 46,         // exclusive
    MAKI01_PALETTE_AT = 48,
    MAKI01_FLAG_A_AT = 96,
    // Flag A as the files of a whole screen store it, and as many files of
    // other sizes do too (640 x 400 pixels: 80 x 100 blocks).
    MAKI01_FLAG_A_USUAL_BYTES = 1000,
    // A MAKI01 file's facts place its header start 16 bytes before its
    // fields, so that the palette stands 32 bytes after it as in MAKI02 and
    // the offsets of its areas count from there.
    MAKI01_HEADER_POSITION = 16,
};

enum : int {
    MAKI01_BLOCK_BYTES = 4,          // 8 pixels
    MAKI01_BLOCK_ROWS = 4,
    MAKI01_BLOCK_PIXELS = 8,
    MAKI01_FLAG_B_BYTES_PER_BLOCK = 2,
    MAKI01A_XOR_ROWS = 2,
    MAKI01B_XOR_ROWS = 4,
};

// The extension flags, and the screen mode byte a MAKI02 file would state
// for each: 200 lines, and 8 digital colours (the 8-colour bit and the
// digital bit 0x04).
enum : uint16_t {
    MAKI01_EXTENSION_200_LINES = 0x0001,
    MAKI01_EXTENSION_DIGITAL_8 = 0x0002,
};
enum : uint8_t {
    MAKI01_MODE_DIGITAL_8 = 0x06,
};

// Blocks across and down a picture of width x height (both at least 1).
inline int64_t maki01_blocks_across(int64_t width)
{
    return (width + MAKI01_BLOCK_PIXELS - 1) / MAKI01_BLOCK_PIXELS;
}
inline int64_t maki01_blocks_down(int64_t height)
{
    return (height + MAKI01_BLOCK_ROWS - 1) / MAKI01_BLOCK_ROWS;
}

// The flag A bytes the blocks of width x height need: one bit a block.
inline int64_t maki01_flag_a_needed(int64_t width, int64_t height)
{
    if (width < 1 || height < 1)
        return 0;
    return (maki01_blocks_across(width) * maki01_blocks_down(height) + 7) / 8;
}

// How many flag A bytes a file of `file_size` bytes (-1: not known) stores
// for a picture of width x height with `after_flag_a` bytes of flag B and
// pixel data: the bytes its blocks need, or, for a picture whose blocks
// need fewer, 1000 when the file is longer than the needed bytes make it (or
// its size is not known), as the many files that always store 1000 bytes.
inline int64_t maki01_flag_a_stored(int64_t width, int64_t height, int64_t after_flag_a,
                                    int64_t file_size)
{
    const int64_t needed = maki01_flag_a_needed(width, height);
    if (needed >= MAKI01_FLAG_A_USUAL_BYTES)
        return needed;
    if (file_size >= 0 && file_size <= MAKI01_FLAG_A_AT + needed + after_flag_a)
        return needed;
    return MAKI01_FLAG_A_USUAL_BYTES;
}

#endif
