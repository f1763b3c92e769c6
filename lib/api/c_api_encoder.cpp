// SPDX-License-Identifier: MIT
// The C interface's encoder: the codec core's encoder, its new units held
// in memory as the rows come, and the whole file written at the end, when
// the header can state the sizes (the texts, the header, the palette, flag A
// and flag B, then the pixel data), in pieces of up to ENCODER_STAGED bytes
// to the caller's write function.
#include <cstring>
#include <new>

#include "c_api_contexts.h"

namespace {

// The texts as the file holds them: the machine name and the user name
// filled up with blanks, the comment, the comment's end mark.  A byte 0x00
// would end the text area and a byte 0x1A the comment.
mag_status check_text(const uint8_t *bytes, size_t length)
{
    // A null pointer is accepted with length 0, so a caller can leave a text out. With a length
    // above 0 it is refused before the loop reads from it.
    if (length > 0 && bytes == nullptr)
        return MAG_INVALID_ARGUMENT;
    for (size_t i = 0; i < length; ++i)
        if (bytes[i] == MAG_HEADER_START_BYTE || bytes[i] == MAG_COMMENT_END)
            return MAG_INVALID_ARGUMENT;
    return MAG_OK;
}

// Builds the text area afresh in e->text_area and leaves e->start.texts pointing into it, so that
// buffer must stay unchanged until mag_encoder_end has written the start of the file.
mag_status set_texts(mag_c_encoder *e, const mag_info &info)
{
    // The name lengths are checked before the copies below, which write into fixed fields of
    // `names` and would otherwise run over the next field or the array's end.
    if (info.machine_name_length > MAG_MACHINE_NAME_BYTES ||
        info.user_name_length > MAG_USER_NAME_BYTES ||
        check_text(info.machine_name, info.machine_name_length) != MAG_OK ||
        check_text(info.user_name, info.user_name_length) != MAG_OK ||
        check_text(info.comment, info.comment_length) != MAG_OK)
        return MAG_INVALID_ARGUMENT;
    uint8_t names[MAG_TEXT_COMMENT_AT];
    std::memset(names, ' ', sizeof names);
    std::memcpy(names + MAG_TEXT_MACHINE_NAME_AT, info.machine_name, info.machine_name_length);
    std::memcpy(names + MAG_TEXT_USER_NAME_AT, info.user_name, info.user_name_length);
    const uint8_t end = MAG_COMMENT_END;
    buffer_clear(&e->text_area);
    if (!buffer_append(&e->text_area, names, sizeof names) ||
        !buffer_append(&e->text_area, info.comment, info.comment_length) ||
        !buffer_append(&e->text_area, &end, 1))
        return MAG_NO_MEMORY;
    // The pointer is taken after the last append, because a buffer that grows may move its bytes.
    e->start.texts = e->text_area.bytes;
    e->start.texts_length = e->text_area.size;
    return MAG_OK;
}

// What the header takes of `info`: the size, the colours and the position.
mag_status check_picture(const mag_info &info)
{
    if (info.variant != MAG_VARIANT_MAKI02)
        return MAG_UNSUPPORTED;
    if (info.width < 1 || info.height < 1 || info.width > MAG_MAX_SIDE ||
        info.height > MAG_MAX_SIDE)
        return MAG_INVALID_ARGUMENT;
    if (info.colours != 8 && info.colours != 16 && info.colours != 256)
        return MAG_INVALID_ARGUMENT;
    // The sums are made in 64 bits so that they can't wrap. A y_start of 65000 with height 536
    // gives 65536 and passes, while height 537 is refused. As width and height are at least 1, a
    // start that passes is at most 65535, which set_header's 16-bit casts rely on.
    if (info.x_start % uint32_t(mag_pixels_per_flag_byte(int(info.colours))) != 0 ||
        uint64_t(info.x_start) + info.width > 0x10000 ||
        uint64_t(info.y_start) + info.height > 0x10000)
        return MAG_INVALID_ARGUMENT;
    return MAG_OK;
}

void set_header(mag_c_encoder *e, const mag_info &info)
{
    // The caller's bits for colours and lines are cleared first; those for 8 colours and 200 lines
    // then come from info.colours and info.lines_200, so a screen_mode that contradicts these
    // fields has no effect.
    const uint8_t kept = static_cast<uint8_t>(
        info.screen_mode & ~(MAG_MODE_256_COLOURS | MAG_MODE_8_COLOURS | MAG_MODE_200_LINES));
    e->start.machine_code = info.machine_code;
    e->start.machine_flags = info.machine_flags;
    e->start.mode_flags = static_cast<uint8_t>(kept | (info.colours == 8 ? MAG_MODE_8_COLOURS : 0) |
                                               (info.lines_200 ? MAG_MODE_200_LINES : 0));
    e->start.x_start = static_cast<uint16_t>(info.x_start);
    e->start.y_start = static_cast<uint16_t>(info.y_start);
    e->index_limit = int(info.colours);
    std::memcpy(e->palette, info.palette, sizeof e->palette);
}

// Ends the picture begun: what it holds goes.
void drop_picture(mag_c_encoder *e)
{
    // The encoder itself stays usable: with `begun` false, mag_encoder_begin accepts a new
    // picture.
    e->begun = false;
    buffer_clear(&e->pixel_data);
    buffer_clear(&e->text_area);
}

bool row_in_colours(const uint8_t *row, int32_t width, int limit)
{
    // A byte can't exceed 255, so at 256 colours there is nothing to scan. At 8 colours index 7
    // passes and 8 fails, although both would fit the core's 16-colour depth.
    if (limit >= 256)
        return true;
    for (int32_t x = 0; x < width; ++x)
        if (row[x] >= limit)
            return false;
    return true;
}

// The staging block to the caller's write function.
bool flush_staged(mag_c_encoder *e)
{
    // After one failed write the caller's function isn't called again for this picture;
    // write_failed stays set until the next mag_encoder_begin.
    if (e->staged_size > 0 && !e->write_failed)
        e->write_failed = e->write(e->user, e->staged, e->staged_size) != 0;
    e->staged_size = 0;
    return !e->write_failed;
}

bool staged_sink_function(void *user, const void *bytes, size_t count)
{
    mag_c_encoder *e = static_cast<mag_c_encoder *>(user);
    const uint8_t *from = static_cast<const uint8_t *>(bytes);
    while (count > 0) {
        // A full block is flushed only when more bytes arrive, so the last block, even a full one,
        // waits for the flush in mag_encoder_end. With room for 10 bytes and 12 to store, 10 fill
        // the block, it is flushed, and 2 start the next.
        if (e->staged_size == ENCODER_STAGED && !flush_staged(e))
            return false;
        const size_t room = ENCODER_STAGED - e->staged_size;
        const size_t piece = count < room ? count : room;
        std::memcpy(e->staged + e->staged_size, from, piece);
        e->staged_size += piece;
        from += piece;
        count -= piece;
    }
    return true;
}

// Turns buffer_append's true on success into the write function's convention, where 0 means
// success.
int buffer_write_function(void *user, const void *data, size_t size)
{
    return buffer_append(static_cast<byte_buffer *>(user), data, size) ? 0 : 1;
}

}  // namespace

