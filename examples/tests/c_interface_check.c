// SPDX-License-Identifier: MIT
/* The C interface as a C program sees it, over a MAG picture and the PNG
 * that mag2png made of it:
 *   - decoded from memory (all rows in one call), from a stream (one row a
 *     call) and through a read function (a few bytes a call, seven rows a
 *     call): the same indexes, no damage, and the PNG's pixels through the
 *     palette;
 *   - encoded again from the decoded facts and indexes, to memory and
 *     through a write function (five rows a call): the picture's own bytes.
 *
 * usage: c_interface_check PICTURE.mag PICTURE.png */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <png.h>

#include <magimage/magimage.h>

static const char *picture_name;

static int failed(const char *what)
{
    fprintf(stderr, "FAIL: %s: %s\n", picture_name, what);
    return 0;
}

static int status_is_ok(mag_status status, const char *what)
{
    if (status != MAG_OK) {
        fprintf(stderr, "FAIL: %s: %s: %s\n", picture_name, what, mag_strerror(status));
        return 0;
    }
    return 1;
}

/* Every byte of a file; null when it cannot be read. */
static unsigned char *file_bytes(const char *name, size_t *size)
{
    FILE *in = fopen(name, "rb");
    unsigned char *bytes = NULL;
    long length;
    if (in == NULL)
        return NULL;
    if (fseek(in, 0, SEEK_END) == 0 && (length = ftell(in)) > 0 && fseek(in, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)length);
        if (bytes != NULL && fread(bytes, 1, (size_t)length, in) != (size_t)length) {
            free(bytes);
            bytes = NULL;
        }
        *size = (size_t)length;
    }
    fclose(in);
    return bytes;
}

/* A read function over a stream that gives at most 5 bytes a call. */
static size_t read_a_few(void *user, void *buffer, size_t size)
{
    size_t got = fread(buffer, 1, size < 5 ? size : 5, (FILE *)user);
    return ferror((FILE *)user) ? MAG_READ_FAILED : got;
}

/* The whole picture by `rows_a_call` rows a call; its facts in *info. */
static unsigned char *decode_rows(mag_decoder *decoder, uint32_t rows_a_call, mag_info *info)
{
    unsigned char *indexes;
    mag_damage_counts damage;
    uint32_t y, rows;
    if (!status_is_ok(mag_decoder_info(decoder, info), "info"))
        return NULL;
    indexes = malloc((size_t)info->width * info->height);
    if (indexes == NULL)
        return NULL;
    for (y = 0; y < info->height; y += rows) {
        rows = info->height - y < rows_a_call ? info->height - y : rows_a_call;
        if (!status_is_ok(mag_decoder_rows(decoder, indexes + (size_t)y * info->width,
                                           info->width, rows), "rows")) {
            free(indexes);
            return NULL;
        }
    }
    if (mag_decoder_rows(decoder, indexes, info->width, 1) != MAG_BAD_STATE ||
        !status_is_ok(mag_decoder_damage(decoder, &damage), "damage") ||
        damage.pixel_data_missing || damage.flag_a_missing || damage.flag_b_missing ||
        damage.copies_outside || damage.eight_colour_values || damage.areas_past_end) {
        free(indexes);
        failed("a row past the end, or damage in a whole file");
        return NULL;
    }
    return indexes;
}

/* The three inputs give the same facts and indexes; the first in *info. */
static unsigned char *decode_three_ways(const unsigned char *file, size_t size, const char *name,
                                        mag_info *info)
{
    mag_decoder *decoders[3];
    unsigned char *indexes[3] = {NULL, NULL, NULL};
    mag_info facts[3];
    FILE *streams[2];
    const uint32_t rows_a_call[3] = {0xFFFFFFFFu, 1, 7};
    int i, same = 1;
    streams[0] = fopen(name, "rb");
    streams[1] = fopen(name, "rb");
    for (i = 0; i < 3; ++i)
        decoders[i] = mag_decoder_new();
    if (streams[0] == NULL || streams[1] == NULL || !decoders[0] || !decoders[1] || !decoders[2])
        return NULL;
    mag_decoder_from_memory(decoders[0], file, size);
    mag_decoder_from_file(decoders[1], streams[0]);
    mag_decoder_from_reader(decoders[2], read_a_few, streams[1]);
    for (i = 0; i < 3; ++i) {
        /* All rows at once: as many as the picture has. */
        uint32_t rows = rows_a_call[i];
        if (i == 0 && mag_decoder_info(decoders[0], &facts[0]) == MAG_OK)
            rows = facts[0].height;
        indexes[i] = decode_rows(decoders[i], rows, &facts[i]);
        if (indexes[i] == NULL)
            same = 0;
    }
    for (i = 1; i < 3 && same; ++i) {
        facts[i].comment = facts[0].comment; /* each points into its own decoder */
        if (memcmp(&facts[i], &facts[0], sizeof facts[0]) != 0 ||
            memcmp(indexes[i], indexes[0], (size_t)facts[0].width * facts[0].height) != 0)
            same = failed("the inputs decode differently");
    }
    *info = facts[0];
    if (same && info->comment_length > 0)
        info->comment = (const uint8_t *)memcpy(malloc(info->comment_length), info->comment,
                                                info->comment_length);
    for (i = 0; i < 3; ++i)
        mag_decoder_free(decoders[i]);
    fclose(streams[0]);
    fclose(streams[1]);
    free(indexes[1]);
    free(indexes[2]);
    if (!same) {
        free(indexes[0]);
        return NULL;
    }
    return indexes[0];
}

