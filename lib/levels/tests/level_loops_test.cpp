// SPDX-License-Identifier: MIT
// Each level's table of loops against the plain level's, loop by loop, on
// the same inputs: lines of many lengths around the blocks the faster loops
// take (8 to 64), from varied starting bits and pixels, byte for byte over
// what each loop gives.  A level this machine lacks is skipped, saying so.
// Also: the tables a machine runs are whole, the ones it lacks are not
// given, and the tables in use are those of the level in use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec_levels.h"
#include "colour_loops.h"
#include "decoder_loops.h"
#include "encoder_loops.h"

namespace {

// Line lengths (flag bytes, units or pixels) around the blocks of the
// faster loops, and long ones.
const int32_t LENGTHS[] = {0,  1,  2,  3,  7,  8,  9,  15, 16,  17,  31,  32,  33,
                           63, 64, 65, 66, 95, 96, 97, 127, 128, 129, 200, 640, 1001};

// `n` random bytes, each 0 with `zero_percent` percent.
std::vector<uint8_t> random_bytes(std::mt19937 &random, size_t n, int zero_percent = 0)
{
    // `random()` is drawn for each byte, so the percentage is a chance and not an exact share. At
    // 100 every byte is 0, as the remainder is at most 99; at 0 no byte is forced to 0, though a
    // random one may still be 0.
    std::vector<uint8_t> bytes(n);
    for (uint8_t &byte : bytes)
        byte = int(random() % 100) < zero_percent ? 0 : static_cast<uint8_t>(random());
    return bytes;
}

// Runs each test once for every faster level. `SetUp` fetches that level's tables, and the test
// bodies then give the same input to a loop of those tables and to its plain counterpart.
class LevelLoops : public testing::TestWithParam<codec_level> {
protected:
    void SetUp() override
    {
        // The skip has to come before the lookups: a level above the machine's has null tables,
        // which the assertions below would report as failures. A skip in `SetUp` also keeps the
        // test body from running.
        if (codec_machine_level() < GetParam())
            GTEST_SKIP() << "this machine lacks " << codec_level_name(GetParam())
                         << ", not compared";
        decoder = decoder_loops_at(GetParam());
        encoder = encoder_loops_at(GetParam());
        colours = colour_loops_at(GetParam());
        // A fatal failure in `SetUp` stops the test body from running, so the bodies use these
        // pointers without testing them again.
        ASSERT_NE(decoder, nullptr);
        ASSERT_NE(encoder, nullptr);
        ASSERT_NE(colours, nullptr);
    }

