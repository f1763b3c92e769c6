// SPDX-License-Identifier: MIT
// PNG reading and writing on the Windows Imaging Component: the Windows half
// of png_files.
//
// The component decodes and encodes the pixels alone.  Everything else is
// done here on the file's bytes, the same on every Windows and under Wine:
// reading, the header's facts, the palette, the transparency chunk and the
// text chunks are taken from the chunks themselves (the component gives no
// iTXt, and its palette of a grey picture is no PNG palette); writing, the
// component's chunks other than the pixel data are replaced by the header,
// palette, transparency chunk, aspect (a pHYs chunk without a unit, which its
// resolution cannot say) and text chunks of the layout (its metadata writers
// are missing under Wine).  A file is read whole into memory and decoded
// from there; a new file is encoded into memory and then written out.
#include "png_files.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "png_files_parts.h"
#include "tool_files.h"
#include "wic_com.h"

namespace {

// ---------------------------------------------------------------- chunks

// The CRC of PNG chunks (ISO 3309), over a chunk's type and data: zlib's.
uint32_t crc_of(const uint8_t *bytes, size_t count)
{
    return static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(count)));
}

void put_32(std::vector<uint8_t> *out, uint32_t value)
{
    out->push_back(static_cast<uint8_t>(value >> 24));
    out->push_back(static_cast<uint8_t>(value >> 16));
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

// Appends the chunk `type` (four letters) holding `data` to `out`.
void put_chunk(std::vector<uint8_t> *out, const char *type, const std::vector<uint8_t> &data)
{
    put_32(out, static_cast<uint32_t>(data.size()));
    const size_t typed = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    put_32(out, crc_of(out->data() + typed, 4 + data.size()));
}

struct png_chunk {
    char type[5] = {};
    const uint8_t *data = nullptr;
    uint32_t length = 0;
    bool crc_good = false;
};

// The chunks of the PNG file in `bytes` (from its signature on) up to IEND;
// false when the file ends before a whole IEND.
bool split_chunks(const std::vector<uint8_t> &bytes, std::vector<png_chunk> *chunks)
{
    size_t at = PNG_SIGNATURE_BYTES;
    while (bytes.size() - at >= 12) {
        png_chunk chunk;
        chunk.length = big_endian_32(&bytes[at]);
        if (chunk.length > bytes.size() - at - 12)
            return false;
        std::memcpy(chunk.type, &bytes[at + 4], 4);
        chunk.data = &bytes[at + 8];
        chunk.crc_good = crc_of(&bytes[at + 4], 4 + size_t{chunk.length}) ==
                         big_endian_32(&bytes[at + 8 + chunk.length]);
        chunks->push_back(chunk);
        at += 12 + size_t{chunk.length};
        if (std::strcmp(chunk.type, "IEND") == 0)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- reading

// What the chunks of a PNG file say, apart from its pixels.
struct png_chunk_facts {
    uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = -1;
    std::vector<uint8_t> palette;        // red, green, blue each
    std::vector<uint8_t> transparency;   // the tRNS chunk's data
    std::vector<png_text_chunk> texts;
};

// The text of a zlib stream (`count` bytes at `data`) into `*text`; false
// when it does not inflate whole or holds more than `most` bytes.
bool inflate_text(const char *data, size_t count, size_t most, std::string *text)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = static_cast<uInt>(count);
    char piece[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(piece);
        z.avail_out = sizeof piece;
        status = inflate(&z, Z_NO_FLUSH);
        const size_t made = sizeof piece - z.avail_out;
        if (text->size() + made > most) {
            status = Z_MEM_ERROR;
            break;
        }
        text->append(piece, made);
        if (status == Z_BUF_ERROR && made > 0)
            status = Z_OK;   // room was all it lacked
    }
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

// The text of a tEXt, zTXt or iTXt chunk (compressed or not, by the only
// method PNG has: zlib); false for any other chunk and for one that does
// not parse or inflate.  A text inflates to no more than the reader holds
// of a chunk.
bool text_of(const png_chunk &chunk, png_text_chunk *found)
{
    const bool international = std::strcmp(chunk.type, "iTXt") == 0;
    const bool compressed_latin = std::strcmp(chunk.type, "zTXt") == 0;
    if ((!international && !compressed_latin && std::strcmp(chunk.type, "tEXt") != 0) ||
        !chunk.crc_good || chunk.length > PNG_MOST_CHUNK_BYTES)
        return false;
    const char *data = reinterpret_cast<const char *>(chunk.data);
    const char *end = data + chunk.length;
    const char *keyword_end = static_cast<const char *>(std::memchr(data, 0, chunk.length));
    if (keyword_end == nullptr || keyword_end == data || keyword_end - data > 79)
        return false;
    const char *text = keyword_end + 1;
    bool compressed = compressed_latin;
    if (compressed_latin) {
        // Compression method.
        if (end - text < 1 || text[0] != 0)
            return false;
        text += 1;
    } else if (international) {
        // Compression flag and method, language tag, translated keyword.
        if (end - text < 2 || (text[0] != 0 && text[0] != 1) || (text[0] == 1 && text[1] != 0))
            return false;
        compressed = text[0] == 1;
        text += 2;
        for (int field = 0; field < 2; ++field) {
            const char *field_end = static_cast<const char *>(std::memchr(text, 0, end - text));
            if (field_end == nullptr)
                return false;
            text = field_end + 1;
        }
    }
    found->keyword.assign(data, keyword_end);
    found->text.clear();
    if (compressed) {
        if (!inflate_text(text, static_cast<size_t>(end - text), PNG_MOST_CHUNK_BYTES,
                          &found->text))
            return false;
    } else {
        found->text.assign(text, end);
    }
    found->international = international;
    return true;
}

bool gather_facts(const std::vector<png_chunk> &chunks, png_chunk_facts *facts)
{
    if (chunks.empty() || std::strcmp(chunks[0].type, "IHDR") != 0 || chunks[0].length != 13)
        return false;
    const uint8_t *header = chunks[0].data;
    facts->width = big_endian_32(header);
    facts->height = big_endian_32(header + 4);
    facts->bit_depth = header[8];
    facts->colour_type = header[9];
    for (const png_chunk &chunk : chunks) {
        if (std::strcmp(chunk.type, "PLTE") == 0)
            facts->palette.assign(chunk.data, chunk.data + chunk.length);
        else if (std::strcmp(chunk.type, "tRNS") == 0 && chunk.crc_good)
            facts->transparency.assign(chunk.data, chunk.data + chunk.length);
        png_text_chunk text;
        if (facts->texts.size() < PNG_MOST_CHUNKS_KEPT && text_of(chunk, &text))
            facts->texts.push_back(std::move(text));
    }
    return true;
}

// The colour of every palette index as the libpng half expands it (entries
// past the palette stay black, alphas past the transparency chunk 255).
void index_colours_of(const png_chunk_facts &facts, uint8_t *colours)
{
    std::memset(colours, 0, 4 * 256);
    for (int i = 0; i < 256; ++i)
        colours[4 * i + 3] = 0xFF;
    for (size_t i = 0; i < facts.palette.size() / 3 && i < 256; ++i)
        std::memcpy(colours + 4 * i, &facts.palette[3 * i], 3);
    if (facts.colour_type == PNG_COLOURS_PALETTE)
        for (size_t i = 0; i < facts.transparency.size() && i < 256; ++i)
            colours[4 * i + 3] = facts.transparency[i];
}

// A pixel format the decoder gives for 16-bit samples: its samples a pixel,
// little-endian as the component holds them.
struct deep_format {
    const GUID *format;
    int samples;        // 1 grey, 3 RGB, 4 RGBA
};

const deep_format DEEP_FORMATS[] = {
    {&GUID_WICPixelFormat16bppGray, 1},
    {&GUID_WICPixelFormat48bppRGB, 3},
    {&GUID_WICPixelFormat64bppRGBA, 4},
};

// The component's indexed pixel format of `depth` bits (1, 2, 4; else 8).
const GUID &indexed_format(int depth)
{
    return depth == 1   ? GUID_WICPixelFormat1bppIndexed
           : depth == 2 ? GUID_WICPixelFormat2bppIndexed
           : depth == 4 ? GUID_WICPixelFormat4bppIndexed
                        : GUID_WICPixelFormat8bppIndexed;
}

// How rows are had from the decoder.
enum row_source { ROWS_OF_INDEXES, ROWS_OF_DEEP_SAMPLES, ROWS_CONVERTED };

// A PNG file in memory and its decoder.  The file's bytes outlive the
// stream over them (members go in the reverse order).
struct png_decoding {
    std::vector<uint8_t> bytes;
    png_chunk_facts facts;
    com_ptr<IWICStream> stream;
    com_ptr<IWICBitmapDecoder> decoder;
    com_ptr<IWICBitmapFrameDecode> frame;
    com_ptr<IWICFormatConverter> converter;
    row_source source = ROWS_CONVERTED;
    int deep_samples = 0;
    bool keep_indexes = false;
    uint8_t colours[4 * 256] = {};
    std::vector<uint8_t> packed;   // one row as the decoder gives it
    std::string message;
};

bool fail(png_decoding *d, const std::string &message)
{
    d->message = message;
    return false;
}

// The file, its `start` and the rest of it, into d->bytes.
bool read_whole_file(FILE *in, const uint8_t *start, png_decoding *d)
{
    try {
        d->bytes.assign(start, start + PNG_START_BYTES);
    } catch (const std::bad_alloc &) {
        return fail(d, "not enough memory");
    }
    return read_rest_of_stream(in, &d->bytes, &d->message);
}

// The decoder of the file's pixels, and how its rows are to be had.
bool open_decoder(png_decoding *d)
{
    IWICImagingFactory *factory = wic_factory();
    if (factory == nullptr)
        return fail(d, "the Windows Imaging Component is not started");
    HRESULT result = factory->CreateStream(d->stream.out());
    if (SUCCEEDED(result))
        result = d->stream->InitializeFromMemory(d->bytes.data(),
                                                 static_cast<DWORD>(d->bytes.size()));
    if (SUCCEEDED(result))
        result = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, d->decoder.out());
    if (SUCCEEDED(result))
        result = d->decoder->Initialize(d->stream.get(), WICDecodeMetadataCacheOnDemand);
    if (SUCCEEDED(result))
        result = d->decoder->GetFrame(0, d->frame.out());
    WICPixelFormatGUID format = {};
    if (SUCCEEDED(result))
        result = d->frame->GetPixelFormat(&format);
    if (FAILED(result))
        return fail(d, wic_failure("cannot be read as a PNG", result));

    const png_chunk_facts &f = d->facts;
    size_t packed_bytes = 0;
    if (f.colour_type == PNG_COLOURS_PALETTE) {
        // The indexes as stored, packed as in the file: nothing else is
        // read as indexes.
        if (!IsEqualGUID(format, indexed_format(f.bit_depth)))
            return fail(d, "a PNG layout that cannot be read");
        d->source = ROWS_OF_INDEXES;
        packed_bytes = packed_row_bytes(static_cast<int32_t>(f.width), f.bit_depth);
    } else if (f.bit_depth == 16) {
        d->source = ROWS_OF_DEEP_SAMPLES;
        for (const deep_format &deep : DEEP_FORMATS)
            if (IsEqualGUID(format, *deep.format))
                d->deep_samples = deep.samples;
        if (d->deep_samples == 0)
            return fail(d, "a PNG layout that cannot be read");
        packed_bytes = size_t{f.width} * 2 * static_cast<size_t>(d->deep_samples);
    } else {
        d->source = ROWS_CONVERTED;
        result = factory->CreateFormatConverter(d->converter.out());
        if (SUCCEEDED(result))
            result = d->converter->Initialize(d->frame.get(), GUID_WICPixelFormat32bppBGRA,
                                              WICBitmapDitherTypeNone, nullptr, 0.0,
                                              WICBitmapPaletteTypeCustom);
        if (FAILED(result))
            return fail(d, wic_failure("a PNG layout that cannot be read", result));
        packed_bytes = size_t{f.width} * 4;
    }
    try {
        d->packed.resize(packed_bytes > 0 ? packed_bytes : 1);
    } catch (const std::bad_alloc &) {
        return fail(d, "not enough memory");
    }
    return true;
}

// Reads the PNG file on `in` whole and opens its decoder; the facts of its
// chunks in d->facts.  False with the message in `error`.
bool open_reading(FILE *in, const png_size_check &check, png_reading reading, png_decoding *d,
                  uint8_t *index_colours, std::string *error)
{
    uint8_t start[PNG_START_BYTES];
    if (!read_png_start(in, check, start, error))
        return false;
    std::vector<png_chunk> chunks;
    bool ok = read_whole_file(in, start, d);
    if (ok) {
        try {
            if (!split_chunks(d->bytes, &chunks))
                ok = fail(d, "the file ends inside the PNG data");
            else if (!gather_facts(chunks, &d->facts))
                ok = fail(d, "cannot be read as a PNG");
        } catch (const std::bad_alloc &) {
            ok = fail(d, "not enough memory");
        }
    }
    ok = ok && open_decoder(d);
    if (!ok) {
        *error = d->message;
        return false;
    }
    d->keep_indexes = reading == PNG_KEEP_INDEXES && d->facts.colour_type == PNG_COLOURS_PALETTE;
    index_colours_of(d->facts, d->colours);
    if (d->keep_indexes)
        std::memcpy(index_colours, d->colours, sizeof d->colours);
    return true;
}

// The grey or colour of the transparency chunk of a picture without alpha,
// as an 8-bit pixel matches it; false when there is none (or none that an
// 8-bit pixel can match).
bool transparent_colour(const png_chunk_facts &f, uint8_t *rgb)
{
    const size_t samples = f.colour_type == PNG_COLOURS_GREY ? 1
                           : f.colour_type == PNG_COLOURS_RGB ? 3
                                                              : 0;
    if (samples == 0 || f.transparency.size() < 2 * samples)
        return false;
    // An n-bit grey is widened to 8 bits as the samples are (times 255,
    // 85, 17 for 1, 2, 4 bits); a 16-bit value must be v * 257.
    const unsigned widen = f.bit_depth == 1 ? 255 : f.bit_depth == 2 ? 85 : f.bit_depth == 4 ? 17 : 1;
    for (size_t c = 0; c < 3; ++c) {
        const size_t k = samples == 1 ? 0 : c;
        const unsigned value = unsigned{f.transparency[2 * k]} << 8 | f.transparency[2 * k + 1];
        if (f.bit_depth == 16) {
            if (value % 257 != 0)
                return false;
            rgb[c] = static_cast<uint8_t>(value / 257);
        } else {
            if (value * widen > 255)
                return false;
            rgb[c] = static_cast<uint8_t>(value * widen);
        }
    }
    return true;
}

// Row y of the picture into `row`: four bytes a pixel (red, green, blue,
// alpha), or with d->keep_indexes one index a pixel.
bool decode_row(png_decoding *d, uint32_t y, uint8_t *row)
{
    const png_chunk_facts &f = d->facts;
    const WICRect rect = {0, static_cast<INT>(y), static_cast<INT>(f.width), 1};
    IWICBitmapSource *from = d->source == ROWS_CONVERTED
                                 ? static_cast<IWICBitmapSource *>(d->converter.get())
                                 : static_cast<IWICBitmapSource *>(d->frame.get());
    const HRESULT result = from->CopyPixels(&rect, static_cast<UINT>(d->packed.size()),
                                            static_cast<UINT>(d->packed.size()), d->packed.data());
    if (FAILED(result))
        return fail(d, wic_failure("cannot be read as a PNG", result));
    uint8_t *p = d->packed.data();
    if (d->source == ROWS_OF_DEEP_SAMPLES &&
        !narrow_samples(p, size_t{f.width} * static_cast<size_t>(d->deep_samples)))
        return fail(d, PNG_NOT_EIGHT_BITS);
    if (d->source == ROWS_OF_INDEXES) {
        const int bits = f.bit_depth;
        for (uint32_t x = 0; x < f.width; ++x) {
            const size_t bit = size_t{x} * static_cast<size_t>(bits);
            const uint8_t index =
                static_cast<uint8_t>(p[bit / 8] >> (8 - bits - static_cast<int>(bit % 8)) &
                                     ((1u << bits) - 1));
            if (d->keep_indexes)
                row[x] = index;
            else
                std::memcpy(row + 4 * size_t{x}, d->colours + 4 * index, 4);
        }
        return true;
    }
    for (uint32_t x = 0; x < f.width; ++x) {
        uint8_t *pixel = row + 4 * size_t{x};
        if (d->source == ROWS_CONVERTED) {
            const uint8_t *bgra = p + 4 * size_t{x};
            pixel[0] = bgra[2];
            pixel[1] = bgra[1];
            pixel[2] = bgra[0];
            pixel[3] = bgra[3];
            continue;
        }
        // The row's samples narrowed in place (below, before the loop).
        const size_t samples = static_cast<size_t>(d->deep_samples);
        uint8_t narrow[4] = {0, 0, 0, 0xFF};
        std::memcpy(narrow, p + size_t{x} * samples, samples);
        if (samples == 1)
            narrow[1] = narrow[2] = narrow[0];
        std::memcpy(pixel, narrow, 4);
    }
    uint8_t rgb[3];
    if (transparent_colour(f, rgb))
        for (uint32_t x = 0; x < f.width; ++x) {
            uint8_t *pixel = row + 4 * size_t{x};
            if (std::memcmp(pixel, rgb, 3) == 0)
                pixel[3] = 0;
        }
    return true;
}

size_t pixel_bytes(const png_decoding &d)
{
    return d.keep_indexes ? 1 : 4;
}

// ---------------------------------------------------------------- writing

// The component's pixel format of a layout, and whether its rows are
// stored with red and blue swapped; false for a layout it cannot encode.
bool wic_format_of(const png_layout &layout, WICPixelFormatGUID *format, bool *swapped)
{
    *swapped = false;
    const int depth = layout.bit_depth;
    switch (layout.color_type) {
    case PNG_COLOURS_PALETTE:
        *format = indexed_format(depth);
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case PNG_COLOURS_GREY:
        *format = depth == 1   ? GUID_WICPixelFormatBlackWhite
                  : depth == 2 ? GUID_WICPixelFormat2bppGray
                  : depth == 4 ? GUID_WICPixelFormat4bppGray
                               : GUID_WICPixelFormat8bppGray;
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case PNG_COLOURS_RGB:
        *format = GUID_WICPixelFormat24bppBGR;
        *swapped = true;
        return depth == 8;
    case PNG_COLOURS_RGB_ALPHA:
        *format = GUID_WICPixelFormat32bppBGRA;
        *swapped = true;
        return depth == 8;
    default:
        return false;
    }
}

// The pixel data of the layout encoded by the component: its IHDR's data
// and its IDAT chunks' data, in order.
struct encoded_pixels {
    std::vector<uint8_t> bytes;   // the component's whole file
    std::vector<png_chunk> chunks;
};

bool set_interlace_option(IPropertyBag2 *options)
{
    PROPBAG2 option = {};
    option.pstrName = const_cast<LPOLESTR>(L"InterlaceOption");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_TRUE;
    return SUCCEEDED(options->Write(1, &option, &value));
}

bool set_palette(IWICBitmapFrameEncode *frame, const png_layout &layout, HRESULT *result)
{
    com_ptr<IWICPalette> palette;
    *result = wic_factory()->CreatePalette(palette.out());
    WICColor colours[256];
    for (int i = 0; i < layout.palette_entries && i < 256; ++i)
        colours[i] = 0xFF000000u | uint32_t{layout.palette[3 * i]} << 16 |
                     uint32_t{layout.palette[3 * i + 1]} << 8 | layout.palette[3 * i + 2];
    if (SUCCEEDED(*result))
        *result = palette->InitializeCustom(colours, static_cast<UINT>(layout.palette_entries));
    if (SUCCEEDED(*result))
        *result = frame->SetPalette(palette.get());
    return SUCCEEDED(*result);
}

// Encodes the rows asked of `callback` with the component.  False with the
// reason in `message` (or the callback's own in `callback_error`).
bool encode_pixels(const png_layout &layout, png_row_callback callback, void *context,
                   encoded_pixels *encoded, std::string *message, std::string *callback_error)
{
    IWICImagingFactory *factory = wic_factory();
    if (factory == nullptr) {
        *message = "the Windows Imaging Component is not started";
        return false;
    }
    WICPixelFormatGUID format = {};
    bool swapped = false;
    if (!wic_format_of(layout, &format, &swapped)) {
        *message = "this layout (colour type " + std::to_string(layout.color_type) + ", " +
                   std::to_string(layout.bit_depth) +
                   "-bit samples) cannot be written with the Windows Imaging Component";
        return false;
    }
    com_ptr<IStream> stream;
    com_ptr<IWICBitmapEncoder> encoder;
    com_ptr<IWICBitmapFrameEncode> frame;
    com_ptr<IPropertyBag2> options;
    HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, stream.out());
    if (SUCCEEDED(result))
        result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out());
    if (SUCCEEDED(result))
        result = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
    if (SUCCEEDED(result))
        result = encoder->CreateNewFrame(frame.out(), options.out());
    if (SUCCEEDED(result) && layout.interlaced && !set_interlace_option(options.get())) {
        *message = "the Windows Imaging Component writes no interlaced PNG";
        return false;
    }
    if (SUCCEEDED(result))
        result = frame->Initialize(options.get());
    if (SUCCEEDED(result))
        result = frame->SetSize(static_cast<UINT>(layout.width), static_cast<UINT>(layout.height));
    WICPixelFormatGUID taken = format;
    if (SUCCEEDED(result))
        result = frame->SetPixelFormat(&taken);
    if (SUCCEEDED(result) && !IsEqualGUID(taken, format)) {
        *message = "this layout cannot be written with the Windows Imaging Component";
        return false;
    }
    if (SUCCEEDED(result) && layout.color_type == PNG_COLOURS_PALETTE)
        set_palette(frame.get(), layout, &result);
    if (FAILED(result)) {
        *message = wic_failure("the Windows Imaging Component", result);
        return false;
    }

    const size_t row_bytes = layout_row_bytes(layout);
    std::vector<uint8_t> row(row_bytes > 0 ? row_bytes : 1);
    const size_t pixel = layout.color_type == PNG_COLOURS_RGB ? 3 : 4;
    for (int32_t y = 0; y < layout.height && SUCCEEDED(result); ++y) {
        if (!callback(context, y, row.data(), callback_error))
            return false;
        if (swapped)
            for (size_t x = 0; x < size_t(layout.width); ++x)
                std::swap(row[pixel * x], row[pixel * x + 2]);
        result = frame->WritePixels(1, static_cast<UINT>(row_bytes), static_cast<UINT>(row_bytes),
                                    row.data());
    }
    if (SUCCEEDED(result))
        result = frame->Commit();
    if (SUCCEEDED(result))
        result = encoder->Commit();
    if (SUCCEEDED(result))
        wic_stream_bytes(stream.get(), &encoded->bytes, &result);
    if (FAILED(result)) {
        *message = wic_failure("the Windows Imaging Component", result);
        return false;
    }
    if (encoded->bytes.size() < PNG_SIGNATURE_BYTES || !split_chunks(encoded->bytes, &encoded->chunks)) {
        *message = "the Windows Imaging Component wrote no whole PNG";
        return false;
    }
    return true;
}

