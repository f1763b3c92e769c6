// SPDX-License-Identifier: MIT
#include "png_test_support.h"

#include <cstdio>
#include <cstring>
#include <set>

#include <png.h>
#include <zlib.h>


namespace {

const size_t SIGNATURE = 8;
// The header chunk is 4 bytes of length and 4 of type, 13 of data and 4 of CRC, so it ends at byte
// 33.
const size_t HEADER_CHUNK_END = SIGNATURE + 8 + 13 + 4;

// Each byte passes through uint8_t first, because a plain char may be signed and 0x80 would then
// spread ones over the higher bits. `at` + 3 must lie inside the string.
uint32_t be32(const std::string &bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
           static_cast<uint8_t>(bytes[at + 3]);
}

// The highest byte comes first, by shifts of 24, 16, 8 and 0: 258 gives 00 00 01 02.
std::string be32_bytes(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    return bytes;
}

// A PNG chunk: its length, type, data and CRC.
std::string png_chunk(const char *type, const std::string &data)
{
    // The CRC covers the type and the data but not the length, and the length counts the data
    // alone.
    std::string body = std::string(type, 4) + data;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(body.data()),
                      static_cast<uInt>(body.size()));
    return be32_bytes(static_cast<uint32_t>(data.size())) + body +
           be32_bytes(static_cast<uint32_t>(crc));
}

} // namespace

void ScratchDirTest::SetUp()
{
    dir = make_scratch_dir("png-tools");
}

// Google Test calls this after a fatal assertion as well, so a failed test does not leave its
// directory.
void ScratchDirTest::TearDown()
{
    remove_tree(dir);
}

program_run ScratchDirTest::run(const std::string &tool,
                                const std::vector<std::string> &args)
{
    return run_program(tool, args, dir);
}

program_run ScratchDirTest::run_within(size_t bytes, const std::string &tool,
                                       const std::vector<std::string> &args)
{
#if defined(__SANITIZE_ADDRESS__)
    (void)bytes;
    return run_program(tool, args, dir);
#else
    // The "--" ends prlimit's own options, so that options of the tool, such as --max-pixels=14,
    // reach the tool. A limit of 200 MiB becomes --as=209715200.
    std::vector<std::string> limited = {"--as=" + std::to_string(bytes), "--", tool};
    limited.insert(limited.end(), args.begin(), args.end());
    return run_program("/usr/bin/prlimit", limited, dir);
#endif
}

std::string ScratchDirTest::file(const std::string &name)
{
    return read_file(dir + "/" + name);
}

void ScratchDirTest::put(const std::string &name, const std::string &bytes)
{
    write_file(dir + "/" + name, bytes);
}

std::vector<std::string> ScratchDirTest::files()
{
    return list_dir(dir);
}

// files() returns a finished list, so removing entries does not disturb the loop.
void ScratchDirTest::remove_all_files()
{
    for (const std::string &name : files())
        std::remove((dir + "/" + name).c_str());
}

// Uses only EXPECT checks, which do not return early. The cleanup at the end is reached even when
// one fails, and the next case starts in an empty directory.
void ScratchDirTest::expect_failure(const std::string &tool,
                                    const failure_case &c, size_t address_space)
{
    SCOPED_TRACE(c.what);
    std::set<std::string> before;
    for (const auto &f : c.files) {
        put(f.first, f.second);
        before.insert(f.first);
    }
    program_run r = address_space > 0 ? run_within(address_space, tool, c.args)
                                      : run(tool, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    std::vector<std::string> after = files();
    // Compared as sets, so the order of the listing does not matter. An extra name is an output or
    // work file left behind, a missing one an input the tool removed.
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), before);
    for (const auto &f : c.files)
        EXPECT_EQ(file(f.first), f.second) << f.first;
    remove_all_files();
}

::testing::AssertionResult same_bytes(const std::string &actual,
                                      const std::string &expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    // If one string is the beginning of the other, this stops at the shorter length: for "ab" and
    // "abc" the offset is 2.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size()
           << " were expected, first difference at offset " << at;
}

std::string png_bytes(const png_layout &layout, const std::string &rows,
                      size_t row_bytes)
{
    // Checked before writing because write_png gets a bare pointer and cannot know where `rows`
    // ends.
    if (rows.size() < row_bytes * static_cast<size_t>(layout.height))
        return "";
    FILE *stream = std::tmpfile();
    if (stream == nullptr)
        return "";
    std::string error, bytes;
    // When writing fails nothing is read back and `bytes` stays empty; the error text is dropped,
    // so callers test for an empty result.
    if (write_png(stream, layout, reinterpret_cast<const uint8_t *>(rows.data()),
                  row_bytes, &error)) {
        std::rewind(stream);
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
            bytes.append(buffer, got);
    }
    std::fclose(stream);
    return bytes;
}

