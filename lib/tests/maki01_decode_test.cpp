// SPDX-License-Identifier: MIT
// MAKI01A and MAKI01B pictures through the codec core and the C interface:
// the worked 64 x 4 examples byte for byte, pictures of the test writer of
// both variants and many sizes (with the writer's every choice) against
// their indexes, and damaged files told as damaged, without a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mag_codec.h"
#include "maki01_writer.h"
#include "picture_fixtures.h"
#include "magimage/magimage.h"

namespace {

// What one run of the codec core leaves behind. A run that stops early keeps the defaults of the
// later fields, so after a failed start begun still reads RES_SUCCESS and indexes is empty; both
// codes have to be looked at before the rest is used.
struct core_result {
    result_code start = RES_SUCCESS, begun = RES_SUCCESS;
    mag_facts facts;
    std::vector<uint8_t> indexes;
    mag_damage damage;
};

// Runs the core in its fixed order: facts from the source, then the decoder from those facts, then
// the rows from top to bottom. Each step needs the one before it, so the first failure returns at
// once.
core_result core_decode(const std::string &file)
{
    core_result r;
    mag_source source;
    source_from_memory(&source, reinterpret_cast<const uint8_t *>(file.data()), file.size());
    r.start = mag_read_facts(&source, &r.facts);
    if (r.start != RES_SUCCESS)
        return r;
    mag_decoder decoder;
    r.begun = mag_decode_begin(&decoder, &source, &r.facts, 0);
    if (r.begun != RES_SUCCESS)
        return r;
    // One byte per pixel without padding, so row y starts at y * width. The size_t cast comes
    // before the multiplication, which keeps a large damaged width and height from overflowing
    // int.
    r.indexes.resize(size_t(r.facts.width) * r.facts.height);
    for (int y = 0; y < r.facts.height; ++y)
        mag_decode_line(&decoder, r.indexes.data() + size_t(y) * r.facts.width);
    // Taken after the last row, so that it includes what was found missing while the rows were
    // decoded.
    r.damage = decoder.damage;
    return r;
}

// Indexes 0 to 15 from a xorshift generator, the same on every run for the same salt, so a failing
// case can be repeated. About zero_share percent of the pixels are forced to 0, and some of the
// others come out as 0 too.
std::vector<uint8_t> pseudo_random_indexes(int width, int height, unsigned salt, int zero_share)
{
    std::vector<uint8_t> v(size_t(width) * height);
    // The state must not be 0, since xorshift would then give 0 forever; the small salts used here
    // cannot cancel this constant.
    uint32_t s = 2463534242u ^ salt;
    for (uint8_t &i : v) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        i = (s % 100) < unsigned(zero_share) ? 0 : uint8_t(s >> 8) & 0x0F;
    }
    return v;
}

TEST(Maki01, WorkedExamplesDecodeToTheirIndexesAndPalette)
{
    for (bool b : {false, true}) {
        SCOPED_TRACE(b ? "MAKI01B" : "MAKI01A");
        const std::string file = maki01_example_file(b);
        // For MAKI01A the 1106 bytes are 96 up to flag A, 1000 of flag A and 6 of flag B, which
        // leaves 4 of pixel data.
        EXPECT_EQ(file.size(), b ? 1108u : 1106u);
        const maki01_picture p = maki01_example_picture(b);
        const core_result r = core_decode(file);
        ASSERT_EQ(r.start, RES_SUCCESS);
        ASSERT_EQ(r.begun, RES_SUCCESS);
        EXPECT_EQ(r.facts.variant, b ? MAG_FORMAT_MAKI01B : MAG_FORMAT_MAKI01A);
        EXPECT_EQ(r.facts.width, 64);
        EXPECT_EQ(r.facts.height, 4);
        EXPECT_EQ(r.facts.colours, 16);
        EXPECT_EQ(r.indexes, p.indexes);
        EXPECT_FALSE(mag_damaged(r.damage));
        // Index 1 is green 00, red 00, blue F0: red, green, blue 0, 0, 240.
        EXPECT_EQ(r.facts.palette[3], 0);
        EXPECT_EQ(r.facts.palette[4], 0);
        EXPECT_EQ(r.facts.palette[5], 240);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(0, std::memcmp(r.facts.palette + 3 * i, p.palette[i], 3)) << i;
        // The test writer gives the same file.
        maki01_picture mine = p;
        // The comparison is byte for byte, so the writer needs the example's text bytes too,
        // spaces and closing 0x1A included.
        mine.texts = "PC98TESTUSER           \x1A";
        maki01_choices usual;
        usual.usual_flag_a = true;
        // 4 is the full height of the example.
        usual.pixel_a_rows = 4;
        EXPECT_EQ(maki01_file(mine, usual), file);
    }
}

