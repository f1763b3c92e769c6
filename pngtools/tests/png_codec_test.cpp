// SPDX-License-Identifier: MIT
// png_files.h's codec, whichever the build has (libpng on POSIX, the Windows
// Imaging Component on Windows), on PNG files made here byte by byte (the
// pixel data in stored deflate blocks): what each layout reads as, what is
// refused and with which message, and the chunks of what is written, all
// but the compressed pixel data byte for byte.  Both builds run the same
// table, so the two codecs read and write alike.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "picture_codecs.h"
#include "png_files.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------- PNG bytes

uint32_t crc_of(const std::string &bytes)
{
    // Zero is the starting value of a CRC; the whole string is summed in one call.
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string be32(uint32_t value)
{
    // Most significant byte first, the order PNG uses for its numbers: 13 becomes 00 00 00 0D.
    // Each cast keeps just the low 8 bits of the shifted value.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string chunk(const std::string &type, const std::string &data)
{
    // The length counts the data alone, while the CRC covers the type and the data but not the
    // length.
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc_of(type + data));
}

// A zlib stream of `data` in stored blocks.
std::string stored_zlib(const std::string &data)
{
    // The two header bytes of a zlib stream; read as one number, 0x7801 is 30721, or 31 * 991, and
    // a zlib header must divide by 31.
    std::string out = "\x78\x01";
    size_t at = 0;
    // The test comes last so that empty data still yields one block, of length 0 and marked final;
    // a stream without a final block would not end.
    do {
        // A stored block holds its length in 16 bits, so longer data is split: 70000 bytes become
        // blocks of 65535 and 4465.
        const size_t length = std::min<size_t>(data.size() - at, 65535);
        const bool last = at + length == data.size();
        // Bit 0 marks the final block and the two bits above it, left zero, say that it is stored.
        // The rest of the byte is padding up to the length.
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>(length >> 8);
        // The length is followed by its complement, both low byte first; an inflater rejects the
        // block when the two disagree.
        out += static_cast<char>(~length & 0xFF);
        out += static_cast<char>((~length >> 8) & 0xFF);
        out += data.substr(at, length);
        at += length;
    } while (at < data.size());
    // The stream ends with the Adler-32 of the uncompressed data, which starts from 1 and, unlike
    // the block lengths, goes high byte first.
    return out + be32(static_cast<uint32_t>(adler32(
                     1, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size()))));
}

const std::string SIGNATURE("\x89PNG\r\n\x1a\n", 8);

// A PNG of `rows` (packed, each without its filter byte), with `extra`
// chunks between the header and the pixel data.
std::string png_file(uint32_t width, uint32_t height, int depth, int type,
                     const std::vector<std::string> &rows, const std::string &extra = "")
{
    std::string header = be32(width) + be32(height);
    header += static_cast<char>(depth);
    header += static_cast<char>(type);
    // Compression method, filter method and interlacing, all zero: deflate, the standard filters
    // and no interlace.
    header += std::string(3, '\0');
    std::string raw;
    // Each row gets a filter byte of 0 in front, meaning no filter, so the packed samples go into
    // the stream unchanged.
    for (const std::string &row : rows)
        raw += '\0' + row;
    return SIGNATURE + chunk("IHDR", header) + extra + chunk("IDAT", stored_zlib(raw)) +
           chunk("IEND", "");
}

std::string bytes(std::initializer_list<int> values)
{
    // Taking int values lets callers write samples above 127, such as 255, without a narrowing
    // error; the cast below keeps the low 8 bits.
    std::string text;
    for (int value : values)
        text += static_cast<char>(value);
    return text;
}