    const decoder_loops *decoder = nullptr;
    const encoder_loops *encoder = nullptr;
    const colour_loops *colours = nullptr;
    // Dereferenced while the fixture is constructed, before `SetUp` can skip or assert, so the
    // plain tables have to exist on every machine that runs these tests.
    const decoder_loops &plain_decoder = *decoder_loops_at(CODEC_PLAIN);
    const encoder_loops &plain_encoder = *encoder_loops_at(CODEC_PLAIN);
};

// ---------------------------------------------------------------------------
// The decoder's loops

TEST_P(LevelLoops, FlagLinesAreThePlainOnes)
{
    // A fixed seed gives every level the same inputs on every run, so a failure can be repeated.
    // The order of the draws is part of that: an added draw changes all later inputs.
    std::mt19937 random(31);
    for (int32_t count : LENGTHS)
        for (int64_t a : {0, 1, 3, 7, 8, 13})
            for (int ones_percent : {0, 30, 100}) {
                SCOPED_TRACE(testing::Message() << count << " flag bytes from flag A bit " << a
                                                << ", " << ones_percent << " % changed");
                // Whole bytes for `a + count` bits, then the slack: 9 flag bytes from bit 13 need
                // 22 bits, so 3 bytes. The vector starts as zeros, and the loop below only has to
                // set the bits that are 1.
                std::vector<uint8_t> flag_a((size_t(a + count) + 7) / 8 + DECODER_LOOP_SLACK);
                // Bits count from the high end of each byte: bit 13 is 0x80 >> 5 = 0x04 in byte 1.
                // The bits in front of `a` are drawn too, so at 30 percent a loop that starts at
                // the wrong bit is likely to give another result.
                for (int64_t bit = 0; bit < a + count; ++bit)
                    if (int(random() % 100) < ones_percent)
                        flag_a[size_t(bit / 8)] |= uint8_t(0x80 >> (bit % 8));
                // One byte for each flag byte is the most a line can take from flag B, reached
                // when every flag A bit is 1.
                const std::vector<uint8_t> flag_b =
                    random_bytes(random, size_t(count) + DECODER_LOOP_SLACK);
                const std::vector<uint8_t> line =
                    random_bytes(random, size_t(count) + DECODER_LOOP_SLACK, 50);
                // The loop changes the line in place, so each level needs its own copy of the same
                // starting bytes.
                std::vector<uint8_t> plain_line = line, level_line = line;
                const int64_t plain_taken = plain_decoder.apply_flag_changes(
                    flag_a.data(), a, flag_b.data(), count, plain_line.data());
                // The return value is compared as well as the line, since it tells how many bytes
                // of flag B were taken and so where the next line would go on.
                EXPECT_EQ(decoder->apply_flag_changes(flag_a.data(), a, flag_b.data(), count,
                                                      level_line.data()),
                          plain_taken);
                // The comparison ends at `count`; whatever a loop leaves in the slack behind it is
                // not part of the result.
                EXPECT_TRUE(std::equal(plain_line.begin(), plain_line.begin() + count,
                                       level_line.begin()));
            }
}

TEST_P(LevelLoops, NewUnitsAreCountedAsPlain)
{
    std::mt19937 random(32);
    for (int32_t count : LENGTHS)
        for (int zero_percent : {0, 20, 60, 100}) {
            SCOPED_TRACE(testing::Message() << count << " flag bytes, " << zero_percent
                                            << " % of bytes 0");
            std::vector<uint8_t> line = random_bytes(random, size_t(count) + DECODER_LOOP_SLACK,
                                                     zero_percent);
            // A nibble of 0 is one new unit, so a byte can hold none, one or two. About a third of
            // the bytes lose the high nibble, a third lose the low one and a third stay: 0x3A
            // becomes 0x0A or 0x30, one new unit each, or stays at none.
            for (uint8_t &byte : line)   // and nibbles of 0
                byte &= random() % 3 == 0 ? 0x0F : random() % 2 == 0 ? 0xF0 : 0xFF;
            EXPECT_EQ(decoder->count_new_units(line.data(), count),
                      plain_decoder.count_new_units(line.data(), count));
        }
}

// The rows a line's copies read: 16 rows above it in a ring, each with
// zeros in front of its unit 0 (as the decoder's ring has), and the line's
// own row; line y of the picture, so that the rows above line 0 are a row of
// zeros.
struct copy_rows {
    // Twice the furthest reach to the left, in bytes, so that a source pointer moved left from
    // unit 0 still points into its own row's margin.
    static constexpr size_t MARGIN = 2 * MAG_FURTHEST_COPY_LEFT * MAG_UNIT_BYTES;
    size_t stride;
    std::vector<uint8_t> rows;   // [0, 17): lines y - 16 to y; [17]: zeros

    // The vector starts as zeros and the loop fills just the units of rows 0 to 15. The margins,
    // the line's own row 16 and the zero row 17 therefore stay 0.
    copy_rows(std::mt19937 &random, int32_t units, int value_count)
        : stride(MARGIN + MAG_UNIT_BYTES * size_t(units) + DECODER_LOOP_SLACK),
          rows(stride * (MAG_RING_LINES + 1))
    {
        for (int r = 0; r < MAG_RING_LINES - 1; ++r)
            for (size_t i = 0; i < MAG_UNIT_BYTES * size_t(units); ++i)
                rows[stride * size_t(r) + MARGIN + i] =
                    static_cast<uint8_t>(random() % unsigned(value_count));
    }
    // Points at unit 0, behind the margin, so negative offsets down to the margin's size are
    // valid.
    uint8_t *row(int r) { return rows.data() + stride * size_t(r) + MARGIN; }

