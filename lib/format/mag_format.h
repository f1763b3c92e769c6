// SPDX-License-Identifier: MIT
// mag_format.h - the facts of the MAG picture format in one place: the file's
// layout, the header's fields, the colour modes, units and flags, the copy
// positions, and the limits of this library's reader and writer.
//
// A MAG file (all numbers little-endian):
//
//   0      8    magic "MAKI02  "
//   8      n    the text area: machine name (4 bytes), user name (18 bytes),
//               comment, usually ended by 0x1A; everything up to the first
//               byte 0x00 belongs to it
//   H      32   the header, from its start byte 0x00 (offsets below count
//               from H, and so do the offsets stored in it)
//   H+32   3e   the palette: e entries (16, or 256 in 256-colour mode) of
//               green, red, blue
//   ...         flag A, flag B and the pixel data, each where the header says
//
// The picture is coded in units of two bytes of pixel data: 4 pixels of 4
// bits at 16 and 8 colours, 2 pixels of 8 bits at 256 colours.  A line of the
// picture is a row of units; every unit has a 4-bit flag, two flags to a flag
// byte (the left unit's in the high nibble).  Flag 0 takes the unit from the
// pixel data; flags 1 to 15 copy an earlier unit from a fixed position
// (MAG_COPY_POSITIONS).  The flag bytes are stored as their change from the
// line above: flag A holds one bit per flag byte, line by line, from bit 7
// down, and where it is 1 the next flag B byte is the exclusive or that turns
// the flag byte above into this one.
//
// Line sizes: a line covers x start rounded down to the flag byte grid (8
// pixels at 16 and 8 colours, 4 at 256) up to x end rounded up to it; this
// library's writer always stores x start 0.
#ifndef MAG_FORMAT_H
#define MAG_FORMAT_H

#include <cstdint>

// ---------------------------------------------------------------------------
// The file's start

inline constexpr char MAG_MAGIC[] = "MAKI02  ";

// The variants of the format, told by their magic: MAKI02 (this layout) and
// the older MAKI01A and MAKI01B (maki01_format.h).
enum mag_format_variant : int {
    MAG_FORMAT_MAKI02 = 0,
    MAG_FORMAT_MAKI01A = 1,
    MAG_FORMAT_MAKI01B = 2,
};

inline bool mag_format_is_maki01(int variant)
{
    return variant == MAG_FORMAT_MAKI01A || variant == MAG_FORMAT_MAKI01B;
}

// A variant's name, its magic without the blanks: "MAKI02", "MAKI01A",
// "MAKI01B".
inline const char *mag_format_variant_name(int variant)
{
    switch (variant) {
    case MAG_FORMAT_MAKI01A:
        return "MAKI01A";
    case MAG_FORMAT_MAKI01B:
        return "MAKI01B";
    default:
        return "MAKI02";
    }
}

enum : int {
    MAG_MAGIC_LENGTH = 8,
    MAG_HEADER_START_BYTE = 0x00,   // ends the text area
    MAG_COMMENT_END = 0x1A,         // ends the comment inside the text area
    // The text area's fields, counted from its first byte (file offset 8).
    MAG_TEXT_MACHINE_NAME_AT = 0,
    MAG_TEXT_MACHINE_NAME_BYTES = 4,
    MAG_TEXT_USER_NAME_AT = 4,
    MAG_TEXT_USER_NAME_BYTES = 18,
    MAG_TEXT_COMMENT_AT = 22,
};

// The header's fields: their offsets from the header start byte.
enum : int {
    MAG_FIELD_START = 0,           // 1 byte, 0x00
    MAG_FIELD_MACHINE_CODE = 1,    // 1 byte
    MAG_FIELD_MACHINE_FLAGS = 2,   // 1 byte
    MAG_FIELD_SCREEN_MODE = 3,     // 1 byte, MAG_MODE_* bits
    MAG_FIELD_X_START = 4,         // 2 bytes each
    MAG_FIELD_Y_START = 6,
    MAG_FIELD_X_END = 8,
    MAG_FIELD_Y_END = 10,
    MAG_FIELD_FLAG_A_OFFSET = 12,  // 4 bytes each
    MAG_FIELD_FLAG_B_OFFSET = 16,
    MAG_FIELD_FLAG_B_SIZE = 20,
    MAG_FIELD_PIXEL_DATA_OFFSET = 24,
    MAG_FIELD_PIXEL_DATA_SIZE = 28,
    MAG_HEADER_SIZE = 32,          // from the header start byte to the palette
};