// The chunks of a PNG file, each "TYPE hexadecimal data" (the pixel data as
// "IDAT" alone, once for a run of them).
std::vector<std::string> chunks_of(const std::string &file)
{
    std::vector<std::string> seen;
    // Starts behind the 8-byte signature. 12 bytes is the smallest chunk (length, type and CRC),
    // so the loop ends once fewer remain.
    for (size_t at = 8; at + 12 <= file.size();) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(file.data() + at);
        // The bytes are read as unsigned, since a negative char would spread its sign over the
        // higher bytes of the length.
        const uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 |
                                uint32_t(p[2]) << 8 | p[3];
        const std::string type = file.substr(at + 4, 4);
        std::string entry = type;
        // Compressed bytes depend on the codec and its settings, so pixel data is listed by type
        // and its content is checked by reading the file back.
        if (type != "IDAT") {
            entry += " ";
            char pair[3];
            for (uint32_t i = 0; i < length; ++i) {
                std::snprintf(pair, sizeof pair, "%02x", p[8 + i]);
                entry += pair;
            }
        }
        // Only neighbouring IDAT chunks merge. A second run after some other chunk adds another
        // entry, which lets a test see that the pixel data was split.
        if (type != "IDAT" || seen.empty() || seen.back() != "IDAT")
            seen.push_back(entry);
        // An IHDR with 13 bytes of data, for example, moves the position on by 25.
        at += 12 + size_t{length};
    }
    return seen;
}

// ---------------------------------------------------------------- the codec

class PngCodec : public ::testing::Test {
protected:
    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans every
    // codec call of a test.
    picture_codecs codecs{"png_codec_test"};

    // `file` read back with read_png, from a file of this test's own.
    bool read(const std::string &file, rgba_picture *picture, std::string *error,
              png_reading reading = PNG_AS_COLOURS)
    {
        // read() and write() share this one path, so each call replaces the file of the one
        // before. That is harmless because write() returns the bytes themselves.
        write_file(path, file);
        FILE *stream = std::fopen(path.c_str(), "rb");
        EXPECT_NE(stream, nullptr);
        const bool ok = read_png(stream, png_size_check{}, picture, error, reading);
        std::fclose(stream);
        return ok;
    }

    // What write_png_rows makes of `rows` (packed, row_bytes apart); empty
    // when it fails.
    std::string write(const png_layout &layout, const std::vector<png_text_chunk> &texts,
                      const std::string &rows, std::string *error)
    {
        // Carries the rows to the callback through its context pointer. The row size comes from
        // dividing by the height, so the height must not be zero and the rows must be equally
        // long: 6 bytes over 2 rows gives 3 each.
        struct held {
            const std::string *rows;
            size_t row_bytes;
        } h = {&rows, rows.size() / static_cast<size_t>(layout.height)};
        auto row = [](void *context, int32_t y, uint8_t *into, std::string *) {
            const held *r = static_cast<const held *>(context);
            std::memcpy(into, r->rows->data() + r->row_bytes * static_cast<size_t>(y),
                        r->row_bytes);
            return true;
        };
        // Binary mode matters on Windows, where text mode would turn each newline byte of the PNG
        // into two.
        FILE *stream = std::fopen(path.c_str(), "wb");
        EXPECT_NE(stream, nullptr);
        const bool ok = write_png_rows(stream, layout, texts, row, &h, error);
        // Closing comes before read_file, as bytes still in the stream's buffer would be absent
        // from what is read back.
        std::fclose(stream);
        return ok ? read_file(path) : "";
    }

    void SetUp() override
    {
        // A new directory for each test, so nothing left by one can be read by another.
        dir = make_scratch_dir("png-codec");
        path = dir + "/picture.png";
    }
    void TearDown() override { remove_tree(dir); }

    std::string dir, path;
};

std::string rgba_of(const rgba_picture &picture)
{
    // Takes 4 bytes a pixel with no padding between rows. It needs a picture that was read as
    // colours; one read with its indexes kept has no pixels here.
    return std::string(reinterpret_cast<const char *>(picture.pixels.get()),
                       4 * size_t(picture.width) * size_t(picture.height));
}

// One row of the reading table. An empty error means the file must be read, and then rgba is
// compared; otherwise the read must fail with exactly that message.
struct reading_case {
    const char *what;
    std::string file;
    std::string rgba;   // expected red, green, blue, alpha; or
    std::string error;  // the refusal's message
};