    // The copies of line y (the line's own row is row 16).
    line_copies copies(int32_t y)
    {
        // The pointers lead into this object's `rows`, so the result must not outlive it, and each
        // level has to take its copies from the same object whose row 16 it writes.
        line_copies c;
        // Flag 0 marks a new unit taken from the pixel data, so it has no row to copy from.
        c.source[0] = nullptr;
        c.first_inside[0] = 0;
        for (int f = 1; f < MAG_FLAGS; ++f) {
            const mag_copy_position &at = MAG_COPY_POSITIONS[f];
            const bool above_picture = y + at.dy < 0;
            c.source[f] = (above_picture ? row(MAG_RING_LINES) : row(16 + at.dy)) +
                          MAG_UNIT_BYTES * at.dx;
            // The first unit whose copy lies inside the picture: a `dx` of -4 puts units 0 to 3
            // outside and gives 4. For a line above the picture no unit qualifies, hence the
            // largest number.
            c.first_inside[f] = above_picture ? INT32_MAX : -at.dx;
        }
        return c;
    }
};

TEST_P(LevelLoops, UnitsAreDecodedAsPlain)
{
    std::mt19937 random(33);
    for (int32_t flag_bytes : LENGTHS)
        for (int32_t y : {0, 1, 5, 16})
            for (int left_percent : {0, 40, 100}) {
                SCOPED_TRACE(testing::Message() << flag_bytes << " flag bytes on line " << y
                                                << ", " << left_percent << " % bytes 0x11");
                const int32_t units = MAG_UNITS_PER_FLAG_BYTE * flag_bytes;
                std::vector<uint8_t> line(size_t(flag_bytes) + DECODER_LOOP_SLACK);
                // 0x11 gives both units of a byte flag 1, so at 100 percent the line is one long
                // run of the same copy. Of the other bytes about a quarter are below 16, which
                // makes their first unit a new one; the rest mix all flags.
                for (uint8_t &byte : line)
                    byte = int(random() % 100) < left_percent ? 0x11
                           : random() % 4 == 0                ? uint8_t(random() % 16)
                                                              : uint8_t(random());
                // The plain count sizes the new units' buffer. One unit more is added, so there is
                // room for a unit even when the line has no new ones.
                const int64_t new_units = plain_decoder.count_new_units(line.data(), flag_bytes);
                const std::vector<uint8_t> fresh = random_bytes(
                    random, MAG_UNIT_BYTES * size_t(new_units + 1) + DECODER_LOOP_SLACK);
                copy_rows plain_rows(random, units, 256);
                // A deep copy: both levels start from equal rows, yet each writes its own row 16,
                // which copies with a `dy` of 0 read back while the line is being decoded.
                copy_rows level_rows = plain_rows;
                const line_units_taken plain = plain_decoder.decode_line_units(
                    line.data(), flag_bytes, plain_rows.copies(y), fresh.data(),
                    plain_rows.row(16));
                const line_units_taken taken = decoder->decode_line_units(
                    line.data(), flag_bytes, level_rows.copies(y), fresh.data(),
                    level_rows.row(16));
                // Random flags can name positions above or left of the picture. Such lines are not
                // left out: what is reported about them and the units they produce must match too.
                EXPECT_EQ(taken.new_bytes, plain.new_bytes);
                EXPECT_EQ(taken.outside, plain.outside);
                EXPECT_EQ(std::memcmp(plain_rows.row(16), level_rows.row(16),
                                      MAG_UNIT_BYTES * size_t(units)),
                          0);
            }
}

TEST_P(LevelLoops, PixelsAreThePaletteEntriesOfPlain)
{
    std::mt19937 random(34);
    const std::vector<uint8_t> palette = random_bytes(random, 3 * 256);
    for (int colour_count : {8, 16, 256}) {
        rgb_tables tables;
        // Both loops share one set of tables, so a difference can come from the loops alone.
        make_rgb_tables(palette.data(), colour_count, &tables);
        for (int32_t count : LENGTHS)
            for (int32_t first : {0, 1, 2, 3, 63}) {
                SCOPED_TRACE(testing::Message() << count << " pixels from " << first << " at "
                                                << colour_count << " colours");
                const int32_t pixels = first + count;
                // The pixels in front of `first` are filled as well, and 64 bytes follow the last
                // pixel, which leaves faster loops room to read past the end.
                std::vector<uint8_t> row = random_bytes(random, size_t(pixels) + 64);
                // A byte holds two pixels of four bits at this depth; the mask keeps both below 8,
                // the number of palette entries. 0xFF becomes 0x77.
                if (colour_count == 8)
                    for (uint8_t &byte : row)
                        byte &= 0x77;
                std::vector<uint8_t> plain(3 * size_t(count) + RGB_SLACK),
                    level(3 * size_t(count) + RGB_SLACK);
                plain_decoder.row_to_rgb(tables, row.data(), first, count, plain.data());
                decoder->row_to_rgb(tables, row.data(), first, count, level.data());
                EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 3 * count, level.begin()));
            }
    }
}

