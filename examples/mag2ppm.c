// SPDX-License-Identifier: MIT
/* mag2ppm: a MAG picture to a PPM picture ("P6", three bytes a pixel) on
 * standard output, on the C interface of the magimage library:
 *
 *     mag2ppm PICTURE.mag > PICTURE.ppm
 *
 * Built with the tool set, and against the installed library:
 *     cc -std=c99 mag2ppm.c $(pkg-config --cflags --libs magimage)
 * or with find_package(magimage) and the target magimage::magimage. */
#include <stdio.h>
#include <stdlib.h>

#include <magimage/magimage.h>

static int fail(const char *name, mag_status status)
{
    fprintf(stderr, "mag2ppm: %s: %s\n", name, mag_strerror(status));
    return 1;
}

int main(int argc, char **argv)
{
    FILE *in;
    mag_decoder *decoder;
    mag_info info;
    mag_damage_counts damage;
    mag_status status;
    unsigned char *row, *pixels;
    uint32_t x, y;
    int result = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: mag2ppm PICTURE.mag > PICTURE.ppm\n");
        return 2;
    }
    in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    decoder = mag_decoder_new();
    if (decoder == NULL) {
        fclose(in);
        return fail(argv[1], MAG_NO_MEMORY);
    }
    /* The facts (texts, header, palette), then the rows one by one. */
    mag_decoder_from_file(decoder, in);
    status = mag_decoder_info(decoder, &info);
    row = status == MAG_OK ? malloc(info.width) : NULL;
    pixels = status == MAG_OK ? malloc(3 * (size_t)info.width) : NULL;
    if (status == MAG_OK && (row == NULL || pixels == NULL))
        status = MAG_NO_MEMORY;
    if (status == MAG_OK) {
        printf("P6\n%lu %lu\n255\n", (unsigned long)info.width, (unsigned long)info.height);
        for (y = 0; y < info.height && status == MAG_OK; ++y) {
            status = mag_decoder_rows(decoder, row, info.width, 1);
            for (x = 0; x < info.width; ++x) { /* palette entries: red, green, blue */
                pixels[3 * x] = info.palette[row[x]][0];
                pixels[3 * x + 1] = info.palette[row[x]][1];
                pixels[3 * x + 2] = info.palette[row[x]][2];
            }
            fwrite(pixels, 1, 3 * (size_t)info.width, stdout);
        }
    }
    if (status != MAG_OK) {
        result = fail(argv[1], status);
    } else if (mag_decoder_damage(decoder, &damage) == MAG_OK &&
               (damage.pixel_data_missing || damage.flag_a_missing || damage.flag_b_missing ||
                damage.copies_outside || damage.eight_colour_values || damage.areas_past_end)) {
        fprintf(stderr, "mag2ppm: %s: damaged; missing parts were filled in\n", argv[1]);
        result = 1;
    }
    free(row);
    free(pixels);
    mag_decoder_free(decoder);
    fclose(in);
    if (result == 0 && (fflush(stdout) != 0 || ferror(stdout)))
        result = 1;
    return result;
}