// The header chunk's data of the layout.
std::vector<uint8_t> header_of(const png_layout &layout)
{
    std::vector<uint8_t> header;
    put_32(&header, static_cast<uint32_t>(layout.width));
    put_32(&header, static_cast<uint32_t>(layout.height));
    header.push_back(static_cast<uint8_t>(layout.bit_depth));
    header.push_back(static_cast<uint8_t>(layout.color_type));
    header.push_back(0);   // deflate
    header.push_back(0);   // adaptive filtering
    header.push_back(layout.interlaced ? 1 : 0);
    return header;
}

// The chunks between the palette and the pixel data: transparency, aspect,
// texts.
void put_front_chunks(std::vector<uint8_t> *out, const png_layout &layout,
                      const std::vector<png_text_chunk> &texts)
{
    if (layout.alpha != nullptr)
        put_chunk(out, "tRNS",
                  std::vector<uint8_t>(layout.alpha, layout.alpha + layout.alpha_entries));
    if (layout.pixels_across > 0 && layout.pixels_down > 0) {
        std::vector<uint8_t> aspect;
        put_32(&aspect, layout.pixels_across);
        put_32(&aspect, layout.pixels_down);
        aspect.push_back(0);   // no unit
        put_chunk(out, "pHYs", aspect);
    }
    for (const png_text_chunk &text : texts) {
        std::vector<uint8_t> data(text.keyword.begin(), text.keyword.end());
        data.push_back(0);
        if (text.international)
            data.insert(data.end(), {0, 0, 0, 0});   // uncompressed, no language
        data.insert(data.end(), text.text.begin(), text.text.end());
        put_chunk(out, text.international ? "iTXt" : "tEXt", data);
    }
}

