// SPDX-License-Identifier: MIT
// fuzz_bodies.cpp - the one-input functions of the fuzz targets and what they
// check beyond the sanitizers: the promises of mag_to_raw and raw_to_mag
// about result codes, out-parameters and output, that an encoded picture
// decodes back to its pixels, and that the encoder leaves no work file.
#include "fuzz_bodies.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codec_levels.h"
#include "host.h"
#include "magimage.h"

namespace {

// What `body` gives with the codec's plain loops in use (the machine's
// level in use again afterwards).
template <class Body> auto with_plain_loops(Body body)
{
    codec_use_level(CODEC_PLAIN);
    auto result = body();
    codec_use_level(codec_machine_level());
    return result;
}

// Streams of one body, closed on every path.
struct stream_set {
    stream_handle streams[3];
};

const uint8_t *bytes_of(const std::string &text)
{
    return reinterpret_cast<const uint8_t *>(text.data());
}

int be16_at(const std::string &bytes, size_t at)
{
    return (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
}

// The encoder's own size limits.
bool beyond_encoder_limits(int16_t width, int16_t height, int16_t colours)
{
    return !mag_writer_can_take_depth(width, height, colours <= 16 ? 16 : 256);
}

// Distinct pixel triples behind the 4-byte header of a raw image file.
size_t distinct_colours(const std::string &raw)
{
    std::vector<uint32_t> colours;
    for (size_t at = 4; at + 3 <= raw.size(); at += 3)
        colours.push_back(static_cast<uint32_t>(static_cast<uint8_t>(raw[at])) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(raw[at + 1])) << 8 |
                          static_cast<uint8_t>(raw[at + 2]));
    std::sort(colours.begin(), colours.end());
    return static_cast<size_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// The encoder's work files of a picture are mag0.$$$ and mag1.$$$ in a
// directory without others; either left behind is a fault.
bool work_files_left()
{
    return access("mag0.$$$", F_OK) == 0 || access("mag1.$$$", F_OK) == 0;
}

struct decoded {
    bool passed_over = false;   // declared larger than FUZZ_PIXEL_LIMIT
    result_code result = RES_SUCCESS;
    int16_t width = -1, height = -1, bits_per_pixel = -1;
    std::string raw;
};

const char *check_decoded(const decoded &d);

// mag_to_raw from the bytes `mag` onto a fresh stream, both streams kept in
// `streams` (slots 0 and 1, the output at its end), and what the reader
// promises checked.  A picture declared too large is passed over.
const char *decode_checked(const uint8_t *mag, size_t size, decoded *out,
                           stream_set *streams)
{
    if (mag_declared_pixels(mag, size) > FUZZ_PIXEL_LIMIT) {
        out->passed_over = true;
        return nullptr;
    }
    streams->streams[0].reset(stream_holding(mag, size));
    streams->streams[1].reset(std::tmpfile());
    if (!streams->streams[0] || !streams->streams[1])
        return "no scratch stream could be made";
    out->result = mag_to_raw(streams->streams[0].get(), streams->streams[1].get(), &out->width,
                             &out->height, &out->bits_per_pixel);
    out->raw = stream_contents(streams->streams[1].get());
    return check_decoded(*out);
}

// What mag_to_raw promises about its result, its out-parameters and its
// output.
const char *check_decoded(const decoded &d)
{
    switch (d.result) {
    case RES_SUCCESS:
        if (d.bits_per_pixel != 4 && d.bits_per_pixel != 8)
            return "decoded: bits per pixel neither 4 nor 8";
        if (d.width < 1 || d.height < 1)
            return "decoded: success with a size below 1";
        if (d.raw.size() != 4 + 3 * static_cast<size_t>(d.width) * static_cast<size_t>(d.height))
            return "decoded: the raw image file is not of the picture's size";
        if (be16_at(d.raw, 0) != d.width || be16_at(d.raw, 2) != d.height)
            return "decoded: the raw header does not give the picture's size";
        return nullptr;
    case RES_READ_ERROR:
    case RES_EMPTY_FILE:
    case RES_DIFFERENT_FILE:
        if (d.width != 0 || d.height != 0 || d.bits_per_pixel != 0)
            return "decoded: an early failure left an out-parameter set";
        if (!d.raw.empty())
            return "decoded: an early failure wrote output";
        return nullptr;
    case RES_DATA_SIZE_ERROR:
        if (d.width >= 1 && d.height >= 1)
            return "decoded: size error for a size of at least 1 x 1";
        if (!d.raw.empty())
            return "decoded: a size error wrote output";
        return nullptr;
    case RES_NO_MEMORY:
        if (d.raw.size() != 4)
            return "decoded: out of memory with more than the raw header written";
        return nullptr;
    default:
        return "decoded: a result code the reader never gives";
    }
}

struct encoded {
    result_code result = RES_SUCCESS;
    int16_t width = -1, height = -1, colours = -1;
    std::string mag;
};

// raw_to_mag from the stream `raw` (at its start) onto a fresh stream kept in
// `streams` at `slot`.
const char *encode(FILE *raw, encoded *out, stream_set *streams, int slot)
{
    streams->streams[slot].reset(std::tmpfile());
    if (!streams->streams[slot])
        return "no scratch stream could be made";
    out->result = raw_to_mag(raw, streams->streams[slot].get(), &out->width, &out->height,
                             &out->colours);
    out->mag = stream_contents(streams->streams[slot].get());
    if (work_files_left())
        return "encoded: work files left behind";
    return nullptr;
}

// A successful encoding of `raw` must have counted every distinct colour of
// its pixel data (trailing bytes included) and decode back to the raw image
// file's width x height pixels.
const char *check_round_trip(const std::string &raw, const encoded &e)
{
    if (e.colours < 1 || e.colours > 256)
        return "encoded: success with a colour count outside 1 to 256";
    if (static_cast<size_t>(e.colours) != distinct_colours(raw))
        return "encoded: the colour count is not the number of distinct pixel colours";
    if (e.mag.compare(0, MAG_MAGIC_LENGTH, MAG_MAGIC) != 0)
        return "encoded: the MAG file does not begin with the magic";
    decoded back;
    stream_set streams;
    if (const char *problem = decode_checked(bytes_of(e.mag), e.mag.size(), &back, &streams))
        return problem;
    if (back.passed_over)
        return nullptr;
    if (back.result != RES_SUCCESS)
        return "encoded: what the writer wrote does not decode";
    if (back.width != e.width || back.height != e.height)
        return "encoded: decodes to another size";
    if (back.bits_per_pixel != (e.colours <= 16 ? 4 : 8))
        return "encoded: colour mode does not fit the colour count";
    size_t picture = 4 + 3 * static_cast<size_t>(e.width) * static_cast<size_t>(e.height);
    if (raw.size() < picture || back.raw.compare(0, std::string::npos, raw, 0, picture) != 0)
        return "encoded: decodes to other pixels";
    return nullptr;
}

// Failures of raw_to_mag that leave the MAG stream empty.
const char *check_encode_failure(const std::string &raw, const encoded &e)
{
    if (!e.mag.empty())
        return "encoded: a failure left bytes in the MAG stream";
    switch (e.result) {
    case RES_READ_ERROR:
    case RES_EMPTY_FILE:
    case RES_DATA_SIZE_ERROR:
        return nullptr;
    case RES_DATA_ERROR:
        if (e.colours != 0)
            return "encoded: data error with a colour count set";
        if (raw.size() >= 7 && distinct_colours(raw) <= 256)
            return "encoded: data error for a picture of at most 256 colours";
        return nullptr;
    case RES_NO_MEMORY:
        if (!beyond_encoder_limits(e.width, e.height, e.colours))
            return "encoded: out of memory within the encoder's limits";
        return nullptr;
    default:
        return "encoded: a result code the writer gives only on a failing stream";
    }
}

// A MAG header field of two bytes at `at`, with missing bytes taken as the
// end of file (-1): both ways a reader may form the value from them.
void le16_field(const uint8_t *data, size_t size, size_t at, uint16_t *as_sum,
                uint16_t *as_bytes)
{
    int low = at < size ? data[at] : -1;
    int high = at + 1 < size ? data[at + 1] : -1;
    *as_sum = static_cast<uint16_t>(low + 256 * high);
    *as_bytes = static_cast<uint16_t>((low & 0xFF) | (high & 0xFF) << 8);
}

long pixels_of(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end)
{
    auto width = static_cast<int16_t>(x_end - x_start + 1);
    auto height = static_cast<int16_t>(y_end - y_start + 1);
    if (width < 1 || height < 1)
        return 0;
    return static_cast<long>(width) * height;
}

}  // namespace

FILE *stream_holding(const void *bytes, size_t size)
{
    FILE *stream = std::tmpfile();
    if (stream == nullptr)
        return nullptr;
    if (size > 0 && std::fwrite(bytes, 1, size, stream) != size) {
        std::fclose(stream);
        return nullptr;
    }
    std::rewind(stream);
    return stream;
}

std::string stream_contents(FILE *stream)
{
    std::string bytes;
    std::fflush(stream);
    std::rewind(stream);
    char buffer[16384];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, got);
    return bytes;
}

