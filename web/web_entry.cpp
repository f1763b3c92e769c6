// SPDX-License-Identifier: MIT
// The C calls of the page's WebAssembly module: a picture decoded whole into
// its facts and RGBA rows, indexed rows encoded into MAG bytes, the masks of
// the transitions and a compositor frame.  Every call returns a status or a
// block the caller releases with its own call.
#include <cstdint>
#include <cstring>
#include <new>

#include "choose_pixels.h"
#include "magimage.h"
#include "transitions.h"

#define WEB_API extern "C" __attribute__((used, visibility("default")))

// A picture decoded whole.
struct web_picture {
    mag_status status = MAG_OK;
    mag_info info = {};
    mag_damage_counts damage = {};
    uint8_t *rgba = nullptr;   // rgb_width x height, 4 bytes a pixel
    uint8_t *comment = nullptr;
};

// The facts web_fact gives, by number; the module names them.
enum web_fact_number : int {
    FACT_WIDTH, FACT_HEIGHT, FACT_COLOURS, FACT_X_START, FACT_Y_START,
    FACT_MACHINE_CODE, FACT_MACHINE_FLAGS, FACT_SCREEN_MODE, FACT_LINES_200,
    FACT_VARIANT, FACT_PIXELS, FACT_RGB_WIDTH, FACT_SHOWN_WIDTH, FACT_SHOWN_HEIGHT,
    FACT_MACHINE_NAME_LENGTH, FACT_USER_NAME_LENGTH, FACT_COMMENT_LENGTH,
    FACT_PIXEL_DATA_MISSING, FACT_FLAG_A_MISSING, FACT_FLAG_B_MISSING,
    FACT_COPIES_OUTSIDE, FACT_EIGHT_COLOUR_VALUES, FACT_AREAS_PAST_END,
};

// The rows of the decoder's picture as RGBA into the picture: all of them
// decoded at once into the back of the block, each pixel then moved to its
// place from the front on (a pixel's RGBA place never lies past its RGB).
static mag_status decode_rgba(mag_decoder *decoder, web_picture *picture)
{
    const mag_info &info = picture->info;
    const size_t pixels = size_t{info.rgb_width} * info.height;
    picture->rgba = new (std::nothrow) uint8_t[pixels * 4];
    if (picture->rgba == nullptr)
        return MAG_NO_MEMORY;
    uint8_t *rgb = picture->rgba + pixels;
    mag_status status = mag_decoder_rgb_rows(decoder, rgb, size_t{info.rgb_width} * 3, info.height);
    if (status != MAG_OK)
        return status;
    uint8_t *out = picture->rgba;
    for (size_t i = 0; i < pixels; ++i, rgb += 3, out += 4) {
        const uint8_t r = rgb[0], g = rgb[1], b = rgb[2];
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = 0xFF;
    }
    return mag_decoder_damage(decoder, &picture->damage);
}

// The comment out of the decoder, which the picture outlives.
static mag_status keep_comment(web_picture *picture)
{
    mag_info &info = picture->info;
    picture->comment = new (std::nothrow) uint8_t[info.comment_length + 1];
    if (picture->comment == nullptr)
        return MAG_NO_MEMORY;
    if (info.comment_length > 0)
        std::memcpy(picture->comment, info.comment, info.comment_length);
    info.comment = picture->comment;
    return MAG_OK;
}

// Decodes the `size` bytes at `bytes`; null only when memory is short, else
// a picture whose status tells whether it holds rows.
WEB_API web_picture *web_decode(const uint8_t *bytes, size_t size, uint32_t max_pixels)
{
    web_picture *picture = new (std::nothrow) web_picture;
    mag_decoder *decoder = mag_decoder_new();
    if (picture == nullptr || decoder == nullptr) {
        delete picture;
        mag_decoder_free(decoder);
        return nullptr;
    }
    mag_limits limits;
    mag_limits_default(&limits);
    if (max_pixels > 0)
        limits.max_pixels = max_pixels;
    picture->status = mag_decoder_set_limits(decoder, &limits);
    if (picture->status == MAG_OK)
        picture->status = mag_decoder_from_memory(decoder, bytes, size);
    if (picture->status == MAG_OK)
        picture->status = mag_decoder_info(decoder, &picture->info);
    if (picture->status == MAG_OK)
        picture->status = keep_comment(picture);
    if (picture->status == MAG_OK)
        picture->status = decode_rgba(decoder, picture);
    mag_decoder_free(decoder);
    return picture;
}

// A picture that holds the library's own texts and nothing more: the texts
// the page writes into a picture that brings none.  Null only when memory is
// short; released with web_picture_free.
WEB_API web_picture *web_library_texts()
{
    web_picture *picture = new (std::nothrow) web_picture;
    if (picture != nullptr)
        mag_info_library_texts(&picture->info);
    return picture;
}

WEB_API void web_picture_free(web_picture *picture)
{
    if (picture == nullptr)
        return;
    delete[] picture->rgba;
    delete[] picture->comment;
    delete picture;
}

