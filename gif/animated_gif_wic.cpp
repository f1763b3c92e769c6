// SPDX-License-Identifier: MIT
// The animated GIF on the Windows Imaging Component: the Windows half of
// animated_gif.
//
// The component encodes the frames' pixels and colour tables into memory.
// Its metadata writers for frame delays and the NETSCAPE2.0 loop are missing
// under Wine, and it pads every local colour table to 256 entries, so the
// GIF is then rewritten block by block here: the component's extension
// blocks dropped, the loop extension after the screen descriptor, a
// graphic control extension with the frame's delay in front of each frame,
// and each local colour table cut to the frame's own entries (the LZW data
// does not depend on it); the bytes go to the stream at the end.
#include "animated_gif.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "wic_com.h"

struct gif_writer {
    FILE *stream = nullptr;
    int width = 0, height = 0;
    bool loop = false;
    com_ptr<IStream> memory;
    com_ptr<IWICBitmapEncoder> encoder;
    com_ptr<IWICBitmapFrameEncode> frame;   // the frame being written
    std::vector<int> delays;                // of every frame begun
    std::vector<int> entries;               // colour table entries, likewise
};

void gif_writer_closer::operator()(gif_writer *writer) const
{
    delete writer;
}

namespace {

bool failed(const char *what, HRESULT result, std::string *error)
{
    *error = gif_write_failure(wic_failure(what, result).c_str());
    return false;
}

bool commit_frame(gif_writer *w, std::string *error)
{
    if (!w->frame)
        return true;
    const HRESULT result = w->frame->Commit();
    w->frame.reset();
    return SUCCEEDED(result) || failed("the frame", result, error);
}

// The bits of the smallest GIF colour table holding `entries` colours.
int table_bits(int entries)
{
    int bits = 1;
    while ((1 << bits) < entries)
        ++bits;
    return bits;
}

// Copies the data sub-blocks at `at` (up to their terminator) to `out`;
// false when the bytes end inside them.
bool copy_sub_blocks(const std::vector<uint8_t> &in, size_t *at, std::vector<uint8_t> *out)
{
    for (;;) {
        if (*at >= in.size())
            return false;
        const size_t length = in[*at];
        if (in.size() - *at < length + 1)
            return false;
        if (out != nullptr)
            out->insert(out->end(), in.begin() + static_cast<long>(*at),
                        in.begin() + static_cast<long>(*at + 1 + length));
        *at += 1 + length;
        if (length == 0)
            return true;
    }
}

// The GIF of the component's bytes `in` with the loop, the delays and the
// colour tables of the frames written.
bool rewrite_blocks(const gif_writer &w, const std::vector<uint8_t> &in, std::vector<uint8_t> *out)
{
    if (in.size() < 13 || std::memcmp(in.data(), "GIF8", 4) != 0)
        return false;
    // Header (as GIF89a, which the extensions need), screen descriptor and
    // a global colour table, if any.
    size_t at = 13;
    if ((in[10] & 0x80) != 0)
        at += 3u << ((in[10] & 7) + 1);
    if (at > in.size())
        return false;
    out->insert(out->end(), {'G', 'I', 'F', '8', '9', 'a'});
    out->insert(out->end(), in.begin() + 6, in.begin() + static_cast<long>(at));
    if (w.loop) {
        const uint8_t repeat_forever[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                          'E',  '2',  '.', '0', 3, 1, 0, 0, 0};
        out->insert(out->end(), repeat_forever, repeat_forever + sizeof repeat_forever);
    }
    size_t frame = 0;
    while (at < in.size()) {
        const uint8_t introducer = in[at];
        if (introducer == 0x3B) {
            out->push_back(0x3B);
            return frame == w.delays.size();
        }
        if (introducer == 0x21) {   // an extension of the component's: dropped
            at += 2;
            if (!copy_sub_blocks(in, &at, nullptr))
                return false;
            continue;
        }
        if (introducer != 0x2C || in.size() - at < 10 || frame >= w.delays.size())
            return false;
        // Graphic control: not disposed, no transparency, the delay.
        const int delay = w.delays[frame];
        out->insert(out->end(), {0x21, 0xF9, 4, 0x04, static_cast<uint8_t>(delay & 0xFF),
                                 static_cast<uint8_t>(delay >> 8), 0xFF, 0});
        uint8_t descriptor[10];
        std::memcpy(descriptor, &in[at], 10);
        at += 10;
        if ((descriptor[9] & 0x80) != 0) {
            const size_t stored = 3u << ((descriptor[9] & 7) + 1);
            const int bits = table_bits(w.entries[frame]);
            const size_t kept = 3u << bits;
            if (in.size() - at < stored || kept > stored)
                return false;
            descriptor[9] = static_cast<uint8_t>((descriptor[9] & ~7) | (bits - 1));
            out->insert(out->end(), descriptor, descriptor + 10);
            out->insert(out->end(), in.begin() + static_cast<long>(at),
                        in.begin() + static_cast<long>(at + kept));
            at += stored;
        } else {
            out->insert(out->end(), descriptor, descriptor + 10);
        }
        if (at >= in.size())
            return false;
        out->push_back(in[at++]);   // the LZW minimum code size
        if (!copy_sub_blocks(in, &at, out))
            return false;
        ++frame;
    }
    return false;
}

}  // namespace

