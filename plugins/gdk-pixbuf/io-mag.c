// SPDX-License-Identifier: MIT
/* io-mag.c - the gdk-pixbuf loader of MAG pictures ("mag", image/x-mag):
 * every program that reads pictures through gdk-pixbuf opens MAKI02,
 * MAKI01A and MAKI01B files with it, MSX pictures among them.
 *
 * Both ways in decode through the library's C interface into the pixbuf's
 * rows, as colours (palette indexes looked up, MSX kinds turned into RGB):
 *   - a whole file from its stream (load);
 *   - bytes as they come (begin_load, load_increment, stop_load): they are
 *     gathered, the picture is prepared as soon as its header is whole, and
 *     decoded at the end.
 * The library's default limits hold.  A damaged picture (a file cut short,
 * flags or pixel data missing) comes out as decoded, with a warning. */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <string.h>

#include <magimage/magimage.h>

#undef G_LOG_DOMAIN
#define G_LOG_DOMAIN "GdkPixbuf-MAG"

/* The bytes of an incremental load, and what was told of them so far. */
typedef struct mag_load {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    GByteArray *bytes;
    GdkPixbuf *pixbuf;  /* once the header was whole */
} mag_load;

/* A failure of the library as a pixbuf error. */
static void set_status_error(GError **error, mag_status status)
{
    GdkPixbufError code = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    if (status == MAG_NO_MEMORY || status == MAG_BEYOND_LIMITS)
        code = GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    else if (status == MAG_READ_ERROR)
        code = GDK_PIXBUF_ERROR_FAILED;
    g_set_error(error, GDK_PIXBUF_ERROR, code, "MAG picture: %s", mag_strerror(status));
}

/* A pixbuf of the picture's colours (not yet decoded): rgb_width x height. */
static GdkPixbuf *new_picture_pixbuf(const mag_info *info, GError **error)
{
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, (int)info->rgb_width,
                                       (int)info->height);
    if (pixbuf == NULL) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "MAG picture: no memory for %u x %u pixels", info->rgb_width, info->height);
        return NULL;
    }
    gdk_pixbuf_fill(pixbuf, 0);
    return pixbuf;
}

/* Warns of what the file lacked, when it lacked anything. */
static void warn_of_damage(const mag_decoder *decoder)
{
    mag_damage_counts damage;
    if (mag_decoder_damage(decoder, &damage) != MAG_OK)
        return;
    if (damage.pixel_data_missing > 0 || damage.flag_a_missing > 0 ||
        damage.flag_b_missing > 0 || damage.copies_outside > 0 ||
        damage.eight_colour_values > 0 || damage.areas_past_end > 0)
        g_warning("damaged MAG picture, shown as decoded: %" G_GINT64_FORMAT
                  " pixel data bytes, %" G_GINT64_FORMAT " flag A bytes and %"
                  G_GINT64_FORMAT " flag B bytes missing, %" G_GINT64_FORMAT
                  " units copied from outside the picture, %" G_GINT64_FORMAT
                  " pixels beyond 8 colours, %" G_GINT64_FORMAT " areas past the end",
                  damage.pixel_data_missing, damage.flag_a_missing, damage.flag_b_missing,
                  damage.copies_outside, damage.eight_colour_values, damage.areas_past_end);
}

/* Every row of the picture into `pixbuf` (made by new_picture_pixbuf). */
static gboolean decode_into(mag_decoder *decoder, const mag_info *info, GdkPixbuf *pixbuf,
                            GError **error)
{
    mag_status status = mag_decoder_rgb_rows(decoder, gdk_pixbuf_get_pixels(pixbuf),
                                             (size_t)gdk_pixbuf_get_rowstride(pixbuf),
                                             info->height);
    if (status != MAG_OK) {
        set_status_error(error, status);
        return FALSE;
    }
    warn_of_damage(decoder);
    return TRUE;
}

/* ------------------------------------------------------------------------
 * A whole file */

static GdkPixbuf *load_file(FILE *file, GError **error)
{
    GdkPixbuf *pixbuf = NULL;
    mag_info info;
    mag_status status;
    mag_decoder *decoder = mag_decoder_new();
    if (decoder == NULL) {
        set_status_error(error, MAG_NO_MEMORY);
        return NULL;
    }
    status = mag_decoder_from_file(decoder, file);
    if (status == MAG_OK)
        status = mag_decoder_info(decoder, &info);
    if (status != MAG_OK)
        set_status_error(error, status);
    else if ((pixbuf = new_picture_pixbuf(&info, error)) != NULL &&
             !decode_into(decoder, &info, pixbuf, error))
        g_clear_object(&pixbuf);
    mag_decoder_free(decoder);
    return pixbuf;
}

