// SPDX-License-Identifier: MIT
/* magimage/magimage.h - the C interface of the magimage library: MAG
 * pictures (the PC-98 picture format, files beginning "MAKI02  ", and the
 * older "MAKI01A " and "MAKI01B ") decoded into palette indexes and encoded
 * from them (as MAKI02).
 *
 * C99 or C++; every name is prefixed mag_ or MAG_.  Both contexts, the
 * decoder and the encoder, are opaque: made with *_new, released with
 * *_free.  Every call returns at once with a status (MAG_OK or the kind of
 * failure), never aborts the program and never prints.  The library holds
 * no global state: contexts may be used on several threads, each context on
 * one thread at a time.
 *
 * Decoding:
 *
 *     mag_decoder *dec = mag_decoder_new();
 *     mag_decoder_from_memory(dec, bytes, size);     (or _from_file, _from_reader)
 *     mag_info info;
 *     if (mag_decoder_info(dec, &info) == MAG_OK)    (the header: no pixel yet)
 *         mag_decoder_rows(dec, indexes, info.width, info.height);
 *         (or mag_decoder_rgb_rows(dec, rgb, 3 * info.rgb_width, info.height))
 *     mag_decoder_free(dec);
 *
 * Encoding:
 *
 *     mag_encoder *enc = mag_encoder_new();
 *     mag_encoder_begin(enc, &info, write, user);
 *     mag_encoder_rows(enc, indexes, stride, rows);  (as often as needed)
 *     mag_encoder_end(enc);                          (the file goes out here)
 *     mag_encoder_free(enc);
 *
 * or all at once: mag_encode_memory(&info, indexes, stride, &out, &size).
 */
#ifndef MAGIMAGE_MAGIMAGE_H
#define MAGIMAGE_MAGIMAGE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* MAG_API marks the calls the shared library exports; a build may define it
 * itself (empty, say) before this header. */
#ifndef MAG_API
#if defined(__GNUC__) || defined(__clang__)
#define MAG_API __attribute__((visibility("default")))
#else
#define MAG_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Version */

#define MAGIMAGE_VERSION_MAJOR 3
#define MAGIMAGE_VERSION_MINOR 1
#define MAGIMAGE_VERSION_PATCH 0

/* The library's version as "MAJOR.MINOR.PATCH" (of the library loaded, which
 * may be newer than the header). */
MAG_API const char *mag_version(void);

/* ------------------------------------------------------------------------
 * Statuses */

typedef enum mag_status {
    MAG_OK = 0,
    MAG_EMPTY_INPUT = 1,       /* the input holds no byte */
    MAG_NOT_MAG = 2,           /* the input is not a MAG picture */
    MAG_TRUNCATED = 3,         /* the input ends before the header is whole */
    MAG_BAD_HEADER = 4,        /* the header states no picture (a size below 1) */
    MAG_BEYOND_LIMITS = 5,     /* the picture is larger than the limits */
    MAG_NO_MEMORY = 6,         /* memory could not be had */
    MAG_READ_ERROR = 7,        /* the file or the read function failed */
    MAG_WRITE_ERROR = 8,       /* the write function failed */
    MAG_INVALID_ARGUMENT = 9,  /* an argument the call cannot take */
    MAG_BAD_STATE = 10,        /* the call does not fit what the context did so far */
    MAG_UNSUPPORTED = 11,      /* a variant of the format this library cannot write */
    MAG_STATUS_INT = -0x7FFFFFFF - 1  /* none: makes every int a value of the type */
} mag_status;

/* A constant English text for every status; "unknown status" for a value
 * that is none.  Never null. */
MAG_API const char *mag_strerror(mag_status status);

/* ------------------------------------------------------------------------
 * Limits */

/* What a decoder takes: a picture whose header states more is refused with
 * MAG_BEYOND_LIMITS by mag_decoder_info, before anything is allocated for
 * it.  Every field at least 1. */
typedef struct mag_limits {
    uint64_t max_pixels;   /* width x height */
    uint32_t max_width;
    uint32_t max_height;
    uint64_t reserved[4];  /* 0 */
} mag_limits;

/* The defaults: everything the format holds, 32767 x 32767 pixels. */
MAG_API void mag_limits_default(mag_limits *limits);

/* ------------------------------------------------------------------------
 * The facts of a picture */

/* The variants of the format, by the file's magic.  This version reads all
 * three and writes MAKI02; the values after them are kept for variants
 * still to come.  A MAKI01 picture is told in MAKI02's terms: its extension
 * flags as the screen mode MAKI02 states for them (200 lines 0x01, 8
 * digital colours 0x06, and so 8 colours), machine code and flags 0, its
 * 20-byte user field as the user name (its first 18 bytes) and the comment
 * (the rest, up to a 0x1A). */
typedef enum mag_variant {
    MAG_VARIANT_MAKI02 = 0,
    MAG_VARIANT_MAKI01A = 1,   /* "MAKI01A ": rows stored against the row 2 above */
    MAG_VARIANT_MAKI01B = 2    /* "MAKI01B ": against the row 4 above */
} mag_variant;

