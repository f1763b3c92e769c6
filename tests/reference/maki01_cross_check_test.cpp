// SPDX-License-Identifier: MIT
// MAKI01 pictures of the test writer, of both variants, many sizes and every
// choice of flag A and flag B, decoded by the library and by the plain
// reference decoder; the worked examples through the reference decoder too;
// and the raw-file entry points of the original programs, which take MAKI02
// alone, refusing MAKI01 files as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mag_codec.h"
#include "maki01_writer.h"
#include "picture_fixtures.h"
#include "reference_maki01.h"
#include "result_codes.h"

namespace {

// Decodes a whole file through the library and returns one palette index per pixel, row by row. A
// refused file gives an empty vector, which cannot equal a picture of at least one pixel; *damage
// is written only when decoding went through.
std::vector<uint8_t> library_indexes(const std::string &file, mag_facts *facts, mag_damage *damage)
{
    mag_source source;
    source_from_memory(&source, reinterpret_cast<const uint8_t *>(file.data()), file.size());
    mag_decoder decoder;
    if (mag_read_facts(&source, facts) != RES_SUCCESS ||
        mag_decode_begin(&decoder, &source, facts, 0) != RES_SUCCESS)
        return {};
    // The cast comes first so that the product is computed in size_t, not int.
    std::vector<uint8_t> indexes(size_t(facts->width) * facts->height);
    for (int y = 0; y < facts->height; ++y)
        mag_decode_line(&decoder, indexes.data() + size_t(y) * facts->width);
    *damage = decoder.damage;
    // The damage was taken after the last line, so whatever the decoder noted on the way down is
    // included.
    return indexes;
}

// Gives each pixel an index from 0 to 15; shape 1 at (2, 1), for example, is (14 + 3) % 16 = 1.
// The checks of shape 2 are as large as a MAKI01 block, 8 by 4 pixels. In variant A the lower two
// rows of a check equal the rows two above and become zero bytes, while in variant B the
// comparison reaches into the check above.
uint8_t shaped_index(int x, int y, int shape)
{
    switch (shape) {
    case 0: return uint8_t((x / 3 + y) % 16);                  // diagonal bands
    case 1: return uint8_t((x * 7 + y * y * 3) % 16);          // busy
    case 2: return uint8_t(((x / 8 + y / 4) % 2) ? 9 : 0);     // block checks
    default: return uint8_t((x == y || x + y == 20) ? 15 : 0); // mostly empty
    }
}

TEST(Maki01CrossCheck, BothDecodersAgreeOnEveryWriterPicture)
{
    // 8 x 4 is exactly one block, while 1 x 1 and 9 x 5 need padding in both directions. 640 x 400
    // has 80 * 100 = 8000 blocks, so its flag A needs exactly 1000 bytes and the usual size
    // changes nothing.
    const int sizes[][2] = {{8, 4}, {1, 1}, {9, 5}, {16, 8}, {23, 13}, {640, 400}, {3, 30}, {81, 4}};
    for (bool b : {false, true})
        for (const auto &size : sizes)
            for (int shape = 0; shape < 4; ++shape)
                for (int choice = 0; choice < 6; ++choice) {
                    maki01_picture p;
                    p.b = b;
                    p.width = size[0];
                    p.height = size[1];
                    p.indexes.resize(size_t(p.width) * p.height);
                    for (int y = 0; y < p.height; ++y)
                        for (int x = 0; x < p.width; ++x)
                            p.indexes[size_t(y) * p.width + x] = shaped_index(x, y, shape);
                    // The three components follow different formulas, so a swapped order shows up:
                    // entry 1 is 17, 254, 3.
                    for (int i = 0; i < 16; ++i)
                        p.palette[i][0] = uint8_t(i * 17), p.palette[i][1] = uint8_t(255 - i),
                        p.palette[i][2] = uint8_t(i * 3);
                    maki01_choices c;
                    // Choice 0 leaves all options off. The odd choices pad flag A, so choice 3
                    // combines the padding with flagging every block and choice 5 combines it with
                    // the uneven pixel split.
                    c.usual_flag_a = choice % 2 == 1;
                    c.flag_every_block = choice == 2 || choice == 3;
                    c.store_zero_bytes = choice == 4;
                    // One row in pixel A leaves the rest to pixel B, whose size field has 16 bits.
                    // At 640 x 400 that could be 399 * 320 = 127680 bytes, too many; the default
                    // half split gives at most 200 * 320 = 64000.
                    c.pixel_a_rows = choice == 5 && p.height < 100 ? 1 : -1;   // each part below 64 KiB
                    SCOPED_TRACE(testing::Message() << (b ? "B " : "A ") << p.width << " x "
                                                    << p.height << " shape " << shape
                                                    << " choice " << choice);
                    const std::string file = maki01_file(p, c);
                    reference_maki01 ref;
                    // An assertion, since after a refusal there are no complete indexes to
                    // compare.
                    ASSERT_EQ(reference_decode_maki01(std::vector<uint8_t>(file.begin(), file.end()),
                                                      &ref),
                              nullptr);
                    // The reference is held against the writer's input first, so the next
                    // comparison ties the library to the same picture.
                    EXPECT_EQ(ref.indexes, p.indexes);
                    mag_facts facts;
                    mag_damage damage;
                    EXPECT_EQ(library_indexes(file, &facts, &damage), ref.indexes);
                    EXPECT_FALSE(mag_damaged(damage));
                    for (int i = 0; i < 16; ++i)
                        for (int k = 0; k < 3; ++k)
                            EXPECT_EQ(facts.palette[3 * i + k], ref.palette[size_t(i)][size_t(k)]);
                }
}

TEST(Maki01CrossCheck, TheReferenceDecoderGivesTheWorkedExamples)
{
    for (bool b : {false, true}) {
        const std::string file = maki01_example_file(b);
        reference_maki01 ref;
        ASSERT_EQ(reference_decode_maki01(std::vector<uint8_t>(file.begin(), file.end()), &ref),
                  nullptr);
        EXPECT_EQ(ref.b, b);
        // 64 x 4 pixels are 8 blocks and need one byte of flag A; the 1000 is deduced from the
        // length of the file.
        EXPECT_EQ(ref.flag_a_bytes, 1000u);
        EXPECT_EQ(ref.indexes, maki01_example_picture(b).indexes);
        EXPECT_EQ(ref.palette[1][0], 0);
        EXPECT_EQ(ref.palette[1][1], 0);
        EXPECT_EQ(ref.palette[1][2], 240);
    }
}

TEST(Maki01CrossCheck, TheRawFileEntryPointsRefuseMaki01FilesAsBefore)
{
    // Two whole files and two cut ones, the first cut within the texts and the second within the
    // palette. The magic is intact in all four, and the cut ones must give the same result code as
    // the whole ones.
    const std::string files[] = {maki01_example_file(false), maki01_example_file(true),
                                 maki01_example_file(false).substr(0, 20),
                                 maki01_example_file(true).substr(0, 60)};
    for (const std::string &file : files) {
        int16_t result = 0;
        const std::string raw = decode_mag(file, &result);
        EXPECT_EQ(result, RES_DIFFERENT_FILE);
        EXPECT_EQ(raw, "");
    }
}

}  // namespace