long mag_declared_pixels(const uint8_t *data, size_t size)
{
    if (size < MAG_MAGIC_LENGTH || std::memcmp(data, MAG_MAGIC, MAG_MAGIC_LENGTH) != 0)
        return 0;
    const void *start = std::memchr(data + MAG_MAGIC_LENGTH, 0, size - MAG_MAGIC_LENGTH);
    if (start == nullptr)
        return 0;
    size_t header = static_cast<size_t>(static_cast<const uint8_t *>(start) - data);
    uint16_t sum[4], bytes[4];
    for (int field = 0; field < 4; ++field)
        le16_field(data, size, header + 4 + 2 * field, &sum[field], &bytes[field]);
    return std::max(pixels_of(sum[0], sum[1], sum[2], sum[3]),
                    pixels_of(bytes[0], bytes[1], bytes[2], bytes[3]));
}

const char *fuzz_mag_to_raw(const uint8_t *data, size_t size)
{
    decoded d;
    stream_set streams;
    if (const char *problem = decode_checked(data, size, &d, &streams))
        return problem;
    if (d.passed_over || codec_machine_level() == CODEC_PLAIN)
        return nullptr;
    // The machine's loops and the plain ones give the same.
    decoded plain;
    stream_set plain_streams;
    if (const char *problem =
            with_plain_loops([&] { return decode_checked(data, size, &plain, &plain_streams); }))
        return problem;
    if (plain.result != d.result || plain.width != d.width || plain.height != d.height ||
        plain.bits_per_pixel != d.bits_per_pixel || plain.raw != d.raw)
        return "decoded: the plain loops give another result";
    return nullptr;
}

