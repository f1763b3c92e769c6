// SPDX-License-Identifier: MIT
// The decoder's reads of a stream source once the file has ended: it meets
// the end once and completes the picture without reading again, however
// large a picture the header claims.  The reads are counted as the calls of
// fread on the stream decoded (this test is linked with fread wrapped).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "magimage_internal.h"
#include "picture_fixtures.h"
#include "writer_test_support.h"

namespace {

FILE *counted_stream = nullptr;
int64_t reads = 0;

}  // namespace

extern "C" size_t __real_fread(void *bytes, size_t size, size_t count, FILE *stream);

extern "C" size_t __wrap_fread(void *bytes, size_t size, size_t count, FILE *stream)
{
    if (stream == counted_stream)
        ++reads;
    return __real_fread(bytes, size, count, stream);
}

namespace {

// What decoding every line of `mag` from a stream took: the reads after
// mag_decode_begin, and the damage.
struct decoding {
    int64_t reads_after_begin = -1;
    mag_damage damage;
};

decoding decode_counting_reads(const std::string &mag)
{
    decoding out;
    FILE *stream = stream_with(mag);
    if (stream == nullptr)
        return out;
    counted_stream = stream;
    mag_source source;
    source_from_stream(&source, stream);
    mag_facts facts;
    mag_decoder decoder;
    if (mag_read_facts(&source, &facts) == RES_SUCCESS &&
        mag_decode_begin(&decoder, &source, &facts, 0) == RES_SUCCESS) {
        reads = 0;
        std::vector<uint8_t> line(size_t(facts.width));
        for (int32_t y = 0; y < facts.height; ++y)
            mag_decode_line(&decoder, line.data());
        out.reads_after_begin = reads;
        out.damage = decoder.damage;
    }
    counted_stream = nullptr;
    std::fclose(stream);
    return out;
}

// A picture with new units on every line: a pattern no copy position
// repeats.
std::string noise_mag(int width, int height)
{
    return encode_raw(make_raw(width, height, [](int x, int y) {
               const unsigned n = unsigned(x) * 2654435761u ^ unsigned(y) * 40503u;
               return rgb{uint8_t((n >> 7) % 16 * 16), 0, 0};
           })).mag;
}

class DecoderReads : public ScratchDirTest {};

TEST_F(DecoderReads, AFileEndingEarlyIsReadToItsEndOnce)
{
    const std::string picture = noise_mag(640, 400);
    const size_t pixel_data = 34 + field32(picture, 34 + 24);
    const size_t kept = 3 * MAG_SOURCE_BLOCK + 100;
    ASSERT_GT(picture.size(), pixel_data + kept);
    const struct {
        const char *what;
        std::string mag;
        int64_t most_reads;           // after mag_decode_begin
        int64_t pixel_data_missing;
    } cases[] = {
        // Every unit new (no flags held), all of them missing.
        {"a header claiming 2048 x 2048", mag_claiming(2048, 2048), 1, 2 * 2048 * 2048 / 4},
        {"a header claiming 4000 x 1", mag_claiming(4000, 1), 1, 2 * 4000 / 4},
        // The stored pixel data in four blocks, then the end.
        {"a picture cut inside its pixel data", picture.substr(0, pixel_data + kept), 4 + 1,
         int64_t(picture.size() - pixel_data - kept)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const decoding d = decode_counting_reads(c.mag);
        EXPECT_GE(d.reads_after_begin, 0);
        EXPECT_LE(d.reads_after_begin, c.most_reads);
        EXPECT_EQ(d.damage.pixel_data_missing, c.pixel_data_missing);
    }
}

}  // namespace