TEST(Maki01, TheCInterfaceTellsTheVariantAndGivesTheRows)
{
    for (bool b : {false, true}) {
        const std::string file = maki01_example_file(b);
        mag_decoder *d = mag_decoder_new();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(mag_decoder_from_memory(d, file.data(), file.size()), MAG_OK);
        mag_info info;
        ASSERT_EQ(mag_decoder_info(d, &info), MAG_OK);
        EXPECT_EQ(info.variant, b ? MAG_VARIANT_MAKI01B : MAG_VARIANT_MAKI01A);
        EXPECT_EQ(info.width, 64u);
        EXPECT_EQ(info.height, 4u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(info.machine_name),
                              info.machine_name_length),
                  "PC98");
        EXPECT_EQ(info.palette[1][2], 240);
        std::vector<uint8_t> rows(64 * 4);
        // The stride of 64 equals the width, so the rows lie end to end and compare directly with
        // the indexes.
        ASSERT_EQ(mag_decoder_rows(d, rows.data(), 64, 4), MAG_OK);
        EXPECT_EQ(rows, maki01_example_picture(b).indexes);
        mag_damage_counts damage;
        ASSERT_EQ(mag_decoder_damage(d, &damage), MAG_OK);
        EXPECT_EQ(damage.pixel_data_missing + damage.flag_a_missing + damage.flag_b_missing, 0);
        mag_decoder_free(d);
    }
}

// A stream standing inside a larger file (a picture kept after other
// bytes): the areas are found from where the picture starts.
TEST(Maki01, AStreamFromAnOffsetGivesTheRows)
{
    for (bool b : {false, true}) {
        SCOPED_TRACE(b ? "MAKI01B" : "MAKI01A");
        // Not zeros, so that misplaced reads show up in the rows. Flag A, 96 bytes into the
        // picture, stands at byte 219 of this stream; counted from the stream's start it would be
        // read at byte 96, among the 0x5A bytes.
        const std::string leading(123, '\x5A');
        FILE *file = stream_with(leading + maki01_example_file(b));
        ASSERT_NE(file, nullptr);
        // The decoder is given no offset: the stream's current position marks the start of the
        // picture.
        ASSERT_EQ(std::fseek(file, long(leading.size()), SEEK_SET), 0);
        mag_decoder *d = mag_decoder_new();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(mag_decoder_from_file(d, file), MAG_OK);
        mag_info info;
        ASSERT_EQ(mag_decoder_info(d, &info), MAG_OK);
        std::vector<uint8_t> rows(64 * 4);
        ASSERT_EQ(mag_decoder_rows(d, rows.data(), 64, 4), MAG_OK);
        EXPECT_EQ(rows, maki01_example_picture(b).indexes);
        mag_damage_counts damage;
        ASSERT_EQ(mag_decoder_damage(d, &damage), MAG_OK);
        EXPECT_EQ(damage.pixel_data_missing + damage.flag_a_missing + damage.flag_b_missing +
                      damage.areas_past_end,
                  0);
        mag_decoder_free(d);
        std::fclose(file);
    }
}