mag_c_encoder *mag_encoder_new(void)
{
    return new (std::nothrow) mag_c_encoder;
}

void mag_encoder_free(mag_c_encoder *encoder)
{
    delete encoder;
}

// `begun` is set last, after every step that can fail, so a failed begin leaves no half-started
// picture and can be tried again.
mag_status mag_encoder_begin(mag_c_encoder *e, const mag_info *info, mag_write_fn write,
                             void *user)
{
    if (e == nullptr || info == nullptr || write == nullptr)
        return MAG_INVALID_ARGUMENT;
    // Returns before anything is touched, so the picture under way can still be continued.
    if (e->begun)
        return MAG_BAD_STATE;
    mag_status status = check_picture(*info);
    if (status == MAG_OK)
        status = set_texts(e, *info);
    if (status != MAG_OK) {
        drop_picture(e);
        return status;
    }
    set_header(e, *info);
    // 8 colours are coded at depth 16; e->index_limit keeps the narrower range for the row check.
    const int depth = info->colours == 256 ? 256 : 16;
    if (mag_encode_begin(&e->core, int32_t(info->width), int32_t(info->height), depth) !=
        RES_SUCCESS) {
        drop_picture(e);
        return MAG_NO_MEMORY;
    }
    e->write = write;
    e->user = user;
    e->staged_size = 0;
    e->write_failed = false;
    e->begun = true;
    return MAG_OK;
}