bool gif_begin(animated_gif *out, FILE *stream, int width, int height, bool loop,
               std::string *error)
{
    out->writer.reset(new (std::nothrow) gif_writer);
    if (!out->writer) {
        *error = gif_write_failure("not enough memory");
        return false;
    }
    gif_writer *w = out->writer.get();
    w->stream = stream;
    w->width = width;
    w->height = height;
    w->loop = loop;
    IWICImagingFactory *factory = wic_factory();
    if (factory == nullptr) {
        *error = gif_write_failure("the Windows Imaging Component is not started");
        return false;
    }
    HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, w->memory.out());
    if (SUCCEEDED(result))
        result = factory->CreateEncoder(GUID_ContainerFormatGif, nullptr, w->encoder.out());
    if (SUCCEEDED(result))
        result = w->encoder->Initialize(w->memory.get(), WICBitmapEncoderNoCache);
    return SUCCEEDED(result) || failed("the GIF encoder", result, error);
}

bool gif_begin_frame(animated_gif *out, const uint8_t *palette, int entries, int delay,
                     std::string *error)
{
    gif_writer *w = out->writer.get();
    if (!commit_frame(w, error))
        return false;
    try {
        w->delays.push_back(delay);
        w->entries.push_back(entries);
    } catch (const std::bad_alloc &) {
        *error = gif_write_failure("not enough memory");
        return false;
    }
    com_ptr<IPropertyBag2> options;
    com_ptr<IWICPalette> colours;
    HRESULT result = w->encoder->CreateNewFrame(w->frame.out(), options.out());
    if (SUCCEEDED(result))
        result = w->frame->Initialize(options.get());
    if (SUCCEEDED(result))
        result = w->frame->SetSize(static_cast<UINT>(w->width), static_cast<UINT>(w->height));
    WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
    if (SUCCEEDED(result))
        result = w->frame->SetPixelFormat(&format);
    if (SUCCEEDED(result) && !IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed))
        result = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (SUCCEEDED(result))
        result = wic_factory()->CreatePalette(colours.out());
    WICColor table[256];
    for (int i = 0; i < entries && i < 256; ++i)
        table[i] = 0xFF000000u | uint32_t{palette[3 * i]} << 16 |
                   uint32_t{palette[3 * i + 1]} << 8 | palette[3 * i + 2];
    if (SUCCEEDED(result))
        result = colours->InitializeCustom(table, static_cast<UINT>(entries));
    if (SUCCEEDED(result))
        result = w->frame->SetPalette(colours.get());
    return SUCCEEDED(result) || failed("the frame", result, error);
}

bool gif_put_line(animated_gif *out, uint8_t *indexes, std::string *error)
{
    gif_writer *w = out->writer.get();
    const UINT width = static_cast<UINT>(w->width);
    const HRESULT result = w->frame->WritePixels(1, width, width, indexes);
    return SUCCEEDED(result) || failed("the frame's pixels", result, error);
}

bool gif_finish(animated_gif *out, std::string *error)
{
    gif_writer *w = out->writer.get();
    if (!commit_frame(w, error))
        return false;
    HRESULT result = w->encoder->Commit();
    std::vector<uint8_t> encoded, gif;
    bool ok = false;
    try {
        ok = SUCCEEDED(result) && wic_stream_bytes(w->memory.get(), &encoded, &result);
        if (FAILED(result))
            return failed("the GIF encoder", result, error);
        ok = rewrite_blocks(*w, encoded, &gif);
    } catch (const std::bad_alloc &) {
        *error = gif_write_failure("not enough memory");
        return false;
    }
    if (!ok) {
        *error = gif_write_failure("the Windows Imaging Component wrote no whole GIF");
        return false;
    }
    if (std::fwrite(gif.data(), 1, gif.size(), w->stream) != gif.size()) {
        *error = gif_write_failure(std::strerror(errno));
        return false;
    }
    out->writer.reset();
    return true;
}
