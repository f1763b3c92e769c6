// SPDX-License-Identifier: MIT
// Speed of the image library: decoding and encoding of 640 x 400 pictures at
// 16 and at 256 colours, a flat picture and a photo-like one of each, in
// milliseconds per picture, beside the floors: copies of the picture's raw
// image file (768,004 bytes) from one stream to another, byte by byte
// through the same kind of streams and the same unlocked byte I/O, in 64 KB
// blocks, and by memcpy; and the encoder's work files alone for each
// picture; and a picture's decoding into colours, as palette indexes and as
// an MSX YJK picture of the same stored bytes.
//
// All streams are anonymous temporary files, rewound before every run; the
// encoder's work files go to a scratch directory that is the current
// directory while the benchmarks run.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "host.h"
#include "magimage.h"
#include "mag_pixels.h"
#include "maki01_writer.h"

namespace {

const int WIDTH = 640;
const int HEIGHT = 400;

enum picture_kind { FLAT_16, PHOTO_16, FLAT_256, PHOTO_256 };

// The raw image file of a picture of the kind.
//  flat: a few large areas of one colour each (bands, rectangles, a disc);
//  photo-like: every channel a smooth field plus noise, quantised to the
//  levels that make 16 colours (2 x 4 x 2) or 256 colours (8 x 8 x 4).
std::string make_picture(picture_kind kind)
{
    std::string raw;
    raw.push_back(static_cast<char>(WIDTH >> 8));
    raw.push_back(static_cast<char>(WIDTH & 0xFF));
    raw.push_back(static_cast<char>(HEIGHT >> 8));
    raw.push_back(static_cast<char>(HEIGHT & 0xFF));
    std::mt19937 random(1234);
    std::normal_distribution<double> noise(0.0, 10.0);
    const bool photo = kind == PHOTO_16 || kind == PHOTO_256;
    const int colours = kind == FLAT_16 || kind == PHOTO_16 ? 16 : 256;
    const int r_levels = colours == 16 ? 2 : 8, g_levels = colours == 16 ? 4 : 8,
              b_levels = colours == 16 ? 2 : 4;
    auto level = [](double v, int levels) {
        int l = static_cast<int>(v / 256.0 * levels);
        l = l < 0 ? 0 : l >= levels ? levels - 1 : l;
        return static_cast<char>(levels == 1 ? 0 : l * 255 / (levels - 1));
    };
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            double r, g, b;
            if (photo) {
                r = 128 + 100 * std::sin(x / 90.0) * std::cos(y / 70.0) + noise(random);
                g = 128 + 110 * std::sin((x + y) / 130.0) + noise(random);
                b = 128 + 90 * std::cos(x / 50.0 - y / 110.0) + noise(random);
            } else {
                const int band = y / 25;
                const bool in_rect = x > 100 && x < 300 && y > 60 && y < 220;
                const bool in_disc = (x - 480) * (x - 480) + (y - 260) * (y - 260) < 90 * 90;
                const int area = in_disc ? band + 40 : in_rect ? band + 20 : band;
                const int c = colours == 16 ? area % 16 : area * 5 % 256;
                r = (c % r_levels) * 256.0 / r_levels + 1;
                g = (c / r_levels % g_levels) * 256.0 / g_levels + 1;
                b = (c / r_levels / g_levels % b_levels) * 256.0 / b_levels + 1;
            }
            raw.push_back(level(r, r_levels));
            raw.push_back(level(g, g_levels));
            raw.push_back(level(b, b_levels));
        }
    return raw;
}