// The file: the layout's own chunks around the component's pixel data,
// whose header must be the layout's.
bool assemble_file(const png_layout &layout, const std::vector<png_text_chunk> &texts,
                   const encoded_pixels &encoded, std::vector<uint8_t> *out, std::string *message)
{
    const std::vector<uint8_t> header = header_of(layout);
    const png_chunk &first = encoded.chunks[0];
    if (std::strcmp(first.type, "IHDR") != 0 || first.length != header.size() ||
        std::memcmp(first.data, header.data(), header.size() - 1) != 0) {
        *message = "the Windows Imaging Component wrote another layout";
        return false;
    }
    if (first.data[12] != header[12]) {
        *message = "the Windows Imaging Component writes no interlaced PNG";
        return false;
    }
    out->assign(PNG_SIGNATURE, PNG_SIGNATURE + PNG_SIGNATURE_BYTES);
    put_chunk(out, "IHDR", header);
    if (layout.palette != nullptr)
        put_chunk(out, "PLTE",
                  std::vector<uint8_t>(layout.palette, layout.palette + 3 * layout.palette_entries));
    put_front_chunks(out, layout, texts);
    for (const png_chunk &chunk : encoded.chunks)
        if (std::strcmp(chunk.type, "IDAT") == 0)
            put_chunk(out, "IDAT", std::vector<uint8_t>(chunk.data, chunk.data + chunk.length));
    put_chunk(out, "IEND", {});
    return true;
}

} // namespace

