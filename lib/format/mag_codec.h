// SPDX-License-Identifier: MIT
// mag_codec.h - the MAG codec: a decoder that gives a picture's facts and
// then its lines of palette indexes, with a report of the damage it met, and
// an encoder that takes a palette and lines of indexes.  Both work line by
// line and hold only what the format needs: the decoder the flag areas, one
// flag line and a ring of 17 lines of units; the encoder flag A and flag B of
// the lines so far, the last line's flag bytes and the same ring.  They read
// from a mag_source and write to mag_sinks; the library's entry points on raw
// image files are adapters over them.
//
// Decoding:
//     mag_facts facts;                      // magic, texts, header, palette
//     mag_read_facts(&source, &facts);
//     mag_decoder decoder;
//     mag_decode_begin(&decoder, &source, &facts, max_pixels);
//     for each line: mag_decode_line(&decoder, indexes);
//     decoder.damage                        // what the file lacked
//
// Encoding:
//     mag_encoder encoder;
//     mag_encode_begin(&encoder, width, height, colours);
//     for each line: mag_encode_line(&encoder, indexes, &pixel_data_sink);
//     mag_encode_put_start(&encoder, start, palette, &out);   // up to flag B
//     then the pixel data the lines gave;
// or all of it at once from memory: mag_encode_picture.
#ifndef MAG_CODEC_H
#define MAG_CODEC_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mag_format.h"
#include "maki01_format.h"
#include "magimage_export.h"
#include "mag_sink.h"
#include "mag_source.h"
#include "result_codes.h"

// ---------------------------------------------------------------------------
// The facts of a picture, as its file states them

enum : int { MAG_TEXTS_KEPT = 4096 };

struct mag_facts {
    int variant = MAG_FORMAT_MAKI02;  // by the magic (mag_format_variant)
    int64_t header_position = -1;     // file position of the header start byte
                                      // (MAKI01: MAKI01_HEADER_POSITION)
    int64_t texts_length = 0;         // bytes of the text area
    uint8_t texts[MAG_TEXTS_KEPT] = {};   // its first bytes (all of it when
                                          // texts_length <= MAG_TEXTS_KEPT)
    uint8_t machine_code = 0;
    uint8_t machine_flags = 0;
    uint8_t screen_mode = 0;
    uint16_t x_start = 0, y_start = 0, x_end = 0, y_end = 0;
    uint32_t flag_a_offset = 0, flag_b_offset = 0, flag_b_size = 0;
    uint32_t pixel_data_offset = 0, pixel_data_size = 0;
    int16_t width = 0;                // x end - x start + 1 (signed 16-bit)
    int16_t height = 0;               // y end - y start + 1
    int colours = 16;                 // 8, 16 or 256, by the screen mode
    // Red, green, blue; entries the file does not hold are 0xFF bytes.  At 8
    // colours entries 8 to 15 repeat entries 0 to 7, the colours a display
    // of three bit planes shows for the values 8 to 15.
    uint8_t palette[MAG_PALETTE_MAX_BYTES] = {};
};

// Reads the magic (a line of at most 8 characters), the text area, the
// header and the palette; the source then stands behind the palette.  A
// header field or palette byte the file does not hold reads as 0xFF.
// RES_EMPTY_FILE for an input without a byte, RES_READ_ERROR when the magic
// cannot be read or the file ends before the header start byte,
// RES_DIFFERENT_FILE when the magic is none of "MAKI02  ", "MAKI01A " and
// "MAKI01B ".  `variant` is set as soon as the magic is read.
//
// A MAKI01 file's facts are told in MAKI02's terms (maki01_format.h): its
// 24 bytes of texts as the text area, its header start at
// MAKI01_HEADER_POSITION, x end and y end as the last pixel's, the screen
// mode MAKI02 would state for its extension flags (8 colours for the
// digital ones), machine code and flags 0; flag A at offset 80 and as long
// as maki01_flag_a_stored says, flag B and the pixel data (both parts as
// one) behind it.
MAGIMAGE_API result_code mag_read_facts(mag_source *in, mag_facts *facts);

// ---------------------------------------------------------------------------
// Decoding