// ---------------------------------------------------------------------------
// The encoder's loops

TEST_P(LevelLoops, UnitsArePackedAsPlain)
{
    std::mt19937 random(35);
    for (int colour_count : {16, 256})
        for (int32_t width : LENGTHS) {
            // A picture is at least one pixel wide, so a width of 0 is no valid input for this
            // loop.
            if (width == 0)
                continue;
            SCOPED_TRACE(testing::Message() << width << " pixels at " << colour_count
                                            << " colours");
            // Rounded up to whole flag bytes, so the last units may hold filler pixels. A width of
            // 9 at 16 colours gives 2 flag bytes and 4 units, which is 16 pixels, 7 of them
            // filler.
            const int32_t units =
                MAG_UNITS_PER_FLAG_BYTE * int32_t(mag_flag_bytes_per_line(colour_count, width));
            // The 64 bytes past the line are random, not 0, so a loop that packs them in place of
            // filler pixels of index 0 gives other units than the plain one.
            std::vector<uint8_t> indexes = random_bytes(random, size_t(width) + 64);
            // At 16 colours this keeps an index within its four bits, as a larger one would spill
            // into the neighbouring pixel of the unit. At 256 it changes nothing.
            for (uint8_t &index : indexes)
                index = static_cast<uint8_t>(index % colour_count);
            std::vector<uint16_t> plain(size_t(units) + ENCODER_LOOP_SLACK),
                level(size_t(units) + ENCODER_LOOP_SLACK);
            plain_encoder.pack_line_units(indexes.data(), width, colour_count, units, plain.data());
            encoder->pack_line_units(indexes.data(), width, colour_count, units, level.data());
            EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + units, level.begin()));
        }
}

// The encoder's ring of units: 17 rows of `units` units behind a margin of
// zeros, the line's own row last; its rows of random units over
// `value_count` values (few values: many matches).
struct unit_ring {
    // Counted in units of 16 bits, not in bytes as in `copy_rows`.
    size_t stride;
    std::vector<uint16_t> units;

    // All 17 rows are filled, the line's own included, because the encoder's loop reads that row
    // as its input. The margins and the slack stay 0.
    unit_ring(std::mt19937 &random, int32_t count, int value_count)
        : stride(ENCODER_RING_MARGIN + size_t(count) + ENCODER_LOOP_SLACK),
          units(stride * MAG_RING_LINES)
    {
        for (int r = 0; r < MAG_RING_LINES; ++r)
            for (int32_t k = 0; k < count; ++k)
                row(r)[k] = static_cast<uint16_t>(random() % unsigned(value_count));
    }
    uint16_t *row(int r) { return units.data() + stride * size_t(r) + ENCODER_RING_MARGIN; }

    // The trials of line y (row 16), in trial order, as the encoder makes them.
    int trials(int32_t y, line_trial *out)
    {
        int count = 0;
        for (int flag : MAG_TRIAL_ORDER) {
            const mag_copy_position &at = MAG_COPY_POSITIONS[flag];
            if (y + at.dy >= 0)
                out[count++] = {flag, -at.dx, row(16 + at.dy)};
        }
        return count;
    }
};

TEST_P(LevelLoops, UnitsAreCodedAsPlain)
{
    std::mt19937 random(36);
    for (int32_t flag_bytes : LENGTHS)
        for (int32_t y : {0, 1, 3, 16})
            for (int value_count : {1, 3, 40, 65536}) {
                if (flag_bytes == 0)
                    continue;
                SCOPED_TRACE(testing::Message() << flag_bytes << " flag bytes on line " << y
                                                << ", units of " << value_count << " values");
                const int32_t units = MAG_UNITS_PER_FLAG_BYTE * flag_bytes;
                // With one value every unit is 0, the same as the margin, so a loop that ignores
                // `first_unit` would find matches left of the line and differ. With 65536 values
                // matches are rare and nearly all units are new.
                unit_ring ring(random, units, value_count);
                line_trial trials[MAG_FLAGS - 1];
                const int count = ring.trials(y, trials);
                std::vector<uint8_t> plain_flags(size_t(flag_bytes) + ENCODER_LOOP_SLACK),
                    level_flags(plain_flags.size());
                // Sized for a line without any match, where both bytes of every unit are kept.
                std::vector<uint8_t> plain_new(MAG_UNIT_BYTES * size_t(units) + ENCODER_LOOP_SLACK),
                    level_new(plain_new.size());
                const size_t plain_used = plain_encoder.code_line_units(
                    trials, count, ring.row(16), units, plain_flags.data(), plain_new.data());
                const size_t used = encoder->code_line_units(trials, count, ring.row(16), units,
                                                             level_flags.data(), level_new.data());
                // Fatal, unlike the checks below, because `used` is the length of the last
                // comparison; with unequal lengths that comparison would mean nothing.
                ASSERT_EQ(used, plain_used);
                EXPECT_TRUE(std::equal(plain_flags.begin(), plain_flags.begin() + flag_bytes,
                                       level_flags.begin()));
                EXPECT_TRUE(std::equal(plain_new.begin(), plain_new.begin() + ptrdiff_t(used),
                                       level_new.begin()));
            }
}