WEB_API int web_status(const web_picture *picture) { return picture->status; }
WEB_API const char *web_status_text(int status)
{
    return mag_strerror(static_cast<mag_status>(status));
}

// Fact `number` (a web_fact_number); 0 for a number that is none.
WEB_API double web_fact(const web_picture *picture, int number)
{
    const mag_info &i = picture->info;
    const mag_damage_counts &d = picture->damage;
    const double facts[] = {
        double(i.width), double(i.height), double(i.colours), double(i.x_start),
        double(i.y_start), double(i.machine_code), double(i.machine_flags),
        double(i.screen_mode), double(i.lines_200), double(i.variant), double(i.pixels),
        double(i.rgb_width), double(i.shown_width), double(i.shown_height),
        double(i.machine_name_length), double(i.user_name_length), double(i.comment_length),
        double(d.pixel_data_missing), double(d.flag_a_missing), double(d.flag_b_missing),
        double(d.copies_outside), double(d.eight_colour_values), double(d.areas_past_end),
    };
    return number >= 0 && size_t(number) < sizeof facts / sizeof facts[0] ? facts[number] : 0;
}

WEB_API const uint8_t *web_palette(const web_picture *picture) { return &picture->info.palette[0][0]; }
WEB_API const uint8_t *web_machine_name(const web_picture *picture) { return picture->info.machine_name; }
WEB_API const uint8_t *web_user_name(const web_picture *picture) { return picture->info.user_name; }
WEB_API const uint8_t *web_comment(const web_picture *picture) { return picture->info.comment; }
WEB_API const uint8_t *web_rgba(const web_picture *picture) { return picture->rgba; }

// The facts of a picture to encode, in the order of the module's encode().
struct web_encode_facts {
    uint32_t width, height, colours, x_start, y_start;
    uint32_t machine_code, machine_flags, screen_mode, lines_200;
    uint32_t machine_name_length, user_name_length, comment_length;
};

// The MAG file of `indexes` (width a row) under the facts, the palette
// (colours x 3 bytes) and the texts; *out and *size as mag_encode_memory.
WEB_API int web_encode(const web_encode_facts *facts, const uint8_t *palette,
                       const uint8_t *machine_name, const uint8_t *user_name,
                       const uint8_t *comment, const uint8_t *indexes, void **out,
                       size_t *size)
{
    *out = nullptr;
    *size = 0;
    if (facts->colours > 256 || facts->machine_name_length > MAG_MACHINE_NAME_BYTES ||
        facts->user_name_length > MAG_USER_NAME_BYTES)
        return MAG_INVALID_ARGUMENT;
    mag_info info = {};
    info.width = facts->width;
    info.height = facts->height;
    info.colours = facts->colours;
    std::memcpy(info.palette, palette, size_t{facts->colours} * 3);
    info.x_start = facts->x_start;
    info.y_start = facts->y_start;
    info.machine_code = uint8_t(facts->machine_code);
    info.machine_flags = uint8_t(facts->machine_flags);
    info.screen_mode = uint8_t(facts->screen_mode);
    info.lines_200 = uint8_t(facts->lines_200);
    info.variant = MAG_VARIANT_MAKI02;
    info.machine_name_length = facts->machine_name_length;
    std::memcpy(info.machine_name, machine_name, facts->machine_name_length);
    info.user_name_length = facts->user_name_length;
    std::memcpy(info.user_name, user_name, facts->user_name_length);
    info.comment = comment;
    info.comment_length = facts->comment_length;
    return mag_encode_memory(&info, indexes, facts->width, out, size);
}

WEB_API void web_free(void *block) { mag_free(block); }

WEB_API int web_transition_count() { return TRANSITION_COUNT; }
WEB_API const char *web_transition_name(int index) { return TRANSITIONS[index].name; }
WEB_API const char *web_transition_description(int index) { return TRANSITIONS[index].description; }

// The order of a transition's pixels: span, then MASK_PIXELS places.
WEB_API uint32_t *web_transition_order(int index, int32_t size, double seed)
{
    if (index < 0 || index >= TRANSITION_COUNT)
        return nullptr;
    uint32_t *order = new (std::nothrow) uint32_t[1 + size_t{MASK_PIXELS}];
    if (order == nullptr)
        return nullptr;
    transition_settings settings;
    settings.size = size;
    settings.seed = uint64_t(seed);
    order[0] = transition_order(index, settings, order + 1);
    return order;
}

WEB_API void web_order_free(uint32_t *order) { delete[] order; }

// Frame `k` of `frames` of the order: MASK_FRAME_BYTES bytes into `mask`.
WEB_API void web_mask_frame(const uint32_t *order, int32_t k, int32_t frames, uint8_t *mask)
{
    mask_frame(order + 1, order[0], k, frames, mask);
}

// A compositor frame: 640 x 400 pixels of 3 bytes chosen by the mask.
WEB_API void web_compose(const uint8_t *mask, const uint8_t *back, const uint8_t *layer,
                         uint8_t *out)
{
    choose_pixels(mask, MASK_FRAME_BYTES, back, layer, out);
}