TEST_F(PngCodec, EveryLayoutReadsAsItsSamples)
{
    // Three colours, indexes 0 to 2, so that an index of 3 lies past the end.
    const std::string palette = chunk("PLTE", bytes({10, 20, 30, 40, 50, 60, 70, 80, 90}));
    // Samples are packed from the high bits down. 0x01 0x23 0x10 at 4 bits is 0, 1, 2, 3, 1 and a
    // spare half byte, and index 3 reads as opaque black. Grey is spread over the full range: 0x1B
    // at 2 bits is 0, 1, 2, 3, each times 85. A 16-bit sample fits 8 bits when its two bytes are
    // equal, as 0x0202 is 2 * 257; the bytes 1, 2 make 258, which is refused. The transparency
    // chunk lists alphas for a palette, but names one 16-bit colour for grey and RGB.
    const std::vector<reading_case> cases = {
        {"palette of 4 bits, an index past the palette",
         png_file(5, 1, 4, 3, {bytes({0x01, 0x23, 0x10})}, palette),
         bytes({10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 0, 0, 0, 255, 40, 50, 60, 255}),
         ""},
        {"palette with a transparency chunk",
         png_file(3, 1, 8, 3, {bytes({0, 1, 2})}, palette + chunk("tRNS", bytes({128, 0}))),
         bytes({10, 20, 30, 128, 40, 50, 60, 0, 70, 80, 90, 255}), ""},
        {"grey of 2 bits", png_file(4, 1, 2, 0, {bytes({0x1B})}),
         bytes({0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}), ""},
        {"grey of 1 bit", png_file(3, 1, 1, 0, {bytes({0xA0})}),
         bytes({255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}), ""},
        {"grey with a transparent grey",
         png_file(2, 1, 8, 0, {bytes({5, 7})}, chunk("tRNS", bytes({0, 5}))),
         bytes({5, 5, 5, 0, 7, 7, 7, 255}), ""},
        {"grey and alpha", png_file(1, 1, 8, 4, {bytes({9, 200})}), bytes({9, 9, 9, 200}), ""},
        {"RGB with a transparent colour",
         png_file(2, 1, 8, 2, {bytes({1, 2, 3, 4, 5, 6})},
                  chunk("tRNS", bytes({0, 4, 0, 5, 0, 6}))),
         bytes({1, 2, 3, 255, 4, 5, 6, 0}), ""},
        {"RGBA", png_file(1, 2, 8, 6, {bytes({1, 2, 3, 4}), bytes({5, 6, 7, 8})}),
         bytes({1, 2, 3, 4, 5, 6, 7, 8}), ""},
        {"RGB of 16 bits, each v * 257", png_file(1, 1, 16, 2, {bytes({1, 1, 2, 2, 250, 250})}),
         bytes({1, 2, 250, 255}), ""},
        {"RGBA of 16 bits, each v * 257",
         png_file(1, 1, 16, 6, {bytes({1, 1, 2, 2, 3, 3, 9, 9})}), bytes({1, 2, 3, 9}), ""},
        {"RGB of 16 bits, one sample unlike", png_file(1, 1, 16, 2, {bytes({1, 2, 2, 2, 3, 3})}),
         "", "16-bit samples that 8 bits cannot hold exactly"},
        {"not a PNG", "GIF89a and more bytes than a PNG signature", "", "not a PNG file"},
        {"cut inside the header", SIGNATURE + be32(13) + "IHDR", "",
         "the file ends inside the PNG data"},
        {"too wide", png_file(40000, 1, 8, 0, {std::string(40000, '\0')}), "",
         "40000 x 1 pixels is too large (at most 32767 x 32767)"},
    };
    for (const reading_case &c : cases) {
        SCOPED_TRACE(c.what);
        rgba_picture picture;
        std::string error;
        // A new picture and message for each case, so no earlier result can pass for this one's.
        const bool ok = read(c.file, &picture, &error);
        EXPECT_EQ(ok, c.error.empty()) << error;
        // Checked after success too, where the message must have stayed empty.
        EXPECT_EQ(error, c.error);
        if (ok) {
            EXPECT_EQ(rgba_of(picture), c.rgba);
        }
    }
}