/* The indexes through the palette are the PNG's pixels. */
static int same_as_png(const char *png_name, const mag_info *info, const unsigned char *indexes)
{
    png_image image;
    unsigned char *pixels;
    size_t i, count = (size_t)info->width * info->height;
    int same = 1;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, png_name))
        return failed("mag2png's picture cannot be read");
    image.format = PNG_FORMAT_RGB;
    pixels = malloc(PNG_IMAGE_SIZE(image));
    if (pixels == NULL || !png_image_finish_read(&image, NULL, pixels, 0, NULL)) {
        free(pixels);
        return failed("mag2png's picture cannot be read");
    }
    if (image.width != info->width || image.height != info->height)
        same = failed("mag2png's picture has another size");
    for (i = 0; same && i < count; ++i)
        if (memcmp(pixels + 3 * i, info->palette[indexes[i]], 3) != 0)
            same = failed("a pixel differs from mag2png's");
    free(pixels);
    return same;
}

struct output {
    unsigned char *bytes;
    size_t size;
};

static int write_to_output(void *user, const void *data, size_t size)
{
    struct output *out = user;
    unsigned char *grown = realloc(out->bytes, out->size + size);
    if (grown == NULL)
        return 1;
    memcpy(grown + out->size, data, size);
    out->bytes = grown;
    out->size += size;
    return 0;
}

/* Encoded again, both ways, the picture is its own file. */
static int encodes_to(const mag_info *info, const unsigned char *indexes,
                      const unsigned char *file, size_t size)
{
    void *bytes = NULL;
    size_t length = 0;
    struct output out = {NULL, 0};
    mag_encoder *encoder = mag_encoder_new();
    uint32_t y, rows;
    int same = 1;
    if (!status_is_ok(mag_encode_memory(info, indexes, info->width, &bytes, &length),
                      "encoding to memory"))
        same = 0;
    else if (length != size || memcmp(bytes, file, size) != 0)
        same = failed("encoded to memory, the bytes differ");
    mag_free(bytes);
    if (encoder == NULL ||
        !status_is_ok(mag_encoder_begin(encoder, info, write_to_output, &out), "begin"))
        same = 0;
    for (y = 0; same && y < info->height; y += rows) {
        rows = info->height - y < 5 ? info->height - y : 5;
        same = status_is_ok(mag_encoder_rows(encoder, indexes + (size_t)y * info->width,
                                             info->width, rows), "encoder rows");
    }
    if (same && status_is_ok(mag_encoder_end(encoder), "end") &&
        (out.size != size || memcmp(out.bytes, file, size) != 0))
        same = failed("encoded through a write function, the bytes differ");
    free(out.bytes);
    mag_encoder_free(encoder);
    return same;
}

int main(int argc, char **argv)
{
    unsigned char *file, *indexes = NULL;
    size_t size = 0;
    mag_info info;
    int ok;
    if (argc != 3) {
        fprintf(stderr, "usage: c_interface_check PICTURE.mag PICTURE.png\n");
        return 2;
    }
    picture_name = argv[1];
    file = file_bytes(argv[1], &size);
    ok = file != NULL ? 1 : failed("cannot be read");
    if (ok)
        ok = (indexes = decode_three_ways(file, size, argv[1], &info)) != NULL;
    if (ok)
        ok = same_as_png(argv[2], &info, indexes) & encodes_to(&info, indexes, file, size);
    if (ok)
        printf("%s: %lu x %lu, %lu colours, decoded and encoded alike by the C interface\n",
               argv[1], (unsigned long)info.width, (unsigned long)info.height,
               (unsigned long)info.colours);
    if (indexes != NULL && info.comment_length > 0)
        free((void *)info.comment);
    free(indexes);
    free(file);
    return ok ? 0 : 1;
}
