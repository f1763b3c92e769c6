// SPDX-License-Identifier: MIT
// ifmag.cpp - MAG pictures for Windows image viewers: the 00IN image
// plug-in interface (GetPluginInfo, IsSupported, GetPictureInfo,
// GetPicture, GetPreview) over the library's C interface.  The bitmap is
// the picture as stored: 4 bits a pixel at 8 and 16 colours, 8 at 256, and
// 24 for the MSX kinds, which the library turns into colours.
#include "susie_plugin.h"

#include <magimage/magimage.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// What a host reads first of a file to ask whether it is supported.
constexpr size_t header_probe_bytes = 2048;
// Rows decoded between two calls of the progress callback.
constexpr uint32_t rows_between_progress = 16;

const char *const plugin_texts[] = {
    "00IN",
    "ifmag 1.1: MAG pictures (MAKI02, MAKI01A, MAKI01B). "
    "Copyright (c) 2026 the Quoralen tools developers, MIT License",
    "*.mag;*.mki;*.max",
    "MAG picture (*.MAG;*.MKI;*.MAX)",
};

struct decoder_deleter {
    void operator()(mag_decoder *decoder) const { mag_decoder_free(decoder); }
};
using decoder_ptr = std::unique_ptr<mag_decoder, decoder_deleter>;