/* ------------------------------------------------------------------------
 * Bytes as they come */

static gpointer begin_load(GdkPixbufModuleSizeFunc size_func,
                           GdkPixbufModulePreparedFunc prepared_func,
                           GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data,
                           GError **error)
{
    mag_load *load = g_try_new0(mag_load, 1);
    if (load == NULL) {
        set_status_error(error, MAG_NO_MEMORY);
        return NULL;
    }
    load->size_func = size_func;
    load->prepared_func = prepared_func;
    load->updated_func = updated_func;
    load->user_data = user_data;
    load->bytes = g_byte_array_new();
    return load;
}

/* The header of the bytes so far: MAG_OK with `info` (the decoder's), or
 * MAG_TRUNCATED while it is not whole, or the failure.  The decoder reads
 * the gathered bytes, which must not grow while it lives. */
static mag_status read_header(const mag_load *load, mag_decoder *decoder, mag_info *info)
{
    mag_status status = mag_decoder_from_memory(decoder, load->bytes->data, load->bytes->len);
    return status == MAG_OK ? mag_decoder_info(decoder, info) : status;
}

/* Once the header is whole: the size asked of the program, and the pixbuf
 * (not yet decoded) handed to it. */
static gboolean prepare_picture(mag_load *load, GError **error)
{
    mag_info info;
    int width, height;
    mag_status status;
    mag_decoder *decoder = mag_decoder_new();
    if (decoder == NULL) {
        set_status_error(error, MAG_NO_MEMORY);
        return FALSE;
    }
    status = read_header(load, decoder, &info);
    mag_decoder_free(decoder);
    if (status == MAG_TRUNCATED || status == MAG_EMPTY_INPUT)
        return TRUE;
    if (status != MAG_OK) {
        set_status_error(error, status);
        return FALSE;
    }
    width = (int)info.rgb_width;
    height = (int)info.height;
    if (load->size_func != NULL) {
        load->size_func(&width, &height, load->user_data);
        if (width == 0 || height == 0) {
            g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                                "MAG picture: the program asked for no pixels");
            return FALSE;
        }
    }
    load->pixbuf = new_picture_pixbuf(&info, error);
    if (load->pixbuf == NULL)
        return FALSE;
    if (load->prepared_func != NULL)
        load->prepared_func(load->pixbuf, NULL, load->user_data);
    return TRUE;
}

static gboolean load_increment(gpointer context, const guchar *buf, guint size, GError **error)
{
    mag_load *load = context;
    g_byte_array_append(load->bytes, buf, size);
    return load->pixbuf != NULL || prepare_picture(load, error);
}

/* The end of the bytes: the picture decoded from them all. */
static gboolean finish_load(mag_load *load, GError **error)
{
    mag_info info;
    mag_status status;
    gboolean decoded;
    mag_decoder *decoder;
    if (load->pixbuf == NULL && !prepare_picture(load, error))
        return FALSE;
    decoder = mag_decoder_new();
    if (decoder == NULL) {
        set_status_error(error, MAG_NO_MEMORY);
        return FALSE;
    }
    status = read_header(load, decoder, &info);
    if (status != MAG_OK) {
        set_status_error(error, status == MAG_EMPTY_INPUT ? MAG_TRUNCATED : status);
        mag_decoder_free(decoder);
        return FALSE;
    }
    decoded = decode_into(decoder, &info, load->pixbuf, error);
    mag_decoder_free(decoder);
    if (decoded && load->updated_func != NULL)
        load->updated_func(load->pixbuf, 0, 0, gdk_pixbuf_get_width(load->pixbuf),
                           gdk_pixbuf_get_height(load->pixbuf), load->user_data);
    return decoded;
}

static gboolean stop_load(gpointer context, GError **error)
{
    mag_load *load = context;
    gboolean finished = finish_load(load, error);
    g_clear_object(&load->pixbuf);
    g_byte_array_unref(load->bytes);
    g_free(load);
    return finished;
}

/* ------------------------------------------------------------------------
 * The module */

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module)
{
    module->load = load_file;
    module->begin_load = begin_load;
    module->stop_load = stop_load;
    module->load_increment = load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info)
{
    static GdkPixbufModulePattern signature[] = {
        {"MAKI02  ", NULL, 100},
        {"MAKI01A ", NULL, 100},
        {"MAKI01B ", NULL, 100},
        {NULL, NULL, 0}
    };
    static gchar *mime_types[] = {"image/x-mag", NULL};
    static gchar *extensions[] = {"mag", "mki", "max", NULL};
    info->name = "mag";
    info->signature = signature;
    info->description = "MAG picture (PC-98)";
    info->mime_types = mime_types;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = "MIT";
}