// What the decoding of a file met that the file should have held, one count
// per kind; all 0 for a whole file.  Bytes after the pixel data are no
// damage, nor a flag B one byte longer than the flags use, nor a flag A one
// byte short (ceil(F x H / 8) bytes less one) when the decoding then uses the
// whole stored flag B (but for one padding byte) and the whole pixel data.
struct mag_damage {
    int64_t pixel_data_missing = 0;   // bytes the new units needed past the end
    int64_t flag_a_missing = 0;       // bytes of flag A the lines needed
    int64_t flag_b_missing = 0;       // bytes for flag A bits of 1
    int64_t copies_outside = 0;       // units copied from above line 0 or
                                      // left of unit 0 (they come out 00 00)
    int64_t eight_colour_values = 0;  // pixels of value 8 to 15 at 8 colours
    int64_t areas_past_end = 0;       // flag A, flag B or the pixel data
                                      // stored as reaching past the file's end
};

MAGIMAGE_API bool mag_damaged(const mag_damage &damage);

// A MAKI01 picture uses the same fields: flag_bytes are the blocks across,
// units the bytes of a row, the ring the last 4 rows and flag_line the flag
// B bytes of the band of blocks being decoded (2 a block).
struct mag_decoder {
    mag_source *in = nullptr;
    const mag_facts *facts = nullptr;
    int32_t width = 0, height = 0;
    int32_t lead = 0;                  // pixels left of x start on the grid
    int32_t flag_bytes = 0;            // per line
    int32_t units = 0;                 // per line
    int64_t ring_stride = 0;
    std::unique_ptr<uint8_t[]> ring;   // 17 rows of units and one zero row
    std::unique_ptr<uint8_t[]> flag_a;
    std::unique_ptr<uint8_t[]> flag_b;
    std::unique_ptr<uint8_t[]> flag_line;
    int64_t flag_a_bits = 0, next_a_bit = 0;
    int64_t flag_b_held = 0, next_b_byte = 0;
    int64_t pixel_bytes = 0;           // pixel data bytes taken
    int32_t y = 0;                     // the next line
    mag_damage damage;
};

// Prepares the decoding of the picture whose facts were just read from `in`:
// holds flag A and flag B (only as far as the picture uses them and the file
// holds them) and moves to the pixel data.  RES_DATA_SIZE_ERROR when the
// width or height is below 1 or width x height exceeds `max_pixels` (0: no
// limit of its own), RES_NO_MEMORY when a buffer cannot be had.
MAGIMAGE_API result_code mag_decode_begin(mag_decoder *decoder, mag_source *in,
                                          const mag_facts *facts, int64_t max_pixels);

// Decodes the next line into `indexes`: width palette indexes, the values as
// stored (0 to 15 at 16 and 8 colours, 0 to 255 at 256).  Missing pixel data
// bytes are 0xFF; a copy from outside the picture gives the unit 00 00.
MAGIMAGE_API void mag_decode_line(mag_decoder *decoder, uint8_t *indexes);

// ---------------------------------------------------------------------------
// Encoding

struct mag_encoder {
    int colours = 16;                  // 16 or 256: the depth written
    int32_t width = 0, height = 0;
    int32_t flag_bytes = 0;            // per line (F)
    int32_t units = 0;                 // per line (2F)
    std::unique_ptr<uint16_t[]> ring;        // 17 rows of units, line y in row y mod 17
    std::unique_ptr<uint8_t[]> flag_line;    // the flag bytes of the line coded last
    std::unique_ptr<uint8_t[]> flag_a;       // flag A of the lines so far:
    int64_t flag_a_held = 0;                 // whole bytes, and the bits after them
    uint64_t flag_a_pending = 0;             // (the low flag_a_pending_bits, the
    int flag_a_pending_bits = 0;             // first one highest)
    std::unique_ptr<uint8_t[]> flag_b;       // flag B of the lines so far
    int64_t flag_b_held = 0;
    std::unique_ptr<uint8_t[]> line_flags;   // the line being coded: its flag
    std::unique_ptr<uint8_t[]> line_units;   // bytes and its new units
    int32_t y = 0;                     // the next line
    int64_t flag_a_size = 0, flag_b_size = 0, pixel_data_size = 0;
};

