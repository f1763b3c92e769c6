// SPDX-License-Identifier: MIT
// picture_check: what the comparison of two builds' picture tools needs.
//
//   picture_check fixtures DIR   writes the PNG inputs of the comparison
//   picture_check dump FILE      prints what a PNG or GIF file holds, read
//                                with libpng or giflib: its chunks or
//                                blocks in order, header, palette,
//                                transparency, aspect, texts, extensions
//                                and every row of pixels as stored
//
// Two files of the same dump hold the same picture, the same palette (its
// entries in their order), the same facts, delays and loop, whatever their
// compression.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <png.h>

#include "png_files.h"
#include "tool_files.h"

namespace {

// ---------------------------------------------------------------- fixtures

std::string hex(const uint8_t *bytes, size_t count)
{
    std::string text;
    // Two hex digits and the terminating NUL that snprintf adds. Bytes keep their leading zero
    // (0x0a gives "0a"), so the text is always twice as long as the data.
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}


// One picture to write. `rows` must hold a whole number of equally long rows, `layout.height` of
// them, because write_fixture finds the row length by dividing.
struct fixture_picture {
    const char *name;
    png_layout layout;
    std::vector<uint8_t> rows;   // packed as PNG stores them
    std::vector<png_text_chunk> texts;
};

// Three bytes per entry, each cut to its low 8 bits: entry 0 is 11, 255, 3 and entry 1 is 48, 242,
// 10. As 37 is odd, the red byte does not repeat within 256 entries, so no two entries are equal
// and a swapped or merged entry shows in a dump.
std::vector<uint8_t> palette_of(int entries)
{
    std::vector<uint8_t> palette;
    for (int i = 0; i < entries; ++i) {
        palette.push_back(static_cast<uint8_t>(i * 37 + 11));
        palette.push_back(static_cast<uint8_t>(255 - i * 13));
        palette.push_back(static_cast<uint8_t>(i * i * 7 + 3));
    }
    return palette;
}

// Rows of `width` x `height` samples of `bits` bits, sample (x, y) the
// value `value(x, y)`, packed.
template <typename Value>
std::vector<uint8_t> packed_rows(int32_t width, int32_t height, int bits, Value value)
{
    const size_t row_bytes = packed_row_bytes(width, bits);
    std::vector<uint8_t> rows(row_bytes * static_cast<size_t>(height));
    // Scratch row with one byte per sample, refilled for each y and then packed into its place in
    // `rows`.
    std::vector<uint8_t> samples(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            samples[x] = static_cast<uint8_t>(value(x, y));
        pack_samples(samples.data(), width, bits, rows.data() + row_bytes * y);
    }
    return rows;
}

bool write_fixture(const std::string &dir, const fixture_picture &picture)
{
    const std::string name = dir + "/" + picture.name;
    FILE *out = std::fopen(name.c_str(), "wb");
    if (out == nullptr) {
        std::perror(name.c_str());
        return false;
    }
    // Carries the picture and its row length through the callback's void pointer, as a lambda
    // passed as a plain callback can't capture. For deep.png, 162 bytes over 3 rows give 54 a row.
    // The height must not be zero.
    struct held {
        const fixture_picture *picture;
        size_t row_bytes;
    } rows = {&picture, picture.rows.size() / static_cast<size_t>(picture.layout.height)};
    auto row = [](void *context, int32_t y, uint8_t *into, std::string *) {
        const held *h = static_cast<const held *>(context);
        std::memcpy(into, h->picture->rows.data() + h->row_bytes * y, h->row_bytes);
        return true;
    };
    std::string error;
    bool ok = write_png_rows(out, picture.layout, picture.texts, row, &rows, &error);
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too, since buffered data may only fail to reach the disk at this point.
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    return ok;
}

int make_fixtures(const std::string &dir)
{
    std::vector<fixture_picture> pictures;
    const std::vector<uint8_t> palette9 = palette_of(9), palette4 = palette_of(4),
                               palette2 = palette_of(2), palette200 = palette_of(200),
                               palette16 = palette_of(16), palette8 = palette_of(8);
    // Adds a palette picture. The remainder by `entries` keeps each index inside the palette: in
    // the 9-entry picture, x = 36, y = 12 gives 600 % 9 = 6.
    auto indexed = [&](const char *name, int32_t width, int32_t height, int bits,
                       const std::vector<uint8_t> &palette, int entries) {
        fixture_picture p{name, palette_layout(width, height, bits, palette.data(), entries),
                          packed_rows(width, height, bits,
                                      [&](int32_t x, int32_t y) { return (x * 3 + y * 5 + x * y) % entries; }),
                          {}};
        pictures.push_back(p);
        // Points into `pictures`, so it holds only until the next push_back, which may move the
        // elements. Callers finish with it before adding another picture.
        return &pictures.back();
    };
    indexed("indexed-4bit.png", 37, 13, 4, palette9, 9);
    indexed("indexed-2bit.png", 21, 6, 2, palette4, 4);
    indexed("indexed-1bit.png", 19, 5, 1, palette2, 2);
    indexed("indexed-8bit.png", 37, 13, 8, palette200, 200);
    // Only the layout flag changes; the rows are still kept from top to bottom, like those of the
    // other pictures.
    indexed("interlaced.png", 33, 17, 8, palette16, 16)->layout.interlaced = true;
    // The MAG text area (machine, user name in CP932, comment) with texts
    // for people beside it, and the MAG header's facts of a 200-line picture
    // and of an 8-colour one.
    fixture_picture *texts = indexed("texts.png", 37, 13, 4, palette16, 16);
    const std::string area = std::string("PC98") + "\x96\xBC\x91\x4F user         " +
                             "a comment \x82\xA0\x1A";
    // The CP932 bytes go in as hex digits, which keeps the stored text plain ASCII whatever the
    // area holds, its closing 0x1A included. The last member is true for the two UTF-8 texts and
    // false for the ASCII and Latin-1 ones.
    texts->texts = {{"MAG:texts", hex(reinterpret_cast<const uint8_t *>(area.data()), area.size()),
                     false},
                    {"Author", "\xE5\x90\x8D\xE5\x89\x8D user", true},
                    {"Comment", "a comment \xE3\x81\x82", true},
                    {"Title", "plain Latin-1 \xE9", false}};
    indexed("lines200.png", 48, 20, 4, palette16, 16)->texts = {
        {"MAG:header", "machine=00 flags=00 mode=01 x=0 y=0", false}};
    indexed("eight.png", 37, 13, 4, palette8, 8)->texts = {
        {"MAG:header", "machine=00 flags=00 mode=02 x=0 y=0", false}};

    // Adds a picture without a palette. `samples` counts the bytes of a pixel, not its channels: 3
    // for RGB, 4 with alpha, 1 for grey, and 6 for 16-bit RGB.
    auto direct = [&](const char *name, int colour_type, int bits, int samples, int32_t width,
                      int32_t height, auto value) {
        fixture_picture p;
        p.name = name;
        p.layout.width = width;
        p.layout.height = height;
        p.layout.color_type = colour_type;
        p.layout.bit_depth = bits;
        // Packed at 8 bits whatever the layout's depth, because each value is one byte of a pixel.
        // With 4 samples, x = 13 is pixel 3, byte 1.
        p.rows = packed_rows(width * samples, height, 8, [&](int32_t x, int32_t y) {
            return value(x / samples, y, x % samples);
        });
        pictures.push_back(p);
        return &pictures.back();
    };
    // Eleven colours, red, green and blue each from the same index.
    direct("rgb.png", PNG_COLOURS_RGB, 8, 3, 30, 7, [](int32_t x, int32_t y, int c) {
        // Index 10 gives 400, 900 and 1400, which the final remainder turns into 144, 132 and 120.
        return ((x + 2 * y) % 11) * (40 + 50 * c) % 256;
    });
    // Opaque but for one translucent colour and one transparent one.
    direct("rgba.png", PNG_COLOURS_RGB_ALPHA, 8, 4, 20, 10, [](int32_t x, int32_t y, int c) {
        // k = 4 is the translucent colour (alpha 128) and k = 5 the transparent one (alpha 0). The
        // latter still has the colour 150, 244, 82, so a tool that clears hidden colours changes
        // the dump.
        const int k = (x + y) % 6;
        return c == 3 ? (k == 4 ? 128 : k == 5 ? 0 : 255) : k * (30 + 70 * c) % 256;
    });
    direct("grey.png", PNG_COLOURS_GREY, 8, 1, 16, 4, [](int32_t x, int32_t y, int) {
        return (x * 16 + y * 5) % 256;
    });
    // 16-bit samples: v * 257 (both bytes alike) and then one unlike.
    fixture_picture *deep =
        direct("deep.png", PNG_COLOURS_RGB, 16, 6, 9, 3, [](int32_t x, int32_t y, int) {
            // The byte number is ignored, so all six bytes of a pixel agree: x = 8, y = 2 gives 82
            // in each, and every sample is 82 * 257 = 21074.
            return (x * 40 + y * 9) % 256;
        });
    // A copy, taken before the push_back below can move what `deep` points to.
    fixture_picture odd = *deep;
    odd.name = "deep-odd.png";
    // Byte 1 is the low byte of the first red sample, as PNG stores the high byte first. The
    // sample goes from 0x0000 to 0x0001, so its high byte alone no longer describes it.
    odd.rows[1] ^= 1;
    pictures.push_back(odd);

    // Stops at the first picture that fails; those already written stay in the directory.
    for (const fixture_picture &picture : pictures)
        if (!write_fixture(dir, picture))
            return 1;
    return 0;
}

// ---------------------------------------------------------------- dumps

uint32_t be32(const uint8_t *b)
{
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// A file that can't be opened gives an empty vector, which then matches neither signature in main.
std::vector<uint8_t> file_bytes(const char *name)
{
    std::vector<uint8_t> bytes;
    FILE *in = std::fopen(name, "rb");
    if (in == nullptr)
        return bytes;
    std::string error;
    read_rest_of_stream(in, &bytes, &error);
    std::fclose(in);
    return bytes;
}

// The chunks in order (a run of IDAT once), and every chunk but the pixel
// data in full.
void dump_chunks(const std::vector<uint8_t> &bytes)
{
    std::string order, last;
    // Starts after the 8-byte signature. The 12 bytes are what even an empty chunk takes: length,
    // type and CRC, 4 each.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = be32(&bytes[at]);
        // The loop condition keeps this subtraction from going below zero, and comparing this way
        // avoids adding a huge length to `at`.
        if (length > bytes.size() - at - 12) {
            std::printf("cut chunk\n");
            break;
        }
        const std::string type(reinterpret_cast<const char *>(&bytes[at + 4]), 4);
        // Only neighbouring IDATs merge: IDAT IDAT tEXt tEXt is listed as IDAT tEXt tEXt.
        if (type != last || type != "IDAT")
            order += " " + type;
        last = type;
        // IDAT bytes depend on the compression, so dump_png prints the decoded rows instead; it
        // also prints the IHDR fields.
        if (type != "IDAT" && type != "IHDR")
            std::printf("%s %s\n", type.c_str(), hex(&bytes[at + 8], length).c_str());
        at += 12 + length;
    }
    std::printf("chunks%s\n", order.c_str());
}

// libpng requires that an error handler does not return, hence the jump back to the setjmp in
// dump_png. The message goes to stdout and so becomes part of the dump.
void on_png_error(png_structp png, png_const_charp text)
{
    std::printf("libpng error: %s\n", text);
    png_longjmp(png, 1);
}

int dump_png(const char *name, const std::vector<uint8_t> &bytes)
{
    dump_chunks(bytes);
    FILE *in = std::fopen(name, "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row;
    // Errors raised by the libpng calls below arrive here through on_png_error.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        return 1;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    // Has to come before png_read_update_info. It makes interlaced files yield whole rows. No
    // expansion is requested, so samples stay packed as stored: 37 pixels of 4 bits are 19 bytes.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    std::printf("png %ux%u type %d depth %d interlace %d\n", png_get_image_width(png, info),
                png_get_image_height(png, info), png_get_color_type(png, info),
                png_get_bit_depth(png, info), png_get_interlace_type(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> rows(row_bytes * height);
    std::vector<png_bytep> pointers(height);
    for (png_uint_32 y = 0; y < height; ++y)
        pointers[y] = rows.data() + row_bytes * y;
    (void)passes;
    png_read_image(png, pointers.data());
    // Reads the chunks after the pixels before any row is printed, so an error there leaves the
    // dump without rows.
    png_read_end(png, info);
    for (png_uint_32 y = 0; y < height; ++y)
        std::printf("row %u %s\n", y, hex(pointers[y], row_bytes).c_str());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return 0;
}

int dump_gif(const char *name)
{
    int error = 0;
    GifFileType *gif = DGifOpenFileName(name, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
        // A failed open leaves no handle and reports through `error`; a failed read leaves its
        // code in the handle, which must still be closed.
        std::printf("giflib error %d\n", gif != nullptr ? gif->Error : error);
        if (gif != nullptr)
            DGifCloseFile(gif, &error);
        return 1;
    }
    std::printf("gif %dx%d background %d global %d\n", gif->SWidth, gif->SHeight,
                gif->SBackGroundColor, gif->SColorMap != nullptr ? gif->SColorMap->ColorCount : 0);
    // giflib keeps here the extensions that follow the last image, so they print ahead of the
    // frames though they come later in the file.
    for (int e = 0; e < gif->ExtensionBlockCount; ++e) {
        const ExtensionBlock &block = gif->ExtensionBlocks[e];
        std::printf("extension %02x %s\n", block.Function,
                    hex(block.Bytes, static_cast<size_t>(block.ByteCount)).c_str());
    }
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage &image = gif->SavedImages[i];
        const GifImageDesc &d = image.ImageDesc;
        std::printf("frame %d at %d,%d %dx%d interlace %d\n", i, d.Left, d.Top, d.Width,
                    d.Height, d.Interlace);
        // Extensions found before this image, such as the frame's delay or the loop block. Further
        // sub-blocks of one extension appear as entries of their own with function 00.
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock &block = image.ExtensionBlocks[e];
            std::printf("extension %02x %s\n", block.Function,
                        hex(block.Bytes, static_cast<size_t>(block.ByteCount)).c_str());
        }
        // Null when the frame has no colour table of its own and uses the global one.
        if (d.ColorMap != nullptr) {
            std::printf("colours %d", d.ColorMap->ColorCount);
            for (int c = 0; c < d.ColorMap->ColorCount; ++c) {
                const GifColorType &colour = d.ColorMap->Colors[c];
                std::printf(" %02x%02x%02x", colour.Red, colour.Green, colour.Blue);
            }
            std::printf("\n");
        }
        // RasterBits has one byte per pixel and no padding between rows, whatever the colour
        // count.
        for (int y = 0; y < d.Height; ++y)
            std::printf("row %d %s\n", y,
                        hex(image.RasterBits + static_cast<size_t>(y) * d.Width,
                            static_cast<size_t>(d.Width))
                            .c_str());
    }
    DGifCloseFile(gif, &error);
    return 0;
}

} // namespace

// Exits with 0 on success, 1 when a picture can't be written or read, and 2 for wrong arguments.
int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "fixtures") == 0)
        return make_fixtures(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) {
        const std::vector<uint8_t> bytes = file_bytes(argv[2]);
        // The size is tested first so that memcmp stays inside a short or empty file.
        if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
            return dump_png(argv[2], bytes);
        if (bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF89a", 6) == 0)
            return dump_gif(argv[2]);
        std::printf("neither PNG nor GIF89a\n");
        return 1;
    }
    std::fprintf(stderr, "usage: picture_check fixtures DIR | dump FILE\n");
    return 2;
}