// Screen mode bits: 256 colours wins over 8 colours; neither is 16 colours.
// The 200-line flag marks pictures meant to be shown with doubled lines.
enum : uint8_t {
    MAG_MODE_200_LINES = 0x01,
    MAG_MODE_8_COLOURS = 0x02,
    MAG_MODE_256_COLOURS = 0x80,
};

// Colours of a screen mode byte: 256, 8 or 16.
inline int mag_mode_colours(uint8_t screen_mode)
{
    if (screen_mode & MAG_MODE_256_COLOURS)
        return 256;
    return (screen_mode & MAG_MODE_8_COLOURS) ? 8 : 16;
}

enum : int {
    MAG_ENTRY_BYTES = 3,              // green, red, blue in the file
    MAG_PALETTE_ENTRIES_16 = 16,      // stored at 16 and at 8 colours
    MAG_PALETTE_ENTRIES_256 = 256,
    MAG_PALETTE_MAX_BYTES = MAG_ENTRY_BYTES * MAG_PALETTE_ENTRIES_256,
};

// Palette entries a picture of `colours` colours stores.
inline int mag_stored_entries(int colours)
{
    return colours == 256 ? MAG_PALETTE_ENTRIES_256 : MAG_PALETTE_ENTRIES_16;
}

// ---------------------------------------------------------------------------
// Units, flags and copies

enum : int {
    MAG_UNIT_BYTES = 2,
    MAG_UNITS_PER_FLAG_BYTE = 2,
    MAG_FLAGS = 16,                 // flag 0 and the copy flags 1 to 15
    MAG_RING_LINES = 17,            // the current line and the 16 above it
    MAG_FURTHEST_COPY_LEFT = 4,     // units
};

// Pixels of a unit and of a flag byte at `colours` colours.
inline int mag_pixels_per_unit(int colours)
{
    return colours == 256 ? 2 : 4;
}
inline int mag_pixels_per_flag_byte(int colours)
{
    return MAG_UNITS_PER_FLAG_BYTE * mag_pixels_per_unit(colours);
}
// Bits of one palette index in a unit: 8 or 4.
inline int mag_index_bits(int colours)
{
    return colours == 256 ? 8 : 4;
}

// Flag bytes of a line that covers `pixels` pixels from the grid on.
inline int64_t mag_flag_bytes_per_line(int colours, int64_t pixels)
{
    const int64_t grid = mag_pixels_per_flag_byte(colours);
    return (pixels + grid - 1) / grid;
}

// Where a copy flag takes its unit from: dx units to the right (always 0 or
// less) and dy lines down (0 or less) of the unit it stands for.
struct mag_copy_position {
    int dx;
    int dy;
};

inline constexpr mag_copy_position MAG_COPY_POSITIONS[MAG_FLAGS] = {
    {0, 0},   // flag 0: no copy, a new unit from the pixel data
    {-1, 0},  {-2, 0},  {-4, 0},  {0, -1},  {-1, -1}, {0, -2},  {-1, -2},
    {-2, -2}, {0, -4},  {-1, -4}, {-2, -4}, {0, -8},  {-1, -8}, {-2, -8}, {0, -16},
};

// The order in which this library's writer tries the copy flags: the first
// position holding an equal unit wins.
inline constexpr int MAG_TRIAL_ORDER[MAG_FLAGS - 1] = {
    1, 4, 5, 6, 7, 9, 10, 2, 8, 11, 12, 13, 14, 3, 15,
};

// ---------------------------------------------------------------------------
// Limits

enum : int32_t {
    MAG_MAX_SIDE = 32767,           // width and height: signed 16-bit numbers
    MAG_MAX_BLOCK = 65535,          // the writer's flag table and unit ring
};

// Whether the writer can take a picture of width x height at `colours`
// colours (16 or 256): its flag table (flag bytes per line x height bytes)
// and its ring of 17 lines of units are each one block of at most
// MAG_MAX_BLOCK bytes.
inline bool mag_writer_can_take_depth(int32_t width, int32_t height, int colours)
{
    if (width < 1 || height < 1 || width > MAG_MAX_SIDE || height > MAG_MAX_SIDE)
        return false;
    const int64_t flag_bytes = mag_flag_bytes_per_line(colours, width);
    const int64_t ring_bytes =
        flag_bytes * MAG_UNITS_PER_FLAG_BYTE * MAG_RING_LINES * MAG_UNIT_BYTES;
    return flag_bytes * height <= MAG_MAX_BLOCK && ring_bytes <= MAG_MAX_BLOCK;
}

// Whether the writer can take a picture of width x height whatever its
// colours: at 16 colours, which needs the least.
inline bool mag_writer_can_take(int32_t width, int32_t height)
{
    return mag_writer_can_take_depth(width, height, 16);
}

#endif
