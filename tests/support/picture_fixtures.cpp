// SPDX-License-Identifier: MIT
#include "picture_fixtures.h"

#include <cstdio>

#include "magimage.h"

std::string make_raw(int width, int height,
                     const std::function<rgb(int x, int y)> &colour)
{
    std::string bytes;
    bytes.reserve(4 + 3 * static_cast<size_t>(width) * static_cast<size_t>(height));
    // Width and height go out as two bytes each, high byte first: 640 becomes 0x02 0x80. Higher
    // bits are dropped.
    bytes.push_back(static_cast<char>(width >> 8));
    bytes.push_back(static_cast<char>(width & 0xFF));
    bytes.push_back(static_cast<char>(height >> 8));
    bytes.push_back(static_cast<char>(height & 0xFF));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Called once for each pixel, row by row from y = 0, so a colour function may count on
            // that order.
            rgb c = colour(x, y);
            bytes.push_back(static_cast<char>(c.r));
            bytes.push_back(static_cast<char>(c.g));
            bytes.push_back(static_cast<char>(c.b));
        }
    return bytes;
}

std::string make_raw_indexed(int width, int height, const rgb *palette,
                             const std::function<int(int x, int y)> &index)
{
    // The index is used unchecked, so it must stay within palette.
    return make_raw(width, height,
                    [&](int x, int y) { return palette[index(x, y)]; });
}

std::string mag_claiming(int width, int height)
{
    static const char texts[] = "TESThostile user      \x1A";
    mag_start_facts start;
    start.texts = reinterpret_cast<const uint8_t *>(texts);
    // Leaves out the literal's terminating zero, so the texts end with 0x1A.
    start.texts_length = sizeof texts - 1;
    uint8_t bytes[256] = {};
    mag_sink sink = sink_to_memory(bytes, sizeof bytes);
    mag_put_texts(&sink, &start);
    mag_put_header(&sink, &start, static_cast<int16_t>(width), static_cast<int16_t>(height),
                   MAG_PALETTE_ENTRIES_16, {3, 0, 0});
    // One array of zeros serves as both palette and flag A.
    const uint8_t palette_and_flag_a[MAG_PALETTE_ENTRIES_16 * MAG_ENTRY_BYTES + 3] = {};
    sink_write(&sink, palette_and_flag_a, sizeof palette_and_flag_a);
    // The length is passed because the zero bytes would otherwise cut the string short.
    return std::string(reinterpret_cast<const char *>(bytes), size_t(sink.written));
}

// Null when no temporary file can be made; otherwise the caller closes the stream, which also
// deletes its file.
FILE *stream_with(const std::string &bytes)
{
    FILE *stream = std::tmpfile();
    if (stream != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
        std::rewind(stream);
    }
    return stream;
}

// Leaves the stream at its end; a read error stops the loop just as the end of the file does.
std::string all_of(FILE *stream)
{
    std::fflush(stream);
    std::rewind(stream);
    std::string bytes;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, got);
    return bytes;
}

// Runs one library entry point from `input` bytes to an anonymous output
// stream and returns what it wrote.
typedef result_code (*library_call)(FILE *, FILE *, int16_t *, int16_t *, int16_t *);

static std::string run_over_bytes(library_call call, const std::string &input,
                                  int16_t *result)
{
    FILE *in = stream_with(input);
    FILE *out = std::tmpfile();
    // This code stands when either stream could not be made, since call is then not run.
    int16_t code = RES_OPEN_ERROR;
    std::string bytes;
    if (in != nullptr && out != nullptr) {
        code = call(in, out, nullptr, nullptr, nullptr);
        // Read before the close below, which deletes the temporary file; after a failing call it
        // still returns what was written.
        bytes = all_of(out);
    }
    // Each stream is tested alone, as one may exist without the other.
    if (in != nullptr)
        std::fclose(in);
    if (out != nullptr)
        std::fclose(out);
    if (result != nullptr)
        *result = code;
    return bytes;
}

std::string encode_mag(const std::string &raw, int16_t *result)
{
    return run_over_bytes(raw_to_mag, raw, result);
}

std::string decode_mag(const std::string &mag, int16_t *result)
{
    return run_over_bytes(mag_to_raw, mag, result);
}