const char *fuzz_raw_to_mag(const uint8_t *data, size_t size)
{
    std::string raw(reinterpret_cast<const char *>(data), size);
    stream_set streams;
    streams.streams[0].reset(stream_holding(data, size));
    if (!streams.streams[0])
        return "no scratch stream could be made";
    encoded e;
    if (const char *problem = encode(streams.streams[0].get(), &e, &streams, 1))
        return problem;
    if (codec_machine_level() != CODEC_PLAIN) {
        // The machine's loops and the plain ones give the same.
        std::rewind(streams.streams[0].get());
        encoded plain;
        if (const char *problem = with_plain_loops(
                [&] { return encode(streams.streams[0].get(), &plain, &streams, 2); }))
            return problem;
        if (plain.result != e.result || plain.width != e.width || plain.height != e.height ||
            plain.colours != e.colours || plain.mag != e.mag)
            return "encoded: the plain loops give another result";
    }
    if (e.result != RES_SUCCESS)
        return check_encode_failure(raw, e);
    if (raw.size() < 4 || be16_at(raw, 0) != e.width || be16_at(raw, 2) != e.height)
        return "encoded: success with another size than the raw header's";
    return check_round_trip(raw, e);
}

const char *fuzz_reencode(const uint8_t *data, size_t size)
{
    decoded d;
    stream_set streams;
    if (const char *problem = decode_checked(data, size, &d, &streams))
        return problem;
    if (d.passed_over || d.result != RES_SUCCESS)
        return nullptr;   // nothing decoded, nothing to encode again
    std::rewind(streams.streams[1].get());
    encoded e;
    if (const char *problem = encode(streams.streams[1].get(), &e, &streams, 2))
        return problem;
    if (e.result == RES_NO_MEMORY && e.mag.empty() &&
        beyond_encoder_limits(e.width, e.height, e.colours))
        return nullptr;
    if (e.result != RES_SUCCESS)
        return "re-encoded: a decoded picture does not encode";
    if (e.width != d.width || e.height != d.height)
        return "re-encoded: the encoder read another size";
    return check_round_trip(d.raw, e);
}