TEST_F(PngCodec, APaletteReadAsIndexesKeepsThemAndTellsTheirColours)
{
    // Five 2-bit pixels need 10 bits, so a row takes two bytes: 0x1B 0x40 is 0, 1, 2, 3, 1 and
    // 0xE4 0x00 is 3, 2, 1, 0, 0. The palette has three colours and one alpha.
    const std::string file =
        png_file(5, 2, 2, 3, {bytes({0x1B, 0x40}), bytes({0xE4, 0x00})},
                 chunk("PLTE", bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})) + chunk("tRNS", bytes({7})));
    rgba_picture picture;
    std::string error;
    ASSERT_TRUE(read(file, &picture, &error, PNG_KEEP_INDEXES)) << error;
    // Just one of the two arrays is filled: indexes here, pixels when reading as colours.
    ASSERT_EQ(picture.pixels, nullptr);
    ASSERT_NE(picture.indexes, nullptr);
    // Index 3 stays 3 although the palette ends at 2; it is not clamped.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(picture.indexes.get()), 10),
              bytes({0, 1, 2, 3, 1, 3, 2, 1, 0, 0}));
    // Four bytes an entry. The first takes its alpha of 7 from the transparency chunk, the next
    // two are opaque for want of one, and the unused fourth is opaque black.
    const std::string colours(reinterpret_cast<const char *>(picture.index_colours), 16);
    EXPECT_EQ(colours, bytes({1, 2, 3, 7, 4, 5, 6, 255, 7, 8, 9, 255, 0, 0, 0, 255}));
}

// The texts read, each as "tEXt keyword=text" (Latin-1) or "iTXt
// keyword=text" (UTF-8).
std::vector<std::string> texts_of(const rgba_picture &picture)
{
    std::vector<std::string> texts;
    for (const png_text_chunk &text : picture.texts)
        texts.push_back((text.international ? "iTXt " : "tEXt ") + text.keyword + "=" + text.text);
    return texts;
}

TEST_F(PngCodec, TextChunksAreReadBeforeAndAfterThePixels)
{
    // The lengths are given because the data holds zero bytes, at which a plain literal would end.
    // In iTXt the keyword's zero is followed by the compression flag and method, then the language
    // and the translated keyword, each closed by a zero: 6 + 5 + 3 bytes make the 14 here.
    std::string file = png_file(1, 1, 8, 0, {bytes({0})},
                                chunk("tEXt", std::string("Title\0caf\xE9", 10)) +
                                    chunk("iTXt", std::string("Author\0\0\0\0\0\xE5\x90\x8D", 14)));
    // A text chunk after the pixel data, in front of IEND.
    file.insert(file.size() - 12, chunk("iTXt", std::string("Comment\0\0\0ja\0\0late", 18)));
    rgba_picture picture;
    std::string error;
    ASSERT_TRUE(read(file, &picture, &error)) << error;
    // Language and translated keyword are not part of the text, so "ja" is absent from the last
    // one. The order is that of the file.
    EXPECT_EQ(texts_of(picture), (std::vector<std::string>{"tEXt Title=caf\xE9",
                                                           "iTXt Author=\xE5\x90\x8D",
                                                           "iTXt Comment=late"}));
}

// Compressed texts (zTXt, and iTXt with its compression flag) inflate; one
// whose stream is broken, or that would inflate past what the reader holds
// of a chunk, is passed over and the picture still reads.
TEST_F(PngCodec, CompressedTextChunksInflateAndBrokenOrHugeOnesArePassedOver)
{
    // One byte over the limit, and all alike, so that it deflates to very little and it is the
    // inflated size that goes too far.
    std::string huge(PNG_MOST_CHUNK_BYTES + 1, 'x');
    std::string deflated(compressBound(static_cast<uLong>(huge.size())), '\0');
    // Passes the room available into compress2 and comes back as the size used, to which the
    // buffer is then cut.
    uLongf deflated_bytes = static_cast<uLongf>(deflated.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(&deflated[0]), &deflated_bytes,
                        reinterpret_cast<const Bytef *>(huge.data()),
                        static_cast<uLong>(huge.size()), 9),
              Z_OK);
    deflated.resize(deflated_bytes);
    std::string broken = stored_zlib("never read");
    // Flips one bit of the Adler-32 at the end. The deflate data stays whole, so the damage shows
    // only when the checksum is compared.
    broken[broken.size() - 1] ^= 1;   // its checksum
    // zTXt has the keyword, a zero and the method byte before its stream; the iTXt here has its
    // compression flag set to 1. The plain text stands last to show that reading goes on past the
    // two bad chunks.
    const std::string file = png_file(
        1, 1, 8, 0, {bytes({0})},
        chunk("zTXt", std::string("Comment\0\0", 9) + stored_zlib("caf\xE9 au lait")) +
            chunk("zTXt", std::string("Title\0\0", 7) + broken) +
            chunk("zTXt", std::string("Huge\0\0", 6) + deflated) +
            chunk("iTXt", std::string("Author\0\1\0ja\0\0", 13) + stored_zlib("\xE5\x90\x8D")) +
            chunk("tEXt", std::string("Software\0plain", 14)));
    rgba_picture picture;
    std::string error;
    ASSERT_TRUE(read(file, &picture, &error)) << error;
    // A compressed zTXt comes back as Latin-1 text just like tEXt, and neither bad keyword
    // appears, not even with an empty text.
    EXPECT_EQ(texts_of(picture), (std::vector<std::string>{"tEXt Comment=caf\xE9 au lait",
                                                           "iTXt Author=\xE5\x90\x8D",
                                                           "tEXt Software=plain"}));
}

