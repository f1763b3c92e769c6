// SPDX-License-Identifier: MIT
// The animated GIF on giflib: the POSIX half of animated_gif.
#include "animated_gif.h"

#include <cstring>
#include <new>
#include <vector>

#include <gif_lib.h>

// Writes a GIF through giflib straight to the caller's stream, which stays the caller's to close.
// gif_begin makes the writer and puts the screen descriptor; then each frame is one
// gif_begin_frame and a gif_put_line per row, and gif_finish writes the end. The later calls take
// giflib's handle and the frame size from out->writer, so gif_begin must have succeeded before
// them. A failure comes back as false with its message in `error`.
struct gif_writer {
    GifFileType *gif = nullptr;
    int width = 0, height = 0;
};

namespace {

// giflib compares the returned count with the one it asked for, so a short fwrite becomes its
// write error.
int write_to_stream(GifFileType *gif, const GifByteType *bytes, int count)
{
    return static_cast<int>(
        std::fwrite(bytes, 1, static_cast<size_t>(count), static_cast<FILE *>(gif->UserData)));
}

bool failed(int error_code, std::string *error)
{
    *error = gif_write_failure(GifErrorString(error_code));
    return false;
}

// Reads the error from the open handle, so it serves only calls made while writer->gif is set;
// opening and closing report through an int of their own.
bool checked(animated_gif *out, int result, std::string *error)
{
    return result == GIF_OK || failed(out->writer->gif->Error, error);
}

// The application extension that makes the animation repeat forever.
bool put_loop_extension(animated_gif *out, std::string *error)
{
    const uint8_t repeat_forever[] = {1, 0, 0};   // sub-block 1: repetitions 0
    GifFileType *gif = out->writer->gif;
    return checked(out, EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), error) &&
           checked(out, EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), error) &&
           checked(out, EGifPutExtensionBlock(gif, sizeof repeat_forever, repeat_forever),
                   error) &&
           checked(out, EGifPutExtensionTrailer(gif), error);
}

}  // namespace

void gif_writer_closer::operator()(gif_writer *writer) const
{
    int ignored = 0;
    // The handle is null when EGifOpen failed or gif_finish has taken it.
    if (writer->gif != nullptr)
        EGifCloseFile(writer->gif, &ignored);
    delete writer;
}

bool gif_begin(animated_gif *out, FILE *stream, int width, int height, bool loop,
               std::string *error)
{
    out->writer.reset(new (std::nothrow) gif_writer);
    if (!out->writer)
        return failed(E_GIF_ERR_NOT_ENOUGH_MEM, error);
    int error_code = 0;
    out->writer->gif = EGifOpen(stream, write_to_stream, &error_code);
    if (out->writer->gif == nullptr)
        return failed(error_code, error);
    out->writer->width = width;
    out->writer->height = height;
    GifFileType *gif = out->writer->gif;
    // Must precede EGifPutScreenDesc, which writes the version into the header; true selects
    // GIF89a, which the extensions need.
    EGifSetGifVersion(gif, true);
    return checked(out, EGifPutScreenDesc(gif, width, height, 8, 0, nullptr), error) &&
           (!loop || put_loop_extension(out, error));
}

bool gif_begin_frame(animated_gif *out, const uint8_t *palette, int entries, int delay,
                     std::string *error)
{
    GraphicsControlBlock control;
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);

    // `entries` must be a power of two, or GifMakeMapObject returns null; `palette` holds 3 bytes
    // for each entry.
    std::vector<GifColorType> colours(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i)
        colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject *)> map(
        GifMakeMapObject(entries, colours.data()), GifFreeMapObject);
    if (!map)
        return failed(E_GIF_ERR_NOT_ENOUGH_MEM, error);
    gif_writer *w = out->writer.get();
    // EGifPutImageDesc copies the colour map, so `map` may free its own on return.
    return checked(out,
                   EGifPutExtension(w->gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length),
                                    extension),
                   error) &&
           checked(out, EGifPutImageDesc(w->gif, 0, 0, w->width, w->height, false, map.get()),
                   error);
}

bool gif_put_line(animated_gif *out, uint8_t *indexes, std::string *error)
{
    // giflib may mask the indexes in place, hence the non-const line, and refuses more pixels than
    // the image descriptor announced.
    return checked(out, EGifPutLine(out->writer->gif, indexes, out->writer->width), error);
}

bool gif_finish(animated_gif *out, std::string *error)
{
    int error_code = 0;
    GifFileType *gif = out->writer->gif;
    // Taken out of the writer before the reset, or the deleter would close the handle too and its
    // error would be lost.
    out->writer->gif = nullptr;
    out->writer.reset();
    const int result = EGifCloseFile(gif, &error_code);
    return result == GIF_OK || failed(error_code, error);
}
