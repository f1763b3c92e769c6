// SPDX-License-Identifier: MIT
#include "picture_info.h"

#include <algorithm>
#include <memory>
#include <new>

#include "host.h"
#include "mag_input.h"
#include "picture_messages.h"
#include "pixel_limit.h"

namespace {

// `length` bytes of CP932 from `at`, without trailing blanks when `trim`.
std::string text_field(const uint8_t *at, size_t length, bool trim)
{
    // The length is tested before the byte, so a field of blanks alone shrinks to nothing without
    // a read before its start.
    while (trim && length > 0 && at[length - 1] == ' ')
        --length;
    return cp932_to_utf8(at, length);
}

// Decodes every line of the picture whose facts have just been read, for
// its damage report.
bool decode_whole(mag_source *source, const mag_facts &facts, picture_info *info)
{
    mag_decoder decoder;
    result_code result = mag_decode_begin(&decoder, source, &facts, 0);
    std::unique_ptr<uint8_t[]> line;
    if (result == RES_SUCCESS) {
        // One row's buffer serves the whole picture, since the pixels are thrown away and the
        // report alone is kept. nothrow turns a failed allocation into a result code that
        // decode_failure can word.
        line.reset(new (std::nothrow) uint8_t[facts.width]);
        if (!line)
            result = RES_NO_MEMORY;
    }
    if (result != RES_SUCCESS) {
        info->error = decode_failure(result);
        return false;
    }
    for (int32_t y = 0; y < facts.height; ++y)
        mag_decode_line(&decoder, line.get());
    // The decoder gathers its counts over the rows, so they are complete only after the last one.
    info->damage = decoder.damage;
    info->decoded = true;
    return true;
}

}  // namespace

void split_texts(const uint8_t *texts, size_t length, std::string *machine,
                 std::string *user, std::string *comment)
{
    size_t end = 0;
    while (end < length && texts[end] != MAG_COMMENT_END)
        ++end;
    auto field = [&](size_t at, size_t bytes, bool trim) {
        // Must come before the subtraction below, which would wrap around in size_t. With the
        // texts "PC", end is 2: the machine name takes min(4, 2) bytes, and the user name at 4 is
        // empty.
        if (at >= end)
            return std::string();
        return text_field(texts + at, std::min(bytes, end - at), trim);
    };
    *machine = field(MAG_TEXT_MACHINE_NAME_AT, MAG_TEXT_MACHINE_NAME_BYTES, true);
    *user = field(MAG_TEXT_USER_NAME_AT, MAG_TEXT_USER_NAME_BYTES, true);
    *comment = field(MAG_TEXT_COMMENT_AT, end, false);
}

bool read_picture_info(const char *name, long max_pixels, picture_info *info)
{
    info->file = name;
    mag_input input;
    // On this return is_mag is still false, which tells the callers that no fact below was read.
    if (!open_mag_input(name, &input, &info->error))
        return false;
    const mag_facts &facts = *input.facts;
    info->is_mag = true;
    info->variant = facts.variant;
    info->header_cut = input.header_cut_at >= 0;
    info->palette_missing = input.palette_missing;
    info->width = facts.width;
    info->height = facts.height;
    info->colours = facts.colours;
    info->screen_mode = facts.screen_mode;
    info->x_start = facts.x_start;
    info->y_start = facts.y_start;
    info->machine_code = facts.machine_code;
    info->machine_flags = facts.machine_flags;
    info->pixel_kind = mag_pixel_kind_of(facts.machine_code, facts.machine_flags);
    info->pixel_width = mag_rgb_width(facts);
    const mag_shown_scale shown =
        mag_shown_scale_of(facts.machine_code, facts.machine_flags, facts.screen_mode);
    info->shown_width = info->pixel_width * shown.columns;
    info->shown_height = facts.height * shown.rows;
    const size_t kept = static_cast<size_t>(std::min<int64_t>(facts.texts_length, MAG_TEXTS_KEPT));
    split_texts(facts.texts, kept, &info->machine, &info->user, &info->comment);
    // A negative size means that the source does not know it, so the host is asked by name.
    info->file_size = input.source.size >= 0 ? input.source.size : host_file_size(name);
    // Placed after the texts and the file size, because those are still told for a file cut inside
    // its header.
    if (info->header_cut) {
        info->error = "the header is cut at byte " + std::to_string(input.header_cut_at);
        return false;
    }
    if (!within_max_pixels(facts.width, facts.height, max_pixels, &info->error)) {
        info->too_large = true;
        return false;
    }
    // decode_whole must run first, as it fills the damage that mag_damaged then reads; when it
    // fails, the rest is not evaluated.
    return decode_whole(&input.source, facts, info) && !mag_damaged(info->damage) &&
           info->palette_missing == 0;
}