TEST(Maki01, WriterPicturesOfEverySizeAndChoiceDecodeToTheirIndexes)
{
    // Blocks are 8 x 4 pixels, so the list mixes whole blocks with cut ones: 33 x 17 needs 5 x 5
    // blocks, the last column one pixel wide and the last row one pixel high.
    const int sizes[][2] = {{8, 4}, {1, 1}, {7, 3}, {64, 4}, {13, 9}, {640, 400}, {33, 17}, {100, 2}};
    // Runs from 0 to 127 over all cases, giving each picture its own salt and moving the start
    // positions about.
    int turn = 0;
    for (bool b : {false, true})
        for (const auto &size : sizes)
            for (int choice = 0; choice < 8; ++choice, ++turn) {
                maki01_picture p;
                p.b = b;
                p.width = size[0];
                p.height = size[1];
                // The x start moves in steps of 8, from 0 to 32, while the y start below takes any
                // value from 0 to 6.
                p.x_start = choice & 1 ? 8 * (turn % 5) : 0;
                p.y_start = choice & 2 ? turn % 7 : 0;
                // The share of forced zeros rises with the choice, from 20 percent at 0 to 90
                // percent at 7, so both dense and sparse pictures are written.
                p.indexes = pseudo_random_indexes(p.width, p.height, unsigned(turn), 20 + 10 * choice);
                for (int i = 0; i < 16; ++i)
                    p.palette[i][0] = uint8_t(16 * i), p.palette[i][1] = uint8_t(i), p.palette[i][2] = 7;
                maki01_choices c;
                // The bits of choice combine the options: 3 sets both this and flag_every_block, 4
                // alone stores zero bytes, and 6 and 7 move the pixel data.
                c.usual_flag_a = choice & 1;
                c.flag_every_block = choice & 2;
                c.store_zero_bytes = choice == 4;
                c.pixel_a_rows = choice >= 6 ? 0 : -1;   // all in pixel data B
                SCOPED_TRACE(testing::Message() << (b ? "B " : "A ") << p.width << " x " << p.height
                                                << " choice " << choice);
                const core_result r = core_decode(maki01_file(p, c));
                ASSERT_EQ(r.start, RES_SUCCESS);
                ASSERT_EQ(r.begun, RES_SUCCESS);
                EXPECT_EQ(r.facts.x_start, p.x_start);
                EXPECT_EQ(r.facts.y_start, p.y_start);
                EXPECT_EQ(r.indexes, p.indexes);
                EXPECT_FALSE(mag_damaged(r.damage));
            }
}

TEST(Maki01, ExtensionFlagsAreToldAsTheScreenMode)
{
    const struct {
        uint16_t extension;
        uint8_t screen_mode;
        // Bit 0 of the extension gives bit 0 of the screen mode; bit 1 gives 0x06 and lowers the
        // colours to 8. The stored indexes must come back unchanged in every case.
        int colours;
    } cases[] = {{0, 0x00, 16}, {1, 0x01, 16}, {2, 0x06, 8}, {3, 0x07, 8}};
    for (const auto &c : cases) {
        maki01_picture p = maki01_example_picture(false);
        p.extension = c.extension;
        const core_result r = core_decode(maki01_file(p));
        ASSERT_EQ(r.begun, RES_SUCCESS);
        EXPECT_EQ(r.facts.screen_mode, c.screen_mode);
        EXPECT_EQ(r.facts.colours, c.colours);
        EXPECT_EQ(r.indexes, p.indexes);
    }
}

