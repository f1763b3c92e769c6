// SPDX-License-Identifier: MIT
#include "animated_gif.h"

#include <cstring>
#include <vector>

namespace {

int write_to_stream(GifFileType *gif, const GifByteType *bytes, int count)
{
    return static_cast<int>(
        std::fwrite(bytes, 1, static_cast<size_t>(count), static_cast<FILE *>(gif->UserData)));
}

bool failed(int error_code, std::string *error)
{
    const char *text = GifErrorString(error_code);
    *error = std::string("cannot write it (") + (text != nullptr ? text : "GIF error") + ")";
    return false;
}

bool checked(animated_gif *out, int result, std::string *error)
{
    return result == GIF_OK || failed(out->gif->Error, error);
}

// The application extension that makes the animation repeat forever.
bool put_loop_extension(animated_gif *out, std::string *error)
{
    const uint8_t repeat_forever[] = {1, 0, 0};   // sub-block 1: repetitions 0
    GifFileType *gif = out->gif.get();
    return checked(out, EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), error) &&
           checked(out, EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), error) &&
           checked(out, EGifPutExtensionBlock(gif, sizeof repeat_forever, repeat_forever),
                   error) &&
           checked(out, EGifPutExtensionTrailer(gif), error);
}

}  // namespace

void gif_file_closer::operator()(GifFileType *gif) const
{
    int ignored = 0;
    EGifCloseFile(gif, &ignored);
}

bool gif_begin(animated_gif *out, FILE *stream, int width, int height, bool loop,
               std::string *error)
{
    int error_code = 0;
    out->gif.reset(EGifOpen(stream, write_to_stream, &error_code));
    if (!out->gif)
        return failed(error_code, error);
    out->width = width;
    out->height = height;
    EGifSetGifVersion(out->gif.get(), true);
    return checked(out, EGifPutScreenDesc(out->gif.get(), width, height, 8, 0, nullptr), error) &&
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

    std::vector<GifColorType> colours(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i)
        colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject *)> map(
        GifMakeMapObject(entries, colours.data()), GifFreeMapObject);
    if (!map)
        return failed(E_GIF_ERR_NOT_ENOUGH_MEM, error);
    GifFileType *gif = out->gif.get();
    return checked(out,
                   EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length),
                                    extension),
                   error) &&
           checked(out,
                   EGifPutImageDesc(gif, 0, 0, out->width, out->height, false, map.get()),
                   error);
}

bool gif_put_line(animated_gif *out, uint8_t *indexes, std::string *error)
{
    return checked(out, EGifPutLine(out->gif.get(), indexes, out->width), error);
}

bool gif_finish(animated_gif *out, std::string *error)
{
    int error_code = 0;
    const int result = EGifCloseFile(out->gif.release(), &error_code);
    return result == GIF_OK || failed(error_code, error);
}

void gif_abandon(animated_gif *out)
{
    out->gif.reset();
}
