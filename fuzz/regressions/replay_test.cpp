// SPDX-License-Identifier: MIT
// Replays every kept fuzz finding (fuzz/regressions/<target>/*) and every
// seed picture through the very functions the fuzz targets run, so that the
// normal test command checks them, under the sanitizer build too.
#include <unistd.h>

#include <climits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "fuzz_bodies.h"
#include "magimage.h"
#include "seeds.h"
#include "test_support.h"

namespace {

// The encoder's work files go to the current directory: the whole test runs
// in a scratch directory of its own, which must be empty at the end.
testing::Environment *const scratch =
    testing::AddGlobalTestEnvironment(scratch_directory_environment("fuzz-replay"));

typedef const char *(*fuzz_body)(const uint8_t *, size_t);

struct fuzz_target {
    const char *folder;
    fuzz_body body;
};

void PrintTo(const fuzz_target &target, std::ostream *out)
{
    *out << target.folder;
}

const fuzz_target targets[] = {
    {"mag_to_raw", fuzz_mag_to_raw},
    {"raw_to_mag", fuzz_raw_to_mag},
    {"reencode", fuzz_reencode},
    {"mag_decode", fuzz_mag_decode},
    {"c_decode", fuzz_c_decode},
    {"c_reencode", fuzz_c_reencode},
};

const uint8_t *bytes_of(const std::string &text)
{
    return reinterpret_cast<const uint8_t *>(text.data());
}

// What a body says of `bytes`: "" when all is well.
std::string verdict(fuzz_body body, const std::string &bytes)
{
    const char *problem = body(bytes_of(bytes), bytes.size());
    return problem == nullptr ? "" : problem;
}

class kept_findings : public testing::TestWithParam<fuzz_target> {};

TEST_P(kept_findings, EveryKeptInputPassesItsTarget)
{
    // A target without kept findings has no folder: nothing to replay.
    std::string folder = std::string(FUZZ_REGRESSIONS_DIR) + "/" + GetParam().folder;
    for (const std::string &name : list_dir(folder)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(verdict(GetParam().body, read_file(folder + "/" + name)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, kept_findings, testing::ValuesIn(targets),
                         [](const testing::TestParamInfo<fuzz_target> &info) {
                             return std::string(info.param.folder);
                         });

TEST(SeedPictures, EveryMagSeedDecodesToItsPicture)
{
    for (const seed_picture &seed : mag_seeds()) {
        SCOPED_TRACE(seed.name);
        ASSERT_FALSE(seed.bytes.empty());
        FILE *in = stream_holding(seed.bytes.data(), seed.bytes.size());
        FILE *out = std::tmpfile();
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(mag_to_raw(in, out, nullptr, nullptr, nullptr), RES_SUCCESS);
        EXPECT_TRUE(stream_contents(out) == seed.raw) << "decodes to other pixels";
        std::fclose(in);
        std::fclose(out);
    }
}

TEST(SeedPictures, EveryMagSeedPassesTheDecodeAndReencodeTargets)
{
    for (const seed_picture &seed : mag_seeds()) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(verdict(fuzz_mag_to_raw, seed.bytes), "");
        EXPECT_EQ(verdict(fuzz_reencode, seed.bytes), "");
        EXPECT_EQ(verdict(fuzz_mag_decode, seed.bytes), "");
        EXPECT_EQ(verdict(fuzz_c_decode, seed.bytes), "");
        EXPECT_EQ(verdict(fuzz_c_reencode, seed.bytes), "");
    }
}

TEST(SeedPictures, EveryMaki01SeedDecodesToItsPictureAndPassesTheDecodeTargets)
{
    for (const seed_picture &seed : maki01_seeds()) {
        SCOPED_TRACE(seed.name);
        mag_source source;
        source_from_memory(&source, reinterpret_cast<const uint8_t *>(seed.bytes.data()),
                           seed.bytes.size());
        mag_facts facts;
        mag_decoder decoder;
        ASSERT_EQ(mag_read_facts(&source, &facts), RES_SUCCESS);
        ASSERT_EQ(mag_decode_begin(&decoder, &source, &facts, 0), RES_SUCCESS);
        std::string raw = seed.raw.substr(0, 4);
        std::vector<uint8_t> line(size_t(facts.width));
        for (int y = 0; y < facts.height; ++y) {
            mag_decode_line(&decoder, line.data());
            for (uint8_t index : line)
                raw.append(reinterpret_cast<const char *>(facts.palette + 3 * index), 3);
        }
        EXPECT_TRUE(raw == seed.raw) << "decodes to other pixels";
        EXPECT_FALSE(mag_damaged(decoder.damage));
        EXPECT_EQ(verdict(fuzz_mag_to_raw, seed.bytes), "");
        EXPECT_EQ(verdict(fuzz_reencode, seed.bytes), "");
        EXPECT_EQ(verdict(fuzz_mag_decode, seed.bytes), "");
        EXPECT_EQ(verdict(fuzz_c_decode, seed.bytes), "");
        EXPECT_EQ(verdict(fuzz_c_reencode, seed.bytes), "");
    }
}

TEST(SeedPictures, EveryRawSeedPassesTheEncodeTarget)
{
    for (const seed_picture &seed : raw_seeds()) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(verdict(fuzz_raw_to_mag, seed.bytes), "");
    }
}

// A few bytes of header may declare a picture of 32767 x 32767 pixels; the
// decoding bodies pass over it instead of writing three gigabytes.
TEST(FuzzBodies, AHugeDeclaredPictureIsPassedOver)
{
    std::string mag = std::string(MAG_MAGIC, MAG_MAGIC_LENGTH) + "x" + std::string(1, '\0');
    mag += std::string("\x00\x00\x00", 3);
    mag += std::string("\x00\x00\x00\x00\xFE\x7F\xFE\x7F", 8);   // 0,0 to 32766,32766
    EXPECT_EQ(mag_declared_pixels(bytes_of(mag), mag.size()), 32767L * 32767L);
    EXPECT_EQ(verdict(fuzz_mag_to_raw, mag), "");
    EXPECT_EQ(verdict(fuzz_reencode, mag), "");
    // A header that ends after its x start and y start: the missing x end
    // and y end may read as 0xFFFF (or 0xFEFF), a huge picture again.
    std::string cut = std::string(MAG_MAGIC, MAG_MAGIC_LENGTH) + "x" + std::string(1, '\0');
    cut += std::string("\x00\x00\x00\x01\x80\x01\x80", 7);
    EXPECT_GT(mag_declared_pixels(bytes_of(cut), cut.size()), FUZZ_PIXEL_LIMIT);
    EXPECT_EQ(verdict(fuzz_mag_to_raw, cut), "");
}

}  // namespace