TEST(Maki01, CutFilesAreToldAsMissingWhatTheyLack)
{
    maki01_picture p;
    p.b = true;
    p.width = 48;
    p.height = 12;
    p.indexes = pseudo_random_indexes(48, 12, 5, 40);
    for (bool usual : {false, true}) {
        maki01_choices c;
        c.usual_flag_a = usual;
        const std::string file = maki01_file(p, c);
        // 48 x 12 is 6 x 3 blocks at one bit each: 18 bits round up to 3 bytes, so the short flag
        // A ends at 99.
        const size_t flag_a_end = usual ? 1096 : 96 + (6 * 3 + 7) / 8;
        // Two bytes for each of the 18 blocks, which counts on every block being flagged: 36
        // bytes, ending at 135 after the short flag A.
        const size_t flag_b_end = flag_a_end + 2 * 18;
        // The length the same picture has with a flag A of 3 bytes instead of 1000, which is 997
        // bytes less.
        const size_t needed_layout = file.size() - 1000 + (6 * 3 + 7) / 8;
        for (size_t cut = 48; cut < file.size(); ++cut) {
            // A 1000-byte flag A cut to the length the needed bytes make
            // is a whole file of that layout.
            if (usual && cut == needed_layout)
                continue;
            SCOPED_TRACE(testing::Message() << "usual " << usual << ", cut at " << cut);
            const core_result r = core_decode(file.substr(0, cut));
            ASSERT_EQ(r.start, RES_SUCCESS);
            ASSERT_EQ(r.begun, RES_SUCCESS);
            EXPECT_TRUE(mag_damaged(r.damage));
            // From here on both flag areas are whole, so each byte cut off must be counted as
            // pixel data and none as flags.
            if (cut >= flag_b_end) {
                EXPECT_EQ(r.damage.pixel_data_missing, int64_t(file.size() - cut));
                EXPECT_EQ(r.damage.flag_a_missing + r.damage.flag_b_missing, 0);
            }
            // A cut at 99 lacks all 36 bytes of flag B, one at 134 lacks a single byte.
            if (!usual && cut >= flag_a_end && cut < flag_b_end) {
                EXPECT_EQ(r.damage.flag_b_missing, int64_t(flag_b_end - cut));
            }
            // Only the cuts at 97 and 98 come here.
            if (!usual && cut > 96 && cut < flag_a_end) {
                EXPECT_GT(r.damage.flag_a_missing, 0);
            }
        }
        for (size_t cut = 32; cut < 48; ++cut)
            core_decode(file.substr(0, cut));   // fields read as 0xFF: no picture
        // Below 32 bytes the facts themselves must be refused, before any decoder is begun.
        for (size_t cut = 0; cut < 32; ++cut) {
            const core_result r = core_decode(file.substr(0, cut));
            EXPECT_NE(r.start, RES_SUCCESS) << cut;
        }
    }
}

TEST(Maki01, FlippedBytesDecodeWithoutACrash)
{
    maki01_picture p;
    p.width = 40;
    p.height = 8;
    p.indexes = pseudo_random_indexes(40, 8, 9, 30);
    const std::string file = maki01_file(p);
    // Every byte in turn has its lowest bit, its highest bit or all its bits turned. A refusal is
    // as good an outcome as a picture, so only an accepted file has its size looked at.
    for (size_t at = 0; at < file.size(); ++at)
        for (int flip : {0x01, 0x80, 0xFF}) {
            std::string bad = file;
            bad[at] = char(bad[at] ^ flip);
            const core_result r = core_decode(bad);
            if (r.start == RES_SUCCESS && r.begun == RES_SUCCESS) {
                EXPECT_EQ(r.indexes.size(), size_t(r.facts.width) * r.facts.height);
            }
        }
}

TEST(Maki01, FlagBShortOfTheFlaggedBlocksIsToldMissing)
{
    const std::string whole = maki01_example_file(false);
    // Flag B stated as 2 bytes of the 6 the 3 flagged blocks take: the
    // pixel data then begins where flag B's third byte stands.
    std::string bad = whole;
    // Only this byte of the stated length has to change to turn 6 into 2; the 4 bytes between them
    // are what must be told as missing.
    bad[33] = 2;
    const core_result r = core_decode(bad);
    ASSERT_EQ(r.begun, RES_SUCCESS);
    EXPECT_EQ(r.damage.flag_b_missing, 4);
}

}  // namespace