struct file_closer {
    void operator()(FILE *file) const { std::fclose(file); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// A block of LocalAlloc, freed unless released to the host.
struct local_freer {
    void operator()(void *block) const { LocalFree(static_cast<HLOCAL>(block)); }
};
using local_ptr = std::unique_ptr<void, local_freer>;

// A locked view of a movable block, unlocked on every path.
struct local_lock {
    explicit local_lock(HLOCAL block) : block(block), bytes(static_cast<uint8_t *>(LocalLock(block))) {}
    ~local_lock() {
        if (bytes)
            LocalUnlock(block);
    }
    local_lock(const local_lock &) = delete;
    local_lock &operator=(const local_lock &) = delete;
    HLOCAL block;
    uint8_t *bytes;
};

// A movable block of `size` zero bytes that `fill` writes; null when memory
// is short.
template <typename Fill> HLOCAL filled_block(size_t size, Fill fill) {
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, size);
    if (!block)
        return nullptr;
    {
        local_lock view(block);
        if (view.bytes) {
            fill(view.bytes);
            return block;
        }
    }
    LocalFree(block);
    return nullptr;
}

int result_of(mag_status status) {
    switch (status) {
    case MAG_OK:
        return SUSIE_DONE;
    case MAG_TRUNCATED:
    case MAG_BAD_HEADER:
        return SUSIE_DAMAGED;
    case MAG_BEYOND_LIMITS:
    case MAG_NO_MEMORY:
        return SUSIE_NO_MEMORY;
    case MAG_READ_ERROR:
        return SUSIE_READ_ERROR;
    default:
        return SUSIE_NOT_SUPPORTED;
    }
}

// A decoder of the picture that buf, len and flag name, its facts read.
struct opened_picture {
    decoder_ptr decoder;
    file_ptr file;
    mag_info info{};
};

int open_picture(LPCSTR buf, LONG_PTR len, unsigned int flag, opened_picture &picture) {
    if (!buf || len < 0)
        return SUSIE_NOT_SUPPORTED;
    picture.decoder.reset(mag_decoder_new());
    if (!picture.decoder)
        return SUSIE_NO_MEMORY;
    mag_status status;
    switch (flag & SUSIE_INPUT_MASK) {
    case SUSIE_INPUT_FILE:
        picture.file.reset(std::fopen(buf, "rb"));
        if (!picture.file || _fseeki64(picture.file.get(), len, SEEK_SET) != 0)
            return SUSIE_READ_ERROR;
        status = mag_decoder_from_file(picture.decoder.get(), picture.file.get());
        break;
    case SUSIE_INPUT_MEMORY:
        status = mag_decoder_from_memory(picture.decoder.get(), buf, static_cast<size_t>(len));
        break;
    default:
        return SUSIE_NOT_SUPPORTED;
    }
    if (status != MAG_OK)
        return result_of(status);
    return result_of(mag_decoder_info(picture.decoder.get(), &picture.info));
}

bool true_colour(const mag_info &info) { return info.pixels != MAG_PIXELS_PALETTE; }

int bits_per_pixel(const mag_info &info) {
    if (true_colour(info))
        return 24;
    return info.colours == 256 ? 8 : 4;
}

// Pixels in a row of the bitmap.
uint32_t bitmap_width(const mag_info &info) { return info.rgb_width; }

size_t bitmap_stride(const mag_info &info) {
    return (static_cast<size_t>(bitmap_width(info)) * bits_per_pixel(info) + 31) / 32 * 4;
}

uint64_t greatest_common_divisor(uint64_t a, uint64_t b) {
    while (b != 0) {
        uint64_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

// The shown aspect of a pixel as densities, the shown height of a pixel to
// its shown width: a pixel shown twice as tall as wide has twice the
// density across (2:1 for a 200-line picture).  1:1 where the ratio does
// not fit.
void shown_densities(const mag_info &info, WORD &x_density, WORD &y_density) {
    uint64_t across = uint64_t{info.shown_height} * info.rgb_width;
    uint64_t down = uint64_t{info.shown_width} * info.height;
    uint64_t divisor = greatest_common_divisor(across, down);
    x_density = y_density = 1;
    if (divisor == 0 || across / divisor > 0xFFFF || down / divisor > 0xFFFF || across == 0 ||
        down == 0)
        return;
    x_density = static_cast<WORD>(across / divisor);
    y_density = static_cast<WORD>(down / divisor);
}

// The user name and the comment, each as stored, on two lines ending with a
// 0 byte; null when both are empty (or memory is short).
HLOCAL picture_texts(const mag_info &info) {
    size_t user = info.user_name_length, comment = info.comment_length;
    if (user == 0 && comment == 0)
        return nullptr;
    return filled_block(user + 2 + comment + 1, [&](uint8_t *text) {
        std::memcpy(text, info.user_name, user);
        std::memcpy(text + user, "\r\n", 2);
        if (comment)
            std::memcpy(text + user + 2, info.comment, comment);
    });
}

void fill_picture_info(const mag_info &info, PictureInfo &out) {
    out.left = static_cast<LONG_PTR>(info.x_start);
    out.top = static_cast<LONG_PTR>(info.y_start);
    out.width = static_cast<LONG_PTR>(bitmap_width(info));
    out.height = static_cast<LONG_PTR>(info.height);
    shown_densities(info, out.x_density, out.y_density);
    out.colorDepth = static_cast<short>(bits_per_pixel(info));
    out.hInfo = picture_texts(info);
}

// The BITMAPINFO of the picture: header and, for indexed bitmaps, palette.
HLOCAL bitmap_header(const mag_info &info) {
    int bits = bits_per_pixel(info);
    DWORD entries = bits == 24 ? 0 : (1u << bits);
    return filled_block(sizeof(BITMAPINFOHEADER) + entries * sizeof(RGBQUAD), [&](uint8_t *bytes) {
        auto *header = reinterpret_cast<BITMAPINFO *>(bytes);
        header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        header->bmiHeader.biWidth = static_cast<LONG>(bitmap_width(info));
        header->bmiHeader.biHeight = static_cast<LONG>(info.height);
        header->bmiHeader.biPlanes = 1;
        header->bmiHeader.biBitCount = static_cast<WORD>(bits);
        header->bmiHeader.biCompression = BI_RGB;
        header->bmiHeader.biSizeImage = static_cast<DWORD>(bitmap_stride(info) * info.height);
        header->bmiHeader.biClrUsed = entries;
        for (DWORD i = 0; i < entries; i++) {
            header->bmiColors[i].rgbRed = info.palette[i][0];
            header->bmiColors[i].rgbGreen = info.palette[i][1];
            header->bmiColors[i].rgbBlue = info.palette[i][2];
        }
    });
}

// One decoded row into the bitmap's row `out`.
mag_status decode_row(mag_decoder *decoder, const mag_info &info, uint8_t *row, uint8_t *out) {
    if (true_colour(info)) {
        mag_status status = mag_decoder_rgb_rows(decoder, row, 3 * size_t{info.rgb_width}, 1);
        for (uint32_t x = 0; status == MAG_OK && x < info.rgb_width; x++) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
        return status;
    }
    mag_status status = mag_decoder_rows(decoder, row, info.width, 1);
    if (status != MAG_OK || info.colours == 256) {
        if (status == MAG_OK)
            std::memcpy(out, row, info.width);
        return status;
    }
    for (uint32_t x = 0; x < info.width; x++) {
        if (x % 2 == 0)
            out[x / 2] = static_cast<uint8_t>(row[x] << 4);
        else
            out[x / 2] = static_cast<uint8_t>(out[x / 2] | (row[x] & 0x0F));
    }
    return MAG_OK;
}

bool stopped_by(SusieProgress progress, uint32_t done, uint32_t rows, LONG_PTR data) {
    return progress && progress(static_cast<int>(done), static_cast<int>(rows), data) != 0;
}

// Every row into the bits, bottom-up, with the progress told on the way.
int decode_bits(opened_picture &picture, uint8_t *bits, SusieProgress progress, LONG_PTR data) {
    const mag_info &info = picture.info;
    size_t stride = bitmap_stride(info);
    size_t row_bytes = true_colour(info) ? 3 * size_t{info.rgb_width} : info.width;
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[row_bytes]);
    if (!row)
        return SUSIE_NO_MEMORY;
    if (stopped_by(progress, 0, info.height, data))
        return SUSIE_STOPPED;
    for (uint32_t y = 0; y < info.height; y++) {
        uint8_t *out = bits + (info.height - 1 - y) * stride;
        mag_status status = decode_row(picture.decoder.get(), info, row.get(), out);
        if (status != MAG_OK)
            return result_of(status);
        uint32_t done = y + 1;
        if ((done % rows_between_progress == 0 || done == info.height) &&
            stopped_by(progress, done, info.height, data))
            return SUSIE_STOPPED;
    }
    return SUSIE_DONE;
}

int get_picture(LPCSTR buf, LONG_PTR len, unsigned int flag, HANDLE *hBInfo, HANDLE *hBm,
                SusieProgress progress, LONG_PTR data) {
    if (!hBInfo || !hBm)
        return SUSIE_NOT_SUPPORTED;
    *hBInfo = nullptr;
    *hBm = nullptr;
    opened_picture picture;
    int result = open_picture(buf, len, flag, picture);
    if (result != SUSIE_DONE)
        return result;
    local_ptr header(bitmap_header(picture.info));
    size_t bits_size = bitmap_stride(picture.info) * picture.info.height;
    local_ptr bits(LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, bits_size));
    if (!header || !bits)
        return SUSIE_NO_MEMORY;
    {
        local_lock view(static_cast<HLOCAL>(bits.get()));
        if (!view.bytes)
            return SUSIE_NO_MEMORY;
        result = decode_bits(picture, view.bytes, progress, data);
    }
    if (result != SUSIE_DONE)
        return result;
    *hBInfo = header.release();
    *hBm = bits.release();
    return SUSIE_DONE;
}

}  // namespace

