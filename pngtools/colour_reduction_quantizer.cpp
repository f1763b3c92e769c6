// SPDX-License-Identifier: MIT
// Colour reduction with libimagequant: its palette for the picture, with
// channels posterized to the machine's grid, and its remapping of the
// pixels to that palette, with or without dithering.
#include <cstring>
#include <memory>

#include <libimagequant.h>

#include "colour_reduction.h"

namespace {

// Runs one picture through libimagequant: settings, image, quantization, remapping, then the
// palette snapped to the machine's grid and the error measured. The library's objects sit in
// owning pointers with these deleters, so each early return frees what was made so far. The
// palette, colour count and quality are written only once remapping has succeeded.
struct attr_release {
    void operator()(liq_attr *attr) const { liq_attr_destroy(attr); }
};
struct image_release {
    void operator()(liq_image *image) const { liq_image_destroy(image); }
};
struct result_release {
    void operator()(liq_result *result) const { liq_result_destroy(result); }
};

// Called only with an error in hand; LIQ_OK would come out as REDUCTION_FAILED.
reduction_status status_of(liq_error error)
{
    return error == LIQ_OUT_OF_MEMORY ? REDUCTION_NO_MEMORY : REDUCTION_FAILED;
}

} // namespace

bool colour_reduction_available()
{
    return true;
}

reduction_status reduce_colours(const uint8_t *rgba, int32_t width, int32_t height,
                                const colour_reduction &reduction, uint8_t *palette,
                                int *colours, uint8_t *indexes, reduction_quality *quality)
{
    std::unique_ptr<liq_attr, attr_release> attr(liq_attr_create());
    if (!attr)
        return REDUCTION_NO_MEMORY;
    liq_error error = liq_set_max_colors(attr.get(), reduction.colours);
    const int bits = machine_channel_bits(reduction.machine);
    // The quantizer takes the low bits to ignore, not those to keep: 4 for 4 bits a channel, 3 for
    // 5, 0 for 8.
    if (error == LIQ_OK)
        error = liq_set_min_posterization(attr.get(), 8 - bits);
    if (error != LIQ_OK)
        return status_of(error);
    std::unique_ptr<liq_image, image_release> image(
        liq_image_create_rgba(attr.get(), rgba, width, height, 0));
    if (!image)
        return REDUCTION_NO_MEMORY;
    liq_result *made = nullptr;
    error = liq_image_quantize(image.get(), attr.get(), &made);
    // Owned before the error is looked at; after a failure that leaves `made` null, the deleter
    // does not run.
    std::unique_ptr<liq_result, result_release> result(made);
    if (error != LIQ_OK)
        return status_of(error);
    error = liq_set_dithering_level(result.get(), reduction.dither ? 1.0f : 0.0f);
    if (error == LIQ_OK)
        error = liq_write_remapped_image(result.get(), image.get(), indexes,
                                         static_cast<size_t>(width) * height);
    if (error != LIQ_OK)
        return status_of(error);

    // The palette as remapped, each channel on the machine's grid (the
    // quantizer's posterization puts it there already; this makes it so).
    const liq_palette *made_palette = liq_get_palette(result.get());
    // Clears all 768 bytes, so `palette` must have room for 256 entries even when 16 are asked
    // for.
    std::memset(palette, 0, 3 * 256);
    *colours = static_cast<int>(made_palette->count);
    for (int i = 0; i < *colours; ++i) {
        const liq_color &c = made_palette->entries[i];
        palette[3 * i] = posterized_channel(c.r, bits);
        palette[3 * i + 1] = posterized_channel(c.g, bits);
        palette[3 * i + 2] = posterized_channel(c.b, bits);
    }
    quality->quality = liq_get_remapping_quality(result.get());
    // Comes after the loop because it reads the snapped palette, so the error includes what the
    // snapping changed.
    quality->mean_square_error = mean_square_error(rgba, static_cast<size_t>(width) * height,
                                                   palette, indexes);
    return REDUCED;
}