// Any picture the format holds, 1 to 32767 pixels each way, as far as memory
// goes: RES_DATA_SIZE_ERROR for a width or height outside that, RES_NO_MEMORY
// when memory is short.  (The raw-file entry points keep the original
// writer's limits, mag_writer_can_take_depth, on top of it.)
MAGIMAGE_API result_code mag_encode_begin(mag_encoder *encoder, int32_t width, int32_t height,
                                          int colours);
// Codes the next line of width palette indexes (below 16 at 16 colours):
// every unit gets its flag, the new units go to `pixel_data`.
MAGIMAGE_API void mag_encode_line(mag_encoder *encoder, const uint8_t *indexes,
                                  mag_sink *pixel_data);
// After the last line: flag A to `flag_a`, flag B to `flag_b`; sets the sizes.
MAGIMAGE_API void mag_encode_flags(mag_encoder *encoder, mag_sink *flag_a, mag_sink *flag_b);
// The most pixel data and flag B bytes the picture can give.
MAGIMAGE_API int64_t mag_encode_max_pixel_data(const mag_encoder *encoder);
MAGIMAGE_API int64_t mag_encode_max_flag_b(const mag_encoder *encoder);

// The text area of this library's files: the machine name, one blank and
// the program's name with two blanks after it, two blanks more and the
// comment end mark.  Read as the format's fields, the user name (18 bytes)
// is the blank and the name with one blank, the comment three blanks.
inline constexpr char MAG_LIBRARY_TEXTS[] = "PC98"
                                            " Quoralen for DOS  "
                                            "  "
                                            "\x1A";
inline constexpr size_t MAG_LIBRARY_TEXTS_LENGTH = sizeof MAG_LIBRARY_TEXTS - 1;

// What a file's start says beyond the picture's size and colours.
struct mag_start_facts {
    const uint8_t *texts = nullptr;   // the text area, without a byte 0x00;
    size_t texts_length = 0;          // null: this library's identification
    uint8_t machine_code = 0;
    uint8_t machine_flags = 0;
    uint8_t mode_flags = 0;           // screen mode bits beside the colours
    uint16_t x_start = 0;             // on the flag byte grid
    uint16_t y_start = 0;
};

// The sizes that the header states.
struct mag_area_sizes {
    int32_t flag_a = 0, flag_b = 0, pixel_data = 0;
};

// The magic and the text area (`start` null: this library's texts).
MAGIMAGE_API void mag_put_texts(mag_sink *sink, const mag_start_facts *start);
// The 32-byte header for a picture of width x height with
// `palette_entries` entries (16 or 256).
MAGIMAGE_API void mag_put_header(mag_sink *sink, const mag_start_facts *start, int16_t width,
                                 int16_t height, int16_t palette_entries,
                                 const mag_area_sizes &sizes);
// `entries` entries of `palette` (red, green, blue) as green, red, blue.
MAGIMAGE_API void mag_put_palette(mag_sink *sink, int entries, const uint8_t *palette);

// After the last line: the file up to its pixel data onto `out` (the texts,
// the header with the sizes of the lines coded, the palette of
// mag_stored_entries entries, flag A and flag B); the pixel data the lines
// gave follow it.  Lines not coded count as lines of flag bytes of 0.
MAGIMAGE_API void mag_encode_put_start(mag_encoder *encoder, const mag_start_facts *start,
                                       const uint8_t *palette, mag_sink *out);

// A picture in memory: index rows and a palette.
struct mag_indexed_picture {
    int32_t width = 0, height = 0;
    int colours = 16;                 // 16 or 256: the depth written
    const uint8_t *palette = nullptr; // mag_stored_entries(colours) entries
    const uint8_t *indexes = nullptr; // row y at indexes + y * row_stride
    size_t row_stride = 0;
    const mag_start_facts *start = nullptr;   // null: this library's
};

// The whole MAG file of `picture` onto `out`, in the order of the file (no
// work files: the pixel data are held in memory until the header can be
// written with their sizes).  RES_DATA_SIZE_ERROR, RES_NO_MEMORY as
// mag_encode_begin, RES_WRITE_ERROR when `out` fails.
MAGIMAGE_API result_code mag_encode_picture(const mag_indexed_picture *picture, mag_sink *out);

#endif