// One row of the writing table: the layout and packed rows handed in, then the chunks and the
// pixels expected from the file.
struct writing_case {
    const char *what;
    png_layout layout;
    std::string rows;
    std::vector<std::string> chunks;   // all but the pixel data, in order
    std::string rgba;                  // the pixels read back
};

TEST_F(PngCodec, WrittenChunksAreTheLayoutsAndThePixelsReadBack)
{
    static const uint8_t palette[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    static const uint8_t alpha[] = {0, 128};
    std::vector<writing_case> cases;
    for (int depth : {1, 2, 4, 8}) {
        // One bit can only tell two colours apart, so depth 1 gets two palette entries and the
        // deeper ones four.
        writing_case c{"indexed", palette_layout(3, 2, depth, palette, depth == 1 ? 2 : 4),
                       "", {}, ""};
        const int entries = c.layout.palette_entries;
        // Two rows of three that use the first and the last entry; the last is 1 at depth 1 and 3
        // otherwise.
        std::vector<uint8_t> indexes = {0, 1, uint8_t(entries - 1), 1, 0, uint8_t(entries - 1)};
        // Rows are packed one at a time because each starts on a byte of its own. Three pixels
        // take 1 byte at 1 or 2 bits, 2 at 4 bits and 3 at 8 bits, the most the buffer must hold.
        for (int y = 0; y < 2; ++y) {
            uint8_t row[3];
            pack_samples(indexes.data() + 3 * y, 3, depth, row);
            c.rows.append(reinterpret_cast<const char *>(row), packed_row_bytes(3, depth));
        }
        char header[64];
        // Width 3, height 2, the depth, colour type 3 for a palette, and three zero bytes.
        std::snprintf(header, sizeof header, "IHDR 0000000300000002%02x03000000", depth);
        // IEND keeps the space that chunks_of puts after each type but IDAT, though no data
        // follows.
        c.chunks = {header, std::string("PLTE ") + (entries == 2 ? "010203040506"
                                                                : "0102030405060708090a0b0c"),
                    "IEND "};
        for (uint8_t index : indexes)
            c.rgba += bytes({palette[3 * index], palette[3 * index + 1], palette[3 * index + 2],
                             255});
        cases.push_back(c);
    }
    writing_case transparent{"indexed, transparency and aspect",
                             palette_layout(2, 1, 8, palette, 3), bytes({1, 2}), {}, ""};
    // Two alphas for three colours: index 1 takes 128, and index 2, past the end of the alphas,
    // reads back as 255.
    transparent.layout.alpha = alpha;
    transparent.layout.alpha_entries = 2;
    // The aspect becomes a pHYs chunk of 2 and 1 with unit 0, which gives a ratio and no real
    // size.
    transparent.layout.pixels_across = 2;
    transparent.layout.pixels_down = 1;
    transparent.chunks = {"IHDR 00000002000000010803000000", "PLTE 010203040506070809",
                          "tRNS 0080", "pHYs 000000020000000100", "IEND "};
    transparent.rgba = bytes({4, 5, 6, 128, 7, 8, 9, 255});
    cases.push_back(transparent);

    png_layout rgb;
    rgb.width = 2;
    rgb.height = 1;
    rgb.color_type = PNG_COLOURS_RGB;
    cases.push_back({"RGB", rgb, bytes({1, 2, 3, 250, 251, 252}),
                     {"IHDR 00000002000000010802000000", "IEND "},
                     bytes({1, 2, 3, 255, 250, 251, 252, 255})});
    // A copy of the RGB layout, as the grey one is below, so that size and depth stay the same and
    // only the colour type differs.
    png_layout rgba = rgb;
    rgba.color_type = PNG_COLOURS_RGB_ALPHA;
    cases.push_back({"RGBA", rgba, bytes({1, 2, 3, 4, 250, 251, 252, 0}),
                     {"IHDR 00000002000000010806000000", "IEND "},
                     bytes({1, 2, 3, 4, 250, 251, 252, 0})});
    png_layout grey = rgb;
    grey.color_type = PNG_COLOURS_GREY;
    cases.push_back({"grey", grey, bytes({7, 200}),
                     {"IHDR 00000002000000010800000000", "IEND "},
                     bytes({7, 7, 7, 255, 200, 200, 200, 255})});

    for (const writing_case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.layout.bit_depth) + " bits");
        std::string error;
        const std::string file = write(c.layout, {}, c.rows, &error);
        // write() returns an empty string on failure, so this stops before an absent file is taken
        // apart.
        ASSERT_FALSE(file.empty()) << error;
        std::vector<std::string> seen = chunks_of(file);
        std::vector<std::string> without_pixels;
        for (const std::string &s : seen)
            if (s != "IDAT")
                without_pixels.push_back(s);
        EXPECT_EQ(without_pixels, c.chunks);
        // The pixel data adds exactly one entry; two would mean that another chunk stood between
        // its parts.
        EXPECT_EQ(seen.size(), c.chunks.size() + 1);   // one run of pixel data
        rgba_picture picture;
        ASSERT_TRUE(read(file, &picture, &error)) << error;
        EXPECT_EQ(rgba_of(picture), c.rgba);
    }
}

