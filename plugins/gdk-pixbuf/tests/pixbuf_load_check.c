// SPDX-License-Identifier: MIT
/* A MAG picture through gdk-pixbuf (the loaders of GDK_PIXBUF_MODULE_FILE),
 * beside the PNG that mag2png made of it:
 *   - from the file (gdk_pixbuf_new_from_file), told as format "mag";
 *   - through a GdkPixbufLoader, all bytes in one write and a few bytes a
 *     write;
 * each the PNG's pixels, with a warning when the picture is damaged and
 * none when it is whole.
 *
 * usage: pixbuf_load_check PICTURE.mag PICTURE.png whole|damaged
 *        pixbuf_load_check --refused FILE   (an error, no pixbuf)
 *        pixbuf_load_check --same PICTURE.png THUMBNAIL.png   (the colours of
 *        mag2png's PNG in another program's picture of the same size) */
#include <stdio.h>
#include <string.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

static const char *picture_name;
static int warnings;

static int failed(const char *what)
{
    fprintf(stderr, "FAIL: %s: %s\n", picture_name, what);
    return 0;
}

/* Whether `format` is the loader's. */
static int is_mag_format(GdkPixbufFormat *format)
{
    gchar *name = format != NULL ? gdk_pixbuf_format_get_name(format) : NULL;
    int mag = name != NULL && strcmp(name, "mag") == 0;
    g_free(name);
    return mag;
}

static void count_warning(const gchar *domain, GLogLevelFlags level, const gchar *message,
                          gpointer user_data)
{
    (void)domain;
    (void)level;
    (void)user_data;
    fprintf(stderr, "%s: warning: %s\n", picture_name, message);
    ++warnings;
}

/* The same size and the same colours, pixel by pixel. */
static int same_pixels(const GdkPixbuf *got, const GdkPixbuf *expected, const char *way)
{
    int width = gdk_pixbuf_get_width(expected), height = gdk_pixbuf_get_height(expected);
    int channels = gdk_pixbuf_get_n_channels(expected);
    int x, y;
    if (gdk_pixbuf_get_width(got) != width || gdk_pixbuf_get_height(got) != height) {
        fprintf(stderr, "FAIL: %s: %s: %d x %d pixels, not %d x %d\n", picture_name, way,
                gdk_pixbuf_get_width(got), gdk_pixbuf_get_height(got), width, height);
        return 0;
    }
    if (gdk_pixbuf_get_n_channels(got) != 3 || gdk_pixbuf_get_has_alpha(got))
        return failed("not 3 channels without alpha");
    for (y = 0; y < height; ++y)
        for (x = 0; x < width; ++x) {
            const guchar *a = gdk_pixbuf_read_pixels(got) + y * gdk_pixbuf_get_rowstride(got) + x * 3;
            const guchar *b = gdk_pixbuf_read_pixels(expected) +
                              y * gdk_pixbuf_get_rowstride(expected) + x * channels;
            if (memcmp(a, b, 3) != 0) {
                fprintf(stderr, "FAIL: %s: %s: pixel %d,%d is %02x%02x%02x, not %02x%02x%02x\n",
                        picture_name, way, x, y, a[0], a[1], a[2], b[0], b[1], b[2]);
                return 0;
            }
        }
    return 1;
}