/* What the stored values of a picture are.  MSX pictures (machine code
 * 0x03) tell it in their model flags; every other picture holds palette
 * indexes.  The bytes of a row are the values themselves at 256 colours and
 * two values a byte (the left one in the high bits) at 8 and 16 colours. */
typedef enum mag_pixels {
    MAG_PIXELS_PALETTE = 0,        /* palette indexes */
    MAG_PIXELS_YJK = 1,            /* MSX YJK bytes (SCREEN 12), a pixel a byte */
    MAG_PIXELS_YJK_PALETTE = 2,    /* YJK bytes with palette pixels (SCREEN 10, 11) */
    MAG_PIXELS_SCREEN6 = 3         /* MSX SCREEN 6: four 2-bit indexes a byte */
} mag_pixels;

enum {
    MAG_MACHINE_NAME_BYTES = 4,
    MAG_USER_NAME_BYTES = 18
};

/* What a decoder tells of a picture, and what an encoder writes.  Texts are
 * bytes as stored (Shift-JIS on the PC-98), not zero-terminated. */
typedef struct mag_info {
    uint32_t width;                  /* 1 to 32767 */
    uint32_t height;                 /* 1 to 32767 */
    uint32_t colours;                /* 8, 16 or 256 */
    uint8_t palette[256][3];         /* red, green, blue, 0-255: the first
                                      * `colours` entries are the picture's */
    uint32_t x_start, y_start;       /* the position on the screen */
    uint8_t machine_code;            /* the header's machine code */
    uint8_t machine_flags;           /* its model flags */
    uint8_t screen_mode;             /* the screen mode byte as stored */
    uint8_t lines_200;               /* 1: the 200-line flag (doubled lines) */
    int32_t variant;                 /* a mag_variant */
    uint8_t machine_name[MAG_MACHINE_NAME_BYTES];  /* the text area's fields: */
    uint32_t machine_name_length;
    uint8_t user_name[MAG_USER_NAME_BYTES];
    uint32_t user_name_length;
    const uint8_t *comment;          /* decoding: valid as long as the decoder */
    size_t comment_length;
    int32_t pixels;                  /* a mag_pixels kind (decoding; the
                                      * encoder writes the rows as given) */
    uint32_t rgb_width;              /* pixels in a row of colours: the width
                                      * for palette indexes, the bytes of a
                                      * row at YJK, 4 a byte at SCREEN 6 */
    uint32_t shown_width;            /* the size the picture's machine showed
                                      * (rgb_width x height with columns or */
    uint32_t shown_height;           /* rows twice, by the machine code, the
                                      * model flags and the 200-line flag) */
    uint32_t reserved[28];           /* 0 */
} mag_info;

/* Fills the text fields of `info` (machine_name, user_name, comment and
 * their lengths) with the library's own texts, those an encoding without
 * texts of the caller's would carry: the machine name "PC98", the user name
 * " Quoralen for DOS " and the comment of three blanks.  The comment points
 * into the library, valid as long as it is loaded.  The other fields stay
 * as they are; null is fine. */
MAG_API void mag_info_library_texts(mag_info *info);

/* ------------------------------------------------------------------------
 * Decoding */

typedef struct mag_decoder mag_decoder;

/* A read function: up to `size` bytes into `buffer`; gives the number of
 * bytes read, 0 at the end of the input, MAG_READ_FAILED after an error. */
typedef size_t (*mag_read_fn)(void *user, void *buffer, size_t size);
#define MAG_READ_FAILED ((size_t)-1)

/* A new decoder with the default limits; null when memory is short. */
MAG_API mag_decoder *mag_decoder_new(void);
/* Releases the decoder and what it holds (not its input); null is fine. */
MAG_API void mag_decoder_free(mag_decoder *decoder);

/* The limits of the decoding, before mag_decoder_info. */
MAG_API mag_status mag_decoder_set_limits(mag_decoder *decoder, const mag_limits *limits);

/* The input, one per decoder, before mag_decoder_info:
 * - `size` bytes at `data`, which stay the caller's and must stay valid
 *   until the decoder is freed;
 * - a stream from its position (not closed by the decoder); when it cannot
 *   be repositioned, the areas are read in the order they are stored;
 * - a read function, called with `user` until it gives 0: the decoder holds
 *   the bytes it reads, up to the end of the last area the header states
 *   (it reads no further). */
MAG_API mag_status mag_decoder_from_memory(mag_decoder *decoder, const void *data, size_t size);
MAG_API mag_status mag_decoder_from_file(mag_decoder *decoder, FILE *file);
MAG_API mag_status mag_decoder_from_reader(mag_decoder *decoder, mag_read_fn read, void *user);

/* Reads the picture's start (texts, header, palette) and prepares its
 * decoding.  MAG_EMPTY_INPUT, MAG_NOT_MAG, MAG_TRUNCATED, MAG_BAD_HEADER,
 * MAG_BEYOND_LIMITS, MAG_NO_MEMORY, MAG_READ_ERROR; MAG_BAD_STATE without an
 * input.  May be called again: the same status, the same facts. */
