// SPDX-License-Identifier: MIT
// The C interface's decoder: the codec core's decoder over memory, a stream
// or a read function, behind the limits of its caller.
//
// mag_decoder_info reads the picture's start and checks it against the
// limits before anything is allocated for the picture.  Input from a read
// function is held in memory: first the bytes up to the palette's end (in
// the context's own block, as far as it goes), then, once the header has
// passed the limits, up to the end of the last area the header states (or
// that the decoding can reach); the core then decodes from that memory.
#include <cstring>
#include <new>

#include "c_api_contexts.h"

namespace {

int64_t larger(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

// The core's result of reading a picture's start as a status.
mag_status start_status(result_code result, const mag_source &source)
{
    switch (result) {
    case RES_SUCCESS:
        return MAG_OK;
    case RES_EMPTY_FILE:
        return MAG_EMPTY_INPUT;
    case RES_DIFFERENT_FILE:
        return MAG_NOT_MAG;
    case RES_NO_MEMORY:
        return MAG_NO_MEMORY;
    case RES_READ_ERROR:
        return source.failed ? MAG_READ_ERROR : MAG_TRUNCATED;
    default:
        return MAG_BAD_HEADER;
    }
}

// The bytes from the file's start to the palette's end.
int64_t start_bytes(const mag_facts &f)
{
    return f.header_position + MAG_HEADER_SIZE +
           int64_t(MAG_ENTRY_BYTES) * mag_stored_entries(f.colours);
}

// Where the last byte the decoding may read ends: the stored areas' ends,
// and as far as a picture of its size can take pixel data from the stored
// pixel data offset on (flag A and flag B are read from the palette's end).
int64_t input_end(const mag_facts &f)
{
    const int64_t h = f.header_position;
    const int64_t flag_a_size = static_cast<int32_t>(f.flag_b_offset - f.flag_a_offset);
    const int64_t flag_a_stored = flag_a_size > 0 ? flag_a_size : 0;
    const int64_t colours = f.colours;
    const int64_t units = MAG_UNITS_PER_FLAG_BYTE *
                          mag_flag_bytes_per_line(int(colours),
                                                  (f.x_start & (mag_pixels_per_flag_byte(int(colours)) - 1)) +
                                                      int64_t(f.width));
    int64_t end = start_bytes(f) + flag_a_stored + int64_t(f.flag_b_size);
    end = larger(end, h + int64_t(f.flag_a_offset) + flag_a_stored);
    end = larger(end, h + int64_t(f.flag_b_offset) + int64_t(f.flag_b_size));
    end = larger(end, h + int64_t(f.pixel_data_offset) +
                          larger(int64_t(f.pixel_data_size),
                                 units * MAG_UNIT_BYTES * int64_t(f.height)));
    // A MAKI01 file's flag A may be as long as the blocks need or 1000 bytes,
    // chosen by the file's size: hold enough to tell them apart.
    if (f.variant != MAG_FORMAT_MAKI02)
        end = larger(end, MAKI01_FLAG_A_AT + MAKI01_FLAG_A_USUAL_BYTES + int64_t(f.flag_b_size) +
                              int64_t(f.pixel_data_size) + 1);
    return end;
}

// The bytes held of a read function's input.
const uint8_t *held_bytes(const mag_c_decoder *d)
{
    return d->held.bytes != nullptr ? d->held.bytes : d->start;
}
size_t held_size(const mag_c_decoder *d)
{
    return d->held.bytes != nullptr ? d->held.size : d->start_size;
}

// Reads from the read function until `wanted` bytes are held, or its end.
// The context's start block serves while it is large enough.
mag_status hold_input(mag_c_decoder *d, int64_t wanted)
{
    const size_t want = uint64_t(wanted) > SIZE_MAX ? SIZE_MAX : size_t(wanted);
    if (want > DECODER_START_HELD && d->held.bytes == nullptr) {
        if (!buffer_reserve(&d->held, d->start_size + 1) ||
            !buffer_append(&d->held, d->start, d->start_size))
            return MAG_NO_MEMORY;
    }
    while (!d->read_ended && held_size(d) < want) {
        uint8_t *to;
        size_t room;
        if (d->held.bytes == nullptr) {
            to = d->start + d->start_size;
            room = want - d->start_size;
        } else {
            const size_t piece = want - d->held.size < 65536 ? want - d->held.size : 65536;
            if (!buffer_reserve(&d->held, d->held.size + piece))
                return MAG_NO_MEMORY;
            to = d->held.bytes + d->held.size;
            room = piece;
        }
        const size_t got = d->read(d->user, to, room);
        if (got == MAG_READ_FAILED || got > room) {
            d->read_failed = true;
            return MAG_READ_ERROR;
        }
        if (got == 0)
            d->read_ended = true;
        if (d->held.bytes == nullptr)
            d->start_size += got;
        else
            d->held.size += got;
    }
    return MAG_OK;
}

// The facts from the bytes held so far.
result_code facts_from_held(mag_c_decoder *d)
{
    source_from_memory(&d->source, held_bytes(d), held_size(d));
    return mag_read_facts(&d->source, &d->facts);
}

// A read function's input: as many bytes as the start of the picture takes.
mag_status read_start_from_reader(mag_c_decoder *d)
{
    int64_t wanted = DECODER_START_HELD;
    for (;;) {
        const mag_status held = hold_input(d, wanted);
        if (held != MAG_OK)
            return held;
        const result_code result = facts_from_held(d);
        const bool all_held = d->read_ended;
        if (result == RES_READ_ERROR && !all_held) {
            wanted = 2 * int64_t(held_size(d));   // the text area goes on
            continue;
        }
        if (result == RES_SUCCESS && !all_held && start_bytes(d->facts) > int64_t(held_size(d))) {
            wanted = start_bytes(d->facts);
            continue;
        }
        return start_status(result, d->source);
    }
}

// The picture's start, read from the input.
mag_status read_start(mag_c_decoder *d)
{
    if (d->read != nullptr)
        return read_start_from_reader(d);
    const mag_status status = start_status(mag_read_facts(&d->source, &d->facts), d->source);
    if (status == MAG_OK && d->source.failed)
        return MAG_READ_ERROR;
    return status;
}

// The header against the input's size and the limits.
mag_status check_header(const mag_c_decoder *d)
{
    const mag_facts &f = d->facts;
    if (d->source.size >= 0 && f.header_position + MAG_HEADER_SIZE > d->source.size)
        return MAG_TRUNCATED;
    if (f.width < 1 || f.height < 1)
        return MAG_BAD_HEADER;
    const mag_limits &l = d->limits;
    if (uint64_t(f.width) > l.max_width || uint64_t(f.height) > l.max_height ||
        uint64_t(f.width) * uint64_t(f.height) > l.max_pixels)
        return MAG_BEYOND_LIMITS;
    return MAG_OK;
}

// A read function's input, from the start on, as far as the decoding can
// reach; the source then stands behind the palette.
mag_status hold_picture(mag_c_decoder *d)
{
    const mag_status held = hold_input(d, input_end(d->facts));
    if (held != MAG_OK)
        return held;
    return start_status(facts_from_held(d), d->source);
}

mag_status prepare_decoding(mag_c_decoder *d)
{
    mag_status status = read_start(d);
    if (status == MAG_OK)
        status = check_header(d);
    if (status == MAG_OK && d->read != nullptr)
        status = hold_picture(d);
    if (status != MAG_OK)
        return status;
    const result_code begun = mag_decode_begin(&d->core, &d->source, &d->facts, 0);
    if (begun == RES_NO_MEMORY)
        return MAG_NO_MEMORY;
    if (begun != RES_SUCCESS)
        return MAG_BAD_HEADER;
    return d->source.failed ? MAG_READ_ERROR : MAG_OK;
}

// The text area's fields: the machine name, the user name, the comment; a
// byte 0x1A ends them all.
void split_text_area(const mag_facts &f, mag_info *info)
{
    const size_t kept = size_t(f.texts_length < int64_t(MAG_TEXTS_KEPT) ? f.texts_length : int64_t(MAG_TEXTS_KEPT));
    const void *mark = std::memchr(f.texts, MAG_COMMENT_END, kept);
    const size_t end = mark != nullptr ? size_t(static_cast<const uint8_t *>(mark) - f.texts) : kept;
    auto field = [&](size_t at, size_t bytes) -> size_t {
        if (at >= end)
            return 0;
        return end - at < bytes ? end - at : bytes;
    };
    info->machine_name_length = uint32_t(field(MAG_TEXT_MACHINE_NAME_AT, MAG_MACHINE_NAME_BYTES));
    std::memcpy(info->machine_name, f.texts + MAG_TEXT_MACHINE_NAME_AT, info->machine_name_length);
    info->user_name_length = uint32_t(field(MAG_TEXT_USER_NAME_AT, MAG_USER_NAME_BYTES));
    std::memcpy(info->user_name, f.texts + MAG_TEXT_USER_NAME_AT, info->user_name_length);
    info->comment_length = field(MAG_TEXT_COMMENT_AT, end);
    info->comment = f.texts + (info->comment_length > 0 ? int(MAG_TEXT_COMMENT_AT) : 0);
}

void fill_info(const mag_facts &f, mag_info *info)
{
    std::memset(info, 0, sizeof *info);
    info->width = uint32_t(f.width);
    info->height = uint32_t(f.height);
    info->colours = uint32_t(f.colours);
    std::memcpy(info->palette, f.palette, sizeof info->palette);
    info->x_start = f.x_start;
    info->y_start = f.y_start;
    info->machine_code = f.machine_code;
    info->machine_flags = f.machine_flags;
    info->screen_mode = f.screen_mode;
    info->lines_200 = (f.screen_mode & MAG_MODE_200_LINES) ? 1 : 0;
    info->variant = f.variant == MAG_FORMAT_MAKI01A   ? MAG_VARIANT_MAKI01A
                    : f.variant == MAG_FORMAT_MAKI01B ? MAG_VARIANT_MAKI01B
                                                      : MAG_VARIANT_MAKI02;
    split_text_area(f, info);
    static_assert(int(MAG_KIND_YJK) == int(MAG_PIXELS_YJK) &&
                  int(MAG_KIND_YJK_PALETTE) == int(MAG_PIXELS_YJK_PALETTE) &&
                  int(MAG_KIND_SCREEN6) == int(MAG_PIXELS_SCREEN6));
    info->pixels = mag_pixel_kind_of(f.machine_code, f.machine_flags);
    info->rgb_width = uint32_t(mag_rgb_width(f));
    const mag_shown_scale scale = mag_shown_scale_of(f.machine_code, f.machine_flags, f.screen_mode);
    info->shown_width = info->rgb_width * uint32_t(scale.columns);
    info->shown_height = info->height * uint32_t(scale.rows);
}

bool limits_valid(const mag_limits *limits)
{
    return limits != nullptr && limits->max_pixels > 0 && limits->max_width > 0 &&
           limits->max_height > 0;
}

}  // namespace

mag_c_decoder *mag_decoder_new(void)
{
    mag_c_decoder *d = new (std::nothrow) mag_c_decoder;
    if (d != nullptr)
        mag_limits_default(&d->limits);
    return d;
}

void mag_decoder_free(mag_c_decoder *decoder)
{
    delete decoder;
}

mag_status mag_decoder_set_limits(mag_c_decoder *d, const mag_limits *limits)
{
    if (d == nullptr || !limits_valid(limits))
        return MAG_INVALID_ARGUMENT;
    if (d->stage != mag_c_decoder::NO_INPUT && d->stage != mag_c_decoder::HAS_INPUT)
        return MAG_BAD_STATE;
    d->limits = *limits;
    return MAG_OK;
}

mag_status mag_decoder_from_memory(mag_c_decoder *d, const void *data, size_t size)
{
    if (d == nullptr || (data == nullptr && size > 0))
        return MAG_INVALID_ARGUMENT;
    if (d->stage != mag_c_decoder::NO_INPUT)
        return MAG_BAD_STATE;
    source_from_memory(&d->source, static_cast<const uint8_t *>(data), size);
    d->stage = mag_c_decoder::HAS_INPUT;
    return MAG_OK;
}

mag_status mag_decoder_from_file(mag_c_decoder *d, FILE *file)
{
    if (d == nullptr || file == nullptr)
        return MAG_INVALID_ARGUMENT;
    if (d->stage != mag_c_decoder::NO_INPUT)
        return MAG_BAD_STATE;
    source_from_stream(&d->source, file);
    d->stage = mag_c_decoder::HAS_INPUT;
    return MAG_OK;
}

mag_status mag_decoder_from_reader(mag_c_decoder *d, mag_read_fn read, void *user)
{
    if (d == nullptr || read == nullptr)
        return MAG_INVALID_ARGUMENT;
    if (d->stage != mag_c_decoder::NO_INPUT)
        return MAG_BAD_STATE;
    d->read = read;
    d->user = user;
    d->stage = mag_c_decoder::HAS_INPUT;
    return MAG_OK;
}

mag_status mag_decoder_info(mag_c_decoder *d, mag_info *info)
{
    if (d == nullptr || info == nullptr)
        return MAG_INVALID_ARGUMENT;
    switch (d->stage) {
    case mag_c_decoder::NO_INPUT:
        return MAG_BAD_STATE;
    case mag_c_decoder::FAILED:
        return d->failure;
    case mag_c_decoder::HAS_INPUT:
        d->failure = prepare_decoding(d);
        d->stage = d->failure == MAG_OK ? mag_c_decoder::DECODING : mag_c_decoder::FAILED;
        if (d->failure != MAG_OK)
            return d->failure;
        break;
    case mag_c_decoder::DECODING:
        break;
    }
    fill_info(d->facts, info);
    return MAG_OK;
}

namespace {

// Whether `rows` rows of `row_bytes` bytes each, `stride` apart, can be
// given to `out`: MAG_OK, or the status the call returns.
mag_status check_rows(const mag_c_decoder *d, const uint8_t *out, size_t stride,
                      size_t row_bytes, uint32_t rows)
{
    if (d == nullptr)
        return MAG_INVALID_ARGUMENT;
    if (d->stage != mag_c_decoder::DECODING)
        return MAG_BAD_STATE;
    if (rows == 0)
        return MAG_OK;
    if (out == nullptr || stride < row_bytes)
        return MAG_INVALID_ARGUMENT;
    if (rows > uint32_t(d->core.height - d->core.y))
        return MAG_BAD_STATE;
    return MAG_OK;
}

}  // namespace

mag_status mag_decoder_rows(mag_c_decoder *d, uint8_t *indexes, size_t stride, uint32_t rows)
{
    const mag_status checked =
        check_rows(d, indexes, stride, d != nullptr ? size_t(d->core.width) : 0, rows);
    if (checked != MAG_OK || rows == 0)
        return checked;
    for (uint32_t i = 0; i < rows; ++i)
        mag_decode_line(&d->core, indexes + size_t(i) * stride);
    return d->source.failed ? MAG_READ_ERROR : MAG_OK;
}

mag_status mag_decoder_rgb_rows(mag_c_decoder *d, uint8_t *rgb, size_t stride, uint32_t rows)
{
    const mag_status checked = check_rows(
        d, rgb, stride, d != nullptr ? 3 * size_t(mag_rgb_width(d->facts)) : 0, rows);
    if (checked != MAG_OK || rows == 0)
        return checked;
    if (!d->line) {
        d->line.reset(new (std::nothrow) uint8_t[size_t(d->core.width)]);
        if (!d->line)
            return MAG_NO_MEMORY;
    }
    for (uint32_t i = 0; i < rows; ++i) {
        mag_decode_line(&d->core, d->line.get());
        mag_rgb_row(d->facts, d->line.get(), rgb + size_t(i) * stride);
    }
    return d->source.failed ? MAG_READ_ERROR : MAG_OK;
}

mag_status mag_decoder_damage(const mag_c_decoder *d, mag_damage_counts *damage)
{
    if (d == nullptr || damage == nullptr)
        return MAG_INVALID_ARGUMENT;
    if (d->stage != mag_c_decoder::DECODING)
        return MAG_BAD_STATE;
    const mag_damage &c = d->core.damage;
    std::memset(damage, 0, sizeof *damage);
    damage->pixel_data_missing = c.pixel_data_missing;
    damage->flag_a_missing = c.flag_a_missing;
    damage->flag_b_missing = c.flag_b_missing;
    damage->copies_outside = c.copies_outside;
    damage->eight_colour_values = c.eight_colour_values;
    damage->areas_past_end = c.areas_past_end;
    return MAG_OK;
}