// What putting a line's flag changes gave: flag A's bytes and pending bits,
// flag B's bytes and the line above afterwards.
struct flag_changes {
    std::vector<uint8_t> flag_a, flag_b, above;
    uint64_t pending = 0;
    int pending_bits = 0;

    // Compares all five members, so a difference in the bytes written, the bits still pending or
    // the line above is enough to fail.
    bool operator==(const flag_changes &) const = default;
};

// Runs one level's loop on fresh buffers and gathers all it changed. `above` is taken by value
// because the loop writes to it, so the caller can hand the same line to both levels.
flag_changes put_changes(const encoder_loops &loops, const std::vector<uint8_t> &flag_bytes,
                         std::vector<uint8_t> above, int32_t count, int pending_bits)
{
    // Up to 7 pending bits come before the `count` new ones: 15 flag bytes with 7 pending make 22
    // bits, and 15 / 8 + 2 = 3 bytes hold them.
    std::vector<uint8_t> flag_a(size_t(count) / 8 + 2 + ENCODER_LOOP_SLACK);
    std::vector<uint8_t> flag_b(size_t(count) + ENCODER_LOOP_SLACK);
    flag_a_writer writer;
    writer.out = flag_a.data();
    // The lowest `pending_bits` bits of the alternating pattern 101010: 3 bits give 010, 7 give
    // 0101010 and 0 give none. A mix of ones and zeros shows bits that get lost or shifted.
    writer.pending = 0x2A & ((1u << pending_bits) - 1);
    writer.count = pending_bits;
    uint8_t *b = flag_b.data();
    loops.put_flag_changes(flag_bytes.data(), above.data(), count, &writer, &b);
    flag_changes got;
    // The loop moves `writer.out` and `b` past what it wrote, so the distance from each buffer's
    // start is the number of bytes produced.
    got.flag_a.assign(flag_a.data(), writer.out);
    got.flag_b.assign(flag_b.data(), b);
    got.above.assign(above.begin(), above.begin() + count);
    // Bits above `writer.count` may be left over from bytes already written and are masked off, so
    // that levels may differ in them. The shift needs `writer.count` to be below 64.
    got.pending = writer.pending & ((uint64_t(1) << writer.count) - 1);
    got.pending_bits = writer.count;
    return got;
}

TEST_P(LevelLoops, FlagChangesAreThePlainOnes)
{
    std::mt19937 random(37);
    for (int32_t count : LENGTHS)
        for (int same_percent : {0, 50, 95, 100})
            for (int pending_bits : {0, 3, 7}) {
                SCOPED_TRACE(testing::Message() << count << " flag bytes, " << same_percent
                                                << " % as above, " << pending_bits
                                                << " flag A bits pending");
                const std::vector<uint8_t> above =
                    random_bytes(random, size_t(count) + ENCODER_LOOP_SLACK);
                // Starts equal to the line above, and the loop redraws a share of the bytes. At
                // 100 percent none is redrawn, so there are no changes and flag B stays empty; at
                // 0 all are, though a redrawn byte can match the old one by chance.
                std::vector<uint8_t> flag_bytes = above;
                for (uint8_t &byte : flag_bytes)
                    if (int(random() % 100) >= same_percent)
                        byte = static_cast<uint8_t>(random());
                EXPECT_TRUE(put_changes(*encoder, flag_bytes, above, count, pending_bits) ==
                            put_changes(plain_encoder, flag_bytes, above, count, pending_bits));
            }
}

// (The colour lookup's many pixels at once are compared at every level
// against a plain search in codec_paths_test.)