namespace {

// A picture decoded by the codec in memory: its facts, its index lines and
// the damage met.
struct core_picture {
    result_code result = RES_SUCCESS;
    mag_facts facts;
    std::vector<uint8_t> indexes;
    mag_damage damage;
};

void core_decode(const uint8_t *data, size_t size, core_picture *picture)
{
    mag_source source;
    source_from_memory(&source, data, size);
    picture->result = mag_read_facts(&source, &picture->facts);
    if (picture->result != RES_SUCCESS)
        return;
    mag_decoder decoder;
    picture->result = mag_decode_begin(&decoder, &source, &picture->facts, FUZZ_PIXEL_LIMIT);
    if (picture->result != RES_SUCCESS)
        return;
    const size_t width = static_cast<size_t>(picture->facts.width);
    picture->indexes.resize(width * static_cast<size_t>(picture->facts.height));
    for (int32_t y = 0; y < picture->facts.height; ++y)
        mag_decode_line(&decoder, picture->indexes.data() + width * static_cast<size_t>(y));
    picture->damage = decoder.damage;
}

}  // namespace

const char *fuzz_mag_decode(const uint8_t *data, size_t size)
{
    auto picture = std::make_unique<core_picture>();
    core_decode(data, size, picture.get());
    if (codec_machine_level() != CODEC_PLAIN) {
        // The machine's loops and the plain ones give the same.
        auto plain = std::make_unique<core_picture>();
        with_plain_loops([&] {
            core_decode(data, size, plain.get());
            return 0;
        });
        if (plain->result != picture->result || plain->indexes != picture->indexes ||
            std::memcmp(&plain->damage, &picture->damage, sizeof plain->damage) != 0)
            return "core: the plain loops decode another picture";
    }
    if (picture->result != RES_SUCCESS)
        return nullptr;
    // The codec's writer takes every picture its decoder gives, whatever
    // its size (only the raw-file writer keeps the 64 KB blocks).
    const mag_facts &facts = picture->facts;
    const int colours = facts.colours == 256 ? 256 : 16;
    if (facts.colours == 8)
        for (uint8_t &index : picture->indexes)
            index &= 7;

    // The writer's file of the same indexes: whole, it reports no damage and
    // gives them back.
    mag_indexed_picture again;
    again.width = facts.width;
    again.height = facts.height;
    again.colours = colours;
    again.palette = facts.palette;
    again.indexes = picture->indexes.data();
    again.row_stride = static_cast<size_t>(facts.width);
    // The texts, header and palette, flag A, flag B and at most two units of
    // pixel data a flag byte.
    const size_t flag_bytes = static_cast<size_t>(mag_flag_bytes_per_line(colours, facts.width)) *
                              static_cast<size_t>(facts.height);
    std::vector<uint8_t> mag(MAG_MAGIC_LENGTH + 26 + MAG_HEADER_SIZE + MAG_PALETTE_MAX_BYTES +
                             flag_bytes / 8 + 1 + flag_bytes + 4 * flag_bytes);
    std::vector<uint8_t> plain_mag(mag.size());
    mag_sink sink = sink_to_memory(mag.data(), mag.size());
    if (mag_encode_picture(&again, &sink) != RES_SUCCESS)
        return "core: a decoded picture does not encode";
    mag.resize(static_cast<size_t>(sink.written));
    mag_sink plain_sink = sink_to_memory(plain_mag.data(), plain_mag.size());
    if (with_plain_loops([&] { return mag_encode_picture(&again, &plain_sink); }) != RES_SUCCESS ||
        plain_sink.written != sink.written ||
        !std::equal(mag.begin(), mag.end(), plain_mag.begin()))
        return "core: the plain loops encode another file";
    auto back = std::make_unique<core_picture>();
    core_decode(mag.data(), mag.size(), back.get());
    if (back->result != RES_SUCCESS)
        return "core: the writer's file does not decode";
    if (mag_damaged(back->damage))
        return "core: the writer's file reports damage";
    if (back->indexes != picture->indexes)
        return "core: the writer's file decodes to other indexes";

    // Cut inside its pixel data, it reports missing pixel data.
    const size_t pixel_data = 34 + (size_t(mag[34 + 24]) | size_t(mag[34 + 25]) << 8 |
                                    size_t(mag[34 + 26]) << 16 | size_t(mag[34 + 27]) << 24);
    if (mag.size() > pixel_data) {
        core_decode(mag.data(), mag.size() - 1, back.get());
        if (back->result != RES_SUCCESS || back->damage.pixel_data_missing < 1)
            return "core: a file cut inside its pixel data reports no missing pixel data";
    }
    return nullptr;
}