bool read_png(FILE *in, const png_size_check &check, rgba_picture *picture, std::string *error,
              png_reading reading)
{
    png_decoding d;
    if (!open_reading(in, check, reading, &d, picture->index_colours, error))
        return false;
    const size_t row_bytes = pixel_bytes(d) * d.facts.width;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[row_bytes * d.facts.height + 1]);
    if (!buffer) {
        *error = "not enough memory";
        return false;
    }
    for (uint32_t y = 0; y < d.facts.height; ++y)
        if (!decode_row(&d, y, buffer.get() + y * row_bytes)) {
            *error = d.message;
            return false;
        }
    picture->width = static_cast<int32_t>(d.facts.width);
    picture->height = static_cast<int32_t>(d.facts.height);
    (d.keep_indexes ? picture->indexes : picture->pixels) = std::move(buffer);
    picture->texts = std::move(d.facts.texts);
    return true;
}

bool read_png_rows(FILE *in, const png_size_check &check, const png_row_sink &sink,
                   std::string *error, png_reading reading)
{
    png_decoding d;
    rgba_picture facts;
    if (!open_reading(in, check, reading, &d, facts.index_colours, error))
        return false;
    facts.width = static_cast<int32_t>(d.facts.width);
    facts.height = static_cast<int32_t>(d.facts.height);
    std::string sink_error;
    bool ok = sink.begin == nullptr || sink.begin(sink.context, facts, &sink_error);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[pixel_bytes(d) * d.facts.width + 1]);
    if (ok && !row)
        ok = fail(&d, "not enough memory");
    for (uint32_t y = 0; ok && y < d.facts.height; ++y)
        ok = decode_row(&d, y, row.get()) &&
             sink.row(sink.context, static_cast<int32_t>(y), row.get(), &sink_error);
    if (!ok)
        *error = !sink_error.empty() ? sink_error : d.message;
    return ok;
}

bool write_png_rows(FILE *out, const png_layout &layout,
                    const std::vector<png_text_chunk> &texts,
                    png_row_callback callback, void *context, std::string *error)
{
    std::string message, callback_error;
    bool ok = false;
    std::vector<uint8_t> file;
    try {
        encoded_pixels encoded;
        ok = encode_pixels(layout, callback, context, &encoded, &message, &callback_error) &&
             assemble_file(layout, texts, encoded, &file, &message);
    } catch (const std::bad_alloc &) {
        message = "not enough memory";
        ok = false;
    }
    if (ok && (std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
               std::fflush(out) != 0 || std::ferror(out) != 0)) {
        message = std::strerror(errno);
        ok = false;
    }
    if (!ok)
        *error = !callback_error.empty() ? callback_error
                                         : std::string("cannot write the PNG (") + message + ")";
    return ok;
}