namespace {

// Leaves the bit depth as png_layout starts out and counts one byte a sample, so it relies on that
// default being 8. Too few samples give an empty string, through png_bytes.
std::string eight_bit_png(int color_type, int channels, int32_t width,
                          int32_t height, const std::string &samples)
{
    png_layout layout;
    layout.width = width;
    layout.height = height;
    layout.color_type = color_type;
    return png_bytes(layout, samples, static_cast<size_t>(channels) * width);
}

} // namespace

// Puts the chunks together by hand because the header and the pixel data are meant to disagree.
// For 32767 pixels and 64 rows the data is 64 x 32768 zero bytes, 2 MiB before compression.
std::string png_claiming(int32_t width, int32_t height, int32_t rows)
{
    // Each row: filter type 0, then `width` indexes of 0.
    const std::string pixels(size_t(rows) * (size_t(width) + 1), '\0');
    // compressBound gives the largest size the result can have. `length` goes in as the room
    // available and comes back as the size used, to which the string is then cut.
    std::string deflated(compressBound(uLong(pixels.size())), '\0');
    uLongf length = uLongf(deflated.size());
    if (compress2(reinterpret_cast<Bytef *>(deflated.data()), &length,
                  reinterpret_cast<const Bytef *>(pixels.data()), uLong(pixels.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return "";
    deflated.resize(length);
    // After the size come depth 8, colour type 3 (palette), and 0 for compression, filter and no
    // interlacing.
    const std::string header = be32_bytes(uint32_t(width)) + be32_bytes(uint32_t(height)) +
                               std::string("\x08\x03\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", header) +
           png_chunk("PLTE", std::string("\x00\x00\x00\xFF\xFF\xFF", 6)) +
           png_chunk("IDAT", deflated) + png_chunk("IEND", "");
}

std::string rgb_png(int32_t width, int32_t height, const std::string &rgb)
{
    return eight_bit_png(PNG_COLOR_TYPE_RGB, 3, width, height, rgb);
}

std::string rgba_png(int32_t width, int32_t height, const std::string &rgba)
{
    return eight_bit_png(PNG_COLOR_TYPE_RGB_ALPHA, 4, width, height, rgba);
}

// Reads the picture as four bytes a pixel and keeps the first three, so transparency is lost
// without notice. The results are left as they were when reading fails.
bool png_pixels(const std::string &path, std::string *rgb, int32_t *width,
                int32_t *height)
{
    rgba_picture picture;
    std::string error;
    if (!read_png_file(path.c_str(), {}, &picture, &error))
        return false;
    size_t pixels = static_cast<size_t>(picture.width) * picture.height;
    rgb->clear();
    for (size_t i = 0; i < pixels; ++i)
        rgb->append(reinterpret_cast<const char *>(picture.pixels.get()) + 4 * i,
                    3);
    *width = picture.width;
    *height = picture.height;
    return true;
}

// Two bytes for the width and two for the height, high byte first, then the pixels: 640 x 400
// begins 02 80 01 90.
std::string png_as_raw(const std::string &path)
{
    std::string rgb;
    int32_t width = 0, height = 0;
    if (!png_pixels(path, &rgb, &width, &height))
        return "";
    std::string raw;
    raw.push_back(static_cast<char>(width >> 8));
    raw.push_back(static_cast<char>(width));
    raw.push_back(static_cast<char>(height >> 8));
    raw.push_back(static_cast<char>(height));
    return raw + rgb;
}

// The signature, the chunk's length and type and the two sizes take 8 + 8 + 8 bytes, so the depth
// is byte 24 and the colour type byte 25.
int png_color_type(const std::string &png)
{
    return png.size() < HEADER_CHUNK_END ? -1 : static_cast<uint8_t>(png[25]);
}

int png_bit_depth(const std::string &png)
{
    return png.size() < HEADER_CHUNK_END ? -1 : static_cast<uint8_t>(png[24]);
}

// Steps from chunk to chunk, each its data plus 12 bytes of length, type and CRC: from the header
// chunk at 8, with 13 bytes of data, to 33. Searching for the letters instead could hit the same
// bytes inside other data.
std::string png_palette(const std::string &png)
{
    for (size_t at = SIGNATURE; at + 8 <= png.size();) {
        uint32_t length = be32(png, at);
        if (png.compare(at + 4, 4, "PLTE") == 0)
            return png.substr(at + 8, length);
        at += 12 + length;
    }
    return "";
}

// Expects a whole header chunk, at least 33 bytes. Directly behind it is a valid place for chunks
// that must precede the palette and the pixel data, such as gAMA.
std::string with_chunk(const std::string &png, const char *type,
                       const std::string &data)
{
    return png.substr(0, HEADER_CHUNK_END) + png_chunk(type, data) +
           png.substr(HEADER_CHUNK_END);
}