INSTANTIATE_TEST_SUITE_P(Levels, LevelLoops, testing::Values(CODEC_SSE2, CODEC_AVX2, CODEC_AVX512),
                         [](const testing::TestParamInfo<codec_level> &info) {
                             // These become part of the test names, which googletest requires to
                             // be unique and made of letters, digits and underscores. A level
                             // added to the values needs a branch of its own here, or it would be
                             // called Avx512 too.
                             return std::string(info.param == CODEC_SSE2   ? "Sse2"
                                                : info.param == CODEC_AVX2 ? "Avx2"
                                                                           : "Avx512");
                         });

// ---------------------------------------------------------------------------
// The tables

TEST(LevelTables, EveryLevelTheMachineRunsHasWholeTablesAndNoOtherHasAny)
{
    for (int l = CODEC_PLAIN; l <= CODEC_AVX512; ++l) {
        const codec_level level = static_cast<codec_level>(l);
        SCOPED_TRACE(codec_level_name(level));
        const decoder_loops *decoder = decoder_loops_at(level);
        const encoder_loops *encoder = encoder_loops_at(level);
        const colour_loops *colours = colour_loops_at(level);
        // Levels are ordered, each machine running those up to its own. The `continue` keeps the
        // null tables from reaching the member checks below.
        if (level > codec_machine_level()) {
            EXPECT_EQ(decoder, nullptr);
            EXPECT_EQ(encoder, nullptr);
            EXPECT_EQ(colours, nullptr);
            continue;
        }
        ASSERT_NE(decoder, nullptr);
        ASSERT_NE(encoder, nullptr);
        ASSERT_NE(colours, nullptr);
        EXPECT_NE(decoder->apply_flag_changes, nullptr);
        EXPECT_NE(decoder->count_new_units, nullptr);
        EXPECT_NE(decoder->decode_line_units, nullptr);
        EXPECT_NE(decoder->row_to_rgb, nullptr);
        EXPECT_NE(encoder->pack_line_units, nullptr);
        EXPECT_NE(encoder->code_line_units, nullptr);
        EXPECT_NE(encoder->put_flag_changes, nullptr);
        EXPECT_NE(colours->look_up_colours, nullptr);
    }
    // Numbers just outside the levels must give null as well and not read past the ends of a list
    // of tables.
    EXPECT_EQ(decoder_loops_at(static_cast<codec_level>(-1)), nullptr);
    EXPECT_EQ(decoder_loops_at(static_cast<codec_level>(CODEC_LEVELS)), nullptr);
}

// (levels.forced_plain_tables runs this with MAGIMAGE_LEVEL set to plain.)
TEST(LevelTables, TheTablesInUseAtFirstAreThoseOfTheStartingLevel)
{
    // `getenv` gives null when the variable is not set, so `codec_starting_level` has to accept
    // null. The test holds as long as nothing in the process has called `codec_use_level`; it
    // therefore stands before the next test, which does.
    const codec_level starting = codec_starting_level(std::getenv("MAGIMAGE_LEVEL"));
    // Addresses are compared, not contents: the table in use has to be the very object the lookup
    // gives.
    EXPECT_EQ(&decoder_loops_in_use(), decoder_loops_at(starting));
    EXPECT_EQ(&encoder_loops_in_use(), encoder_loops_at(starting));
    EXPECT_EQ(&colour_loops_in_use(), colour_loops_at(starting));
}

TEST(LevelTables, TheTablesInUseAreThoseOfTheLevelInUse)
{
    // Goes down from the machine's highest level to plain, so that each step after the first is a
    // real change and all three tables have to follow it.
    for (int l = codec_machine_level(); l >= CODEC_PLAIN; --l) {
        const codec_level level = codec_use_level(static_cast<codec_level>(l));
        SCOPED_TRACE(codec_level_name(level));
        EXPECT_EQ(&decoder_loops_in_use(), decoder_loops_at(level));
        EXPECT_EQ(&encoder_loops_in_use(), encoder_loops_at(level));
        EXPECT_EQ(&colour_loops_in_use(), colour_loops_at(level));
    }
    // The loop ends with the plain level in use. Going back up restores the faster loops for later
    // tests in the process and checks a change in the other direction.
    codec_use_level(codec_machine_level());
    EXPECT_EQ(&decoder_loops_in_use(), decoder_loops_at(codec_machine_level()));
}

}  // namespace