extern "C" {

int WINAPI GetPluginInfo(int infono, LPSTR buf, int buflen) {
    constexpr int count = static_cast<int>(sizeof plugin_texts / sizeof plugin_texts[0]);
    if (infono < 0 || infono >= count || !buf || buflen <= 0)
        return 0;
    size_t length = std::strlen(plugin_texts[infono]);
    if (length > static_cast<size_t>(buflen) - 1)
        length = static_cast<size_t>(buflen) - 1;
    std::memcpy(buf, plugin_texts[infono], length);
    buf[length] = '\0';
    return static_cast<int>(length);
}

int WINAPI IsSupported(LPCSTR, DWORD_PTR dw) {
    char probe[header_probe_bytes];
    const void *start;
    size_t size;
    if ((dw & ~static_cast<DWORD_PTR>(0xFFFF)) == 0) {
        // A file handle: its first bytes, read from where it stands, which
        // it is left at.
        HANDLE file = reinterpret_cast<HANDLE>(dw);
        LARGE_INTEGER zero{}, position{};
        if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT))
            return 0;
        DWORD read = 0;
        BOOL ok = ReadFile(file, probe, sizeof probe, &read, nullptr);
        SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
        if (!ok)
            return 0;
        start = probe;
        size = read;
    } else {
        start = reinterpret_cast<const void *>(dw);
        size = header_probe_bytes;
    }
    decoder_ptr decoder(mag_decoder_new());
    if (!decoder || mag_decoder_from_memory(decoder.get(), start, size) != MAG_OK)
        return 0;
    // Told by the magic: a header past the first bytes (a long comment), or
    // a damaged one, is still a MAG picture's, which GetPicture answers.
    mag_info info;
    mag_status status = mag_decoder_info(decoder.get(), &info);
    return status != MAG_NOT_MAG && status != MAG_EMPTY_INPUT && status != MAG_NO_MEMORY &&
           status != MAG_READ_ERROR;
}

int WINAPI GetPictureInfo(LPCSTR buf, LONG_PTR len, unsigned int flag, PictureInfo *info) {
    if (!info)
        return SUSIE_NOT_SUPPORTED;
    try {
        opened_picture picture;
        int result = open_picture(buf, len, flag, picture);
        if (result == SUSIE_DONE)
            fill_picture_info(picture.info, *info);
        return result;
    } catch (...) {
        return SUSIE_NO_MEMORY;
    }
}

int WINAPI GetPicture(LPCSTR buf, LONG_PTR len, unsigned int flag, HANDLE *hBInfo, HANDLE *hBm,
                      SusieProgress progress, LONG_PTR lData) {
    try {
        return get_picture(buf, len, flag, hBInfo, hBm, progress, lData);
    } catch (...) {
        return SUSIE_NO_MEMORY;
    }
}

int WINAPI GetPreview(LPCSTR, LONG_PTR, unsigned int, HANDLE *, HANDLE *, SusieProgress,
                      LONG_PTR) {
    return SUSIE_NOT_IMPLEMENTED;
}

}  // extern "C"