TEST_F(PngCodec, TextChunksAreWrittenInFrontOfThePixelsAsGiven)
{
    static const uint8_t palette[] = {1, 2, 3, 4, 5, 6};
    // One pixel of one bit: the row byte 0x80 has its top bit set, which is index 1, the colour 4,
    // 5, 6.
    png_layout layout = palette_layout(1, 1, 1, palette, 2);
    layout.pixels_across = 1;
    layout.pixels_down = 2;
    const std::vector<png_text_chunk> texts = {{"MAG:header", "mode=01", false},
                                               {"Author", "\xE5\x90\x8D", true}};
    std::string error;
    const std::string file = write(layout, texts, bytes({0x80}), &error);
    ASSERT_FALSE(file.empty()) << error;
    // The tEXt data is the keyword, a zero and the text. The iTXt has five zeros after its
    // keyword: the end of the keyword, no compression, method 0, and an empty language and
    // translated keyword.
    const std::vector<std::string> expected = {
        "IHDR 00000001000000010103000000", "PLTE 010203040506", "pHYs 000000010000000200",
        "tEXt 4d41473a686561646572006d6f64653d3031", "iTXt 417574686f720000000000e5908d", "IDAT",
        "IEND "};
    EXPECT_EQ(chunks_of(file), expected);
    rgba_picture picture;
    ASSERT_TRUE(read(file, &picture, &error)) << error;
    // An assertion, as the next line indexes the second text and would run past a shorter list.
    ASSERT_EQ(picture.texts.size(), 2u);
    EXPECT_EQ(picture.texts[1].text, "\xE5\x90\x8D");
    EXPECT_EQ(rgba_of(picture), bytes({4, 5, 6, 255}));
}

TEST_F(PngCodec, ARowThatCannotBeHadStopsTheWritingWithItsMessage)
{
    static const uint8_t palette[] = {1, 2, 3, 4, 5, 6};
    const png_layout layout = palette_layout(4, 3, 1, palette, 2);
    // Rows 0 and 1 succeed, so the failure comes once writing is under way. Four pixels of one bit
    // fill the single byte set here.
    auto row = [](void *, int32_t y, uint8_t *into, std::string *error) {
        into[0] = 0;
        if (y < 2)
            return true;
        *error = "row 2 is missing";
        return false;
    };
    FILE *out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::string error;
    // Called directly because the fixture's write() has a row callback that always succeeds.
    EXPECT_FALSE(write_png_rows(out, layout, {}, row, nullptr, &error));
    // Closed by the test even after the failure, before TearDown removes the directory; an open
    // file could not be deleted on Windows.
    std::fclose(out);
    // The callback's own words must arrive unchanged, with no message of the codec in their place.
    EXPECT_EQ(error, "row 2 is missing");
}

} // namespace