/* The picture through a loader, `chunk` bytes a write (0: all at once). */
static GdkPixbuf *load_by_loader(const guchar *bytes, gsize size, gsize chunk, GError **error)
{
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    GdkPixbuf *pixbuf = NULL;
    gsize at = 0;
    gboolean written = TRUE;
    if (chunk == 0)
        chunk = size;
    while (written && at < size) {
        gsize part = size - at < chunk ? size - at : chunk;
        written = gdk_pixbuf_loader_write(loader, bytes + at, part, error);
        at += part;
    }
    if (gdk_pixbuf_loader_close(loader, written ? error : NULL) && written) {
        if (!is_mag_format(gdk_pixbuf_loader_get_format(loader)))
            failed("the loader's format is not \"mag\"");
        else
            pixbuf = g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
    return pixbuf;
}

static int check_picture(const char *mag_name, const char *png_name, int damaged)
{
    static const gsize chunks[] = {0, 7, 1};
    GError *error = NULL;
    GdkPixbuf *expected = gdk_pixbuf_new_from_file(png_name, &error);
    GdkPixbuf *got;
    gchar *bytes;
    gsize size, i;
    int ok = 1;
    if (expected == NULL) {
        fprintf(stderr, "FAIL: %s: %s\n", png_name, error->message);
        return 0;
    }
    if (!is_mag_format(gdk_pixbuf_get_file_info(mag_name, NULL, NULL)))
        ok = failed("the file's format is not \"mag\"");
    got = gdk_pixbuf_new_from_file(mag_name, &error);
    if (got == NULL) {
        fprintf(stderr, "FAIL: %s: %s\n", mag_name, error->message);
        return 0;
    }
    ok = same_pixels(got, expected, "from the file") && ok;
    g_object_unref(got);
    if (!g_file_get_contents(mag_name, &bytes, &size, &error)) {
        fprintf(stderr, "FAIL: %s: %s\n", mag_name, error->message);
        return 0;
    }
    for (i = 0; i < sizeof chunks / sizeof chunks[0]; ++i) {
        got = load_by_loader((const guchar *)bytes, size, chunks[i], &error);
        if (got == NULL) {
            fprintf(stderr, "FAIL: %s: loader by %u bytes: %s\n", mag_name, (unsigned)chunks[i],
                    error != NULL ? error->message : "no pixbuf");
            g_clear_error(&error);
            ok = 0;
            continue;
        }
        ok = same_pixels(got, expected, "through a loader") && ok;
        g_object_unref(got);
    }
    g_free(bytes);
    g_object_unref(expected);
    /* One warning for each of the four loads of a damaged picture. */
    if (damaged ? warnings != 4 : warnings != 0) {
        fprintf(stderr, "FAIL: %s: %d warnings\n", mag_name, warnings);
        ok = 0;
    }
    return ok;
}

/* A file the loader must refuse with an error of its own, whole and bit by bit. */
static int check_refused(const char *name)
{
    GError *error = NULL;
    gchar *bytes;
    gsize size;
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(name, &error);
    int ok = 1;
    if (pixbuf != NULL || error == NULL || strstr(error->message, "MAG picture: ") == NULL)
        ok = failed("not refused by the loader");
    else
        printf("%s: %s\n", name, error->message);
    g_clear_error(&error);
    if (pixbuf != NULL)
        g_object_unref(pixbuf);
    if (!g_file_get_contents(name, &bytes, &size, NULL))
        return failed("cannot be read");
    pixbuf = load_by_loader((const guchar *)bytes, size, 3, &error);
    if (pixbuf != NULL || error == NULL || strstr(error->message, "MAG picture: ") == NULL)
        ok = failed("not refused through a loader");
    g_clear_error(&error);
    if (pixbuf != NULL)
        g_object_unref(pixbuf);
    g_free(bytes);
    return ok;
}

int main(int argc, char **argv)
{
    g_log_set_handler("GdkPixbuf-MAG", G_LOG_LEVEL_WARNING, count_warning, NULL);
    if (argc == 3 && strcmp(argv[1], "--refused") == 0) {
        picture_name = argv[2];
        return check_refused(argv[2]) ? 0 : 1;
    }
    if (argc == 4 && strcmp(argv[1], "--same") == 0) {
        GdkPixbuf *png, *other;
        int same;
        picture_name = argv[3];
        png = gdk_pixbuf_new_from_file(argv[2], NULL);
        other = gdk_pixbuf_new_from_file(argv[3], NULL);
        same = png != NULL && other != NULL && same_pixels(png, other, "beside mag2png's");
        if (png == NULL || other == NULL)
            failed("cannot be read");
        g_clear_object(&png);
        g_clear_object(&other);
        return same ? 0 : 1;
    }
    if (argc != 4 || (strcmp(argv[3], "whole") != 0 && strcmp(argv[3], "damaged") != 0)) {
        fprintf(stderr, "usage: pixbuf_load_check PICTURE.mag PICTURE.png whole|damaged\n"
                        "       pixbuf_load_check --refused FILE\n");
        return 2;
    }
    picture_name = argv[1];
    return check_picture(argv[1], argv[2], strcmp(argv[3], "damaged") == 0) ? 0 : 1;
}