MAG_API mag_status mag_decoder_info(mag_decoder *decoder, mag_info *info);

/* The next `rows` rows of palette indexes, top to bottom: row i at
 * indexes + i * stride (stride at least the width), width indexes each,
 * the values as stored (below 16 at 8 and 16 colours).  Any number of rows
 * a call; 0 does nothing.  MAG_BAD_STATE before mag_decoder_info succeeded,
 * or for more rows than are left (nothing is decoded then); MAG_READ_ERROR
 * when the input fails.  A damaged file still gives every row (see
 * mag_decoder_damage). */
MAG_API mag_status mag_decoder_rows(mag_decoder *decoder, uint8_t *indexes, size_t stride,
                                    uint32_t rows);

/* The next `rows` rows as colours: rgb_width pixels of red, green and blue
 * each, row i at rgb + i * stride (stride at least 3 x rgb_width).  Palette
 * indexes are looked up in the palette; the MSX kinds are turned into
 * colours as the V9958 shows them.  Statuses as mag_decoder_rows, which it
 * shares the rows with: each row is decoded once, by one of them. */
MAG_API mag_status mag_decoder_rgb_rows(mag_decoder *decoder, uint8_t *rgb, size_t stride,
                                        uint32_t rows);

/* What the file lacked for the rows decoded so far, one count per kind; all
 * 0 for a whole file. */
typedef struct mag_damage_counts {
    int64_t pixel_data_missing;    /* pixel data bytes past the end (read as 0xFF) */
    int64_t flag_a_missing;        /* flag A bytes the rows needed */
    int64_t flag_b_missing;        /* flag B bytes for flag A bits of 1 */
    int64_t copies_outside;        /* units copied from outside the picture (00 00) */
    int64_t eight_colour_values;   /* pixels of 8 to 15 in an 8-colour picture */
    int64_t areas_past_end;        /* areas stored as reaching past the end */
    int64_t reserved[4];           /* 0 */
} mag_damage_counts;

/* The damage so far; MAG_BAD_STATE before mag_decoder_info succeeded.  A
 * picture is damaged when any count is above 0. */
MAG_API mag_status mag_decoder_damage(const mag_decoder *decoder, mag_damage_counts *damage);

/* ------------------------------------------------------------------------
 * Encoding */

typedef struct mag_encoder mag_encoder;

/* A write function: takes `size` bytes; 0 when it did, anything else when it
 * failed (the encoding then fails with MAG_WRITE_ERROR). */
typedef int (*mag_write_fn)(void *user, const void *data, size_t size);

/* A new encoder; null when memory is short. */
MAG_API mag_encoder *mag_encoder_new(void);
/* Releases the encoder and what it holds; null is fine. */
MAG_API void mag_encoder_free(mag_encoder *encoder);

/* Starts a picture of `info`: width and height 1 to 32767, colours 8, 16 or
 * 256, x start on the grid of the colours (a multiple of 8 pixels at 8 and
 * 16 colours, of 4 at 256) with x start + width and y start + height at
 * most 65536, variant MAKI02, the machine name and user name at most 4 and
 * 18 bytes (filled up with blanks), no byte 0x00 in the texts and no 0x1A
 * in the comment.  The screen mode written holds the colours and the
 * 200-line flag of `info`, with the other bits of its screen_mode.  The file
 * goes to `write` at mag_encoder_end.  MAG_INVALID_ARGUMENT,
 * MAG_UNSUPPORTED (another variant), MAG_NO_MEMORY; MAG_BAD_STATE while a
 * picture is begun and not ended. */
MAG_API mag_status mag_encoder_begin(mag_encoder *encoder, const mag_info *info,
                                     mag_write_fn write, void *user);

/* The next `rows` rows: row i at indexes + i * stride, width indexes each,
 * below the colours.  MAG_INVALID_ARGUMENT for an index of a colour the
 * picture lacks (or a stride below the width), MAG_BAD_STATE before begin or
 * for more rows than are left; the picture then fails. */
MAG_API mag_status mag_encoder_rows(mag_encoder *encoder, const uint8_t *indexes, size_t stride,
                                    uint32_t rows);

/* After the last row: writes the whole file.  MAG_WRITE_ERROR,
 * MAG_BAD_STATE before every row was given.  The encoder can then begin
 * another picture. */
MAG_API mag_status mag_encoder_end(mag_encoder *encoder);

/* The whole file of a picture of `info` whose rows stand `stride` apart at
 * `indexes`, in a block of the library's: *out (to be released with
 * mag_free) and *size; both 0 after a failure. */
MAG_API mag_status mag_encode_memory(const mag_info *info, const uint8_t *indexes, size_t stride,
                                     void **out, size_t *size);

/* Releases a block the library gave; null is fine. */
MAG_API void mag_free(void *block);

#ifdef __cplusplus
}
#endif

#endif