// Rows may come in several calls, each continuing at core.y. Apart from a null encoder or no
// picture begun, any error drops the whole picture, and the caller must begin again.
mag_status mag_encoder_rows(mag_c_encoder *e, const uint8_t *indexes, size_t stride,
                            uint32_t rows)
{
    if (e == nullptr)
        return MAG_INVALID_ARGUMENT;
    if (!e->begun)
        return MAG_BAD_STATE;
    if (rows == 0)
        return MAG_OK;
    mag_status status = MAG_OK;
    if (indexes == nullptr || stride < size_t(e->core.width))
        status = MAG_INVALID_ARGUMENT;
    else if (rows > uint32_t(e->core.height - e->core.y))
        status = MAG_BAD_STATE;
    mag_sink pixel_sink = sink_to_function(buffer_sink_function, &e->pixel_data);
    // Rows ahead of a bad one are already encoded when it is found, which is why the error drops
    // the picture instead of resuming. A failed append doesn't stop the loop; it is looked at
    // once, afterwards.
    for (uint32_t i = 0; status == MAG_OK && i < rows; ++i) {
        const uint8_t *row = indexes + size_t(i) * stride;
        if (!row_in_colours(row, e->core.width, e->index_limit))
            status = MAG_INVALID_ARGUMENT;
        else
            mag_encode_line(&e->core, row, &pixel_sink);
    }
    if (status == MAG_OK && pixel_sink.failed)
        status = MAG_NO_MEMORY;
    if (status != MAG_OK)
        drop_picture(e);
    return status;
}

mag_status mag_encoder_end(mag_c_encoder *e)
{
    if (e == nullptr)
        return MAG_INVALID_ARGUMENT;
    // Unlike an error in mag_encoder_rows, ending too early keeps the picture, so the missing rows
    // can still be sent.
    if (!e->begun || e->core.y < e->core.height)
        return MAG_BAD_STATE;
    mag_sink out = sink_to_function(staged_sink_function, e);
    mag_encode_put_start(&e->core, &e->start, e->palette, &out);
    sink_write(&out, e->pixel_data.bytes, e->pixel_data.size);
    // The sink leaves the tail of the file in the staging block, so success is known only after
    // this last flush.
    const bool written = !out.failed && flush_staged(e);
    // The picture goes even when writing failed, so calling end again gives MAG_BAD_STATE rather
    // than a second attempt.
    drop_picture(e);
    return written ? MAG_OK : MAG_WRITE_ERROR;
}

mag_status mag_encode_memory(const mag_info *info, const uint8_t *indexes, size_t stride,
                             void **out, size_t *size)
{
    // The results are cleared before any check, so a caller sees null and 0 after every failure.
    if (out != nullptr)
        *out = nullptr;
    if (size != nullptr)
        *size = 0;
    if (info == nullptr || out == nullptr || size == nullptr)
        return MAG_INVALID_ARGUMENT;
    mag_c_encoder *e = mag_encoder_new();
    if (e == nullptr)
        return MAG_NO_MEMORY;
    byte_buffer file;
    mag_status status = mag_encoder_begin(e, info, buffer_write_function, &file);
    // All rows go in one call, so mag_encoder_end finds the picture complete.
    if (status == MAG_OK)
        status = mag_encoder_rows(e, indexes, stride, info->height);
    if (status == MAG_OK)
        status = mag_encoder_end(e);
    mag_encoder_free(e);
    if (status == MAG_WRITE_ERROR)
        status = MAG_NO_MEMORY;   // the only write there is to memory
    if (status != MAG_OK)
        return status;
    *out = file.bytes;
    *size = file.size;
    // The block now belongs to the caller; clearing the pointer makes `file` let go of it before
    // it goes out of scope.
    file.bytes = nullptr;
    return MAG_OK;
}