FILE *stream_of(const std::string &bytes)
{
    FILE *stream = std::tmpfile();
    if (stream == nullptr)
        std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

std::string contents(FILE *stream)
{
    std::fflush(stream);
    std::rewind(stream);
    std::string bytes;
    int c;
    while ((c = host_getc(stream)) != EOF)
        bytes.push_back(static_cast<char>(c));
    return bytes;
}

std::string encoded(const std::string &raw)
{
    FILE *in = stream_of(raw);
    FILE *out = std::tmpfile();
    if (raw_to_mag(in, out, nullptr, nullptr, nullptr) != RES_SUCCESS)
        std::abort();
    std::string mag = contents(out);
    std::fclose(in);
    std::fclose(out);
    return mag;
}

void BM_CopyFloor(benchmark::State &state)
{
    FILE *in = stream_of(make_picture(FLAT_16));
    FILE *out = std::tmpfile();
    for (auto _ : state) {
        std::rewind(in);
        std::rewind(out);
        int c;
        while ((c = host_getc(in)) != EOF)
            host_putc(c, out);
        std::fflush(out);
    }
    std::fclose(in);
    std::fclose(out);
}

void BM_CopyBlocks64K(benchmark::State &state)
{
    FILE *in = stream_of(make_picture(FLAT_16));
    FILE *out = std::tmpfile();
    std::vector<char> block(64 * 1024);
    for (auto _ : state) {
        std::rewind(in);
        std::rewind(out);
        size_t got;
        while ((got = std::fread(block.data(), 1, block.size(), in)) > 0)
            std::fwrite(block.data(), 1, got, out);
        std::fflush(out);
    }
    std::fclose(in);
    std::fclose(out);
}

void BM_Memcpy(benchmark::State &state)
{
    const std::string raw = make_picture(FLAT_16);
    std::vector<char> copy(raw.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), raw.data(), raw.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

// The decoding of the MAG file `mag` from memory begun.
bool begin_in_memory(const std::string &mag, mag_source *source, mag_facts *facts,
                     mag_decoder *decoder)
{
    source_from_memory(source, reinterpret_cast<const uint8_t *>(mag.data()), mag.size());
    return mag_read_facts(source, facts) == RES_SUCCESS &&
           mag_decode_begin(decoder, source, facts, 0) == RES_SUCCESS;
}

// The codec's decoder from memory to index lines (into `indexes`, when
// given), no raw image file; false when it fails.
bool decode_to_indexes(const std::string &mag, mag_facts *facts, uint8_t *indexes)
{
    std::vector<uint8_t> line(WIDTH);
    mag_source source;
    mag_decoder decoder;
    if (!begin_in_memory(mag, &source, facts, &decoder))
        return false;
    for (int y = 0; y < HEIGHT; ++y) {
        mag_decode_line(&decoder, indexes != nullptr ? indexes + size_t(y) * WIDTH : line.data());
        benchmark::DoNotOptimize(line.data());
    }
    return true;
}

void decode_in_memory(benchmark::State &state, const std::string &mag)
{
    mag_facts facts;
    for (auto _ : state)
        if (!decode_to_indexes(mag, &facts, nullptr))
            state.SkipWithError("decoding failed");
}

void BM_DecodeInMemory(benchmark::State &state)
{
    decode_in_memory(state, encoded(make_picture(static_cast<picture_kind>(state.range(0)))));
}

// The same picture (16 colours) as a MAKI01B file of the tests' writer.
void BM_DecodeMaki01InMemory(benchmark::State &state)
{
    const std::string mag = encoded(make_picture(static_cast<picture_kind>(state.range(0))));
    maki01_picture p;
    p.b = true;
    p.width = WIDTH;
    p.height = HEIGHT;
    p.indexes.resize(size_t(WIDTH) * HEIGHT);
    mag_facts facts;
    if (!decode_to_indexes(mag, &facts, p.indexes.data())) {
        state.SkipWithError("decoding failed");
        return;
    }
    std::memcpy(p.palette, facts.palette, sizeof p.palette);
    const std::string maki01 = maki01_file(p);
    state.counters["MAKI01 bytes"] = static_cast<double>(maki01.size());
    decode_in_memory(state, maki01);
}

void BM_Encode(benchmark::State &state)
{
    const std::string raw = make_picture(static_cast<picture_kind>(state.range(0)));
    FILE *in = stream_of(raw);
    FILE *out = std::tmpfile();
    int16_t colours = 0;
    for (auto _ : state) {
        std::rewind(in);
        std::rewind(out);
        if (raw_to_mag(in, out, nullptr, nullptr, &colours) != RES_SUCCESS)
            state.SkipWithError("encoding failed");
        std::fflush(out);
    }
    state.counters["colours"] = colours;
    std::fseek(out, 0, SEEK_END);
    state.counters["MAG bytes"] = static_cast<double>(std::ftell(out));
    std::fclose(in);
    std::fclose(out);
}

// A little-endian 32-bit field of this library's MAG files (its header
// starts at byte 34).
uint32_t header_field(const std::string &mag, int field)
{
    const size_t at = 34 + size_t(field);
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(mag[at + size_t(i)]);
    return value;
}

// A floor of the encoder: its work files alone, for the picture's MAG file.
// Two files created exclusively in the current directory, the picture's
// pixel data written to one line by line and its flag B to the other in
// 4 KB pieces, both closed, read back onto the output stream in 16 KB
// blocks and deleted, as the encoder does.
void BM_WorkFiles(benchmark::State &state)
{
    const std::string mag = encoded(make_picture(static_cast<picture_kind>(state.range(0))));
    const size_t flag_b = header_field(mag, 20), pixel_data = header_field(mag, 28);
    const std::string bytes(pixel_data > flag_b ? pixel_data : flag_b, '\x5A');
    const char *const names[2] = {"bench0.$$$", "bench1.$$$"};
    FILE *out = std::tmpfile();
    std::vector<char> block(16 * 1024);
    for (auto _ : state) {
        std::rewind(out);
        FILE *flag_b_file = std::fopen(names[0], "wbx");
        FILE *pixel_file = std::fopen(names[1], "wbx");
        if (flag_b_file == nullptr || pixel_file == nullptr)
            state.SkipWithError("no work file");
        for (int y = 0; y < HEIGHT; ++y) {
            const size_t from = pixel_data * size_t(y) / HEIGHT;
            std::fwrite(bytes.data(), 1, pixel_data * size_t(y + 1) / HEIGHT - from, pixel_file);
        }
        for (size_t at = 0; at < flag_b; at += 4096)
            std::fwrite(bytes.data(), 1, flag_b - at < 4096 ? flag_b - at : 4096, flag_b_file);
        std::fclose(pixel_file);
        std::fclose(flag_b_file);
        for (const char *name : names) {
            FILE *in = std::fopen(name, "rb");
            size_t got;
            while (in != nullptr && (got = std::fread(block.data(), 1, block.size(), in)) > 0)
                std::fwrite(block.data(), 1, got, out);
            if (in != nullptr)
                std::fclose(in);
            std::remove(name);
        }
        std::fflush(out);
    }
    state.counters["work file bytes"] = static_cast<double>(flag_b + pixel_data);
    std::fclose(out);
}

void BM_Decode(benchmark::State &state)
{
    FILE *in = stream_of(encoded(make_picture(static_cast<picture_kind>(state.range(0)))));
    FILE *out = std::tmpfile();
    for (auto _ : state) {
        std::rewind(in);
        std::rewind(out);
        if (mag_to_raw(in, out, nullptr, nullptr, nullptr) != RES_SUCCESS)
            state.SkipWithError("decoding failed");
        std::fflush(out);
    }
    std::fclose(in);
    std::fclose(out);
}

// The photo-like 256-colour picture decoded as palette indexes and turned
// into colours (0), beside the same stored bytes read as an MSX YJK picture
// (machine code 0x03, model flags 0x44) and turned into colours (1).
void BM_DecodeToColours(benchmark::State &state)
{
    std::string mag = encoded(make_picture(PHOTO_256));
    mag_facts facts;
    {
        mag_source source;
        source_from_memory(&source, reinterpret_cast<const uint8_t *>(mag.data()), mag.size());
        if (mag_read_facts(&source, &facts) != RES_SUCCESS)
            state.SkipWithError("no facts");
    }
    if (state.range(0) == 1) {
        mag[size_t(facts.header_position) + MAG_FIELD_MACHINE_CODE] = char(MAG_MACHINE_MSX);
        mag[size_t(facts.header_position) + MAG_FIELD_MACHINE_FLAGS] = char(MAG_MSX_YJK | MAG_MSX_NON_INTERLACED);
    }
    std::vector<uint8_t> line(WIDTH), rgb(3 * WIDTH);
    for (auto _ : state) {
        mag_source source;
        mag_decoder decoder;
        if (!begin_in_memory(mag, &source, &facts, &decoder))
            state.SkipWithError("decoding failed");
        for (int y = 0; y < HEIGHT; ++y) {
            mag_decode_line(&decoder, line.data());
            mag_rgb_row(facts, line.data(), rgb.data());
        }
        benchmark::DoNotOptimize(rgb.data());
    }
}

void picture_kinds(benchmark::internal::Benchmark *b)
{
    b->ArgName("picture");
    for (int kind : {FLAT_16, PHOTO_16, FLAT_256, PHOTO_256})
        b->Arg(kind);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBlocks64K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeInMemory)->Apply(picture_kinds);
BENCHMARK(BM_DecodeMaki01InMemory)->ArgName("picture")->Arg(FLAT_16)->Arg(PHOTO_16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Apply(picture_kinds);
BENCHMARK(BM_DecodeToColours)->ArgName("yjk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Apply(picture_kinds);
BENCHMARK(BM_WorkFiles)->Apply(picture_kinds);

} // namespace

// picture: 0 flat 16 colours, 1 photo-like 16 colours, 2 flat 256 colours,
// 3 photo-like 256 colours.
int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    const fs::path scratch =
        fs::temp_directory_path() / ("library_bench." + std::to_string(getpid()));
    fs::create_directory(scratch);
    fs::current_path(scratch);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    fs::current_path(previous);
    fs::remove_all(scratch);
    return 0;
}
