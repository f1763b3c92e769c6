// SPDX-License-Identifier: MIT
// writer_test_support.h - helpers for the tests of the MAG writer: a fixture
// that runs each test in its own scratch directory (the encoders put their
// work files in the current directory), streams over bytes, the expected
// start of a MAG file written out by hand, and a reading of the unit flags
// out of a MAG file.
#ifndef WRITER_TEST_SUPPORT_H
#define WRITER_TEST_SUPPORT_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "magimage_internal.h"
#include "picture_fixtures.h"
#include "test_support.h"

// Runs each test with a fresh scratch directory as the current directory and
// goes back to the previous directory afterwards.
class ScratchDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        previous_dir_ = buffer;
        dir_ = make_scratch_dir("writer");
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(previous_dir_.c_str()), 0);
        remove_tree(dir_);
    }
    // The names in the scratch directory (work files left behind show here).
    std::vector<std::string> entries() const { return list_dir(dir_); }

    std::string dir_;

private:
    std::string previous_dir_;
};

// What raw_to_mag made of a raw image file: its result, the MAG bytes and
// the out-parameters.
struct encoding {
    result_code result = -1;
    std::string mag;
    int16_t width = -1, height = -1, colours = -1;
};

// raw_to_mag of `raw` onto `mag` (a fresh anonymous stream when absent; a
// stream given is closed here).
inline encoding encode_raw(const std::string &raw, FILE *mag = nullptr)
{
    encoding e;
    FILE *in = stream_with(raw);
    if (mag == nullptr)
        mag = std::tmpfile();
    e.result = raw_to_mag(in, mag, &e.width, &e.height, &e.colours);
    e.mag = all_of(mag);
    std::fclose(in);
    std::fclose(mag);
    return e;
}

inline std::string le16(uint32_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

inline std::string le32(uint32_t v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// The identification texts of this library's MAG files, up to and
// including the comment end mark: 34 bytes.
inline std::string mag_identification()
{
    return std::string("MAKI02  PC98 Quoralen for DOS    \x1A", 34);
}

// The 66 bytes of identification texts and header as they must be written.
inline std::string mag_start(int width, int height, int entries, uint32_t flag_a_size,
                             uint32_t flag_b_size, uint32_t pixel_data_size)
{
    const uint32_t flag_a = 32 + 3 * static_cast<uint32_t>(entries);
    const uint32_t flag_b = flag_a + flag_a_size;
    std::string bytes = mag_identification();
    bytes += std::string("\0\0\0", 3);
    bytes.push_back(entries == 256 ? '\x80' : '\0');
    bytes += le16(0) + le16(0) + le16(width - 1) + le16(height - 1);
    bytes += le32(flag_a) + le32(flag_b) + le32(flag_b_size) +
             le32(flag_b + flag_b_size) + le32(pixel_data_size);
    return bytes;
}

inline uint32_t field32(const std::string &mag, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(mag.at(offset + i));
    return v;
}

// The flag of every unit of a MAG file written by this library, line by
// line: flag A and flag B undone as a decoder does.
inline std::vector<std::vector<int>> unit_flags(const std::string &mag, int flag_bytes_per_line,
                                                int height)
{
    const size_t header = 34;
    const size_t flag_a = header + field32(mag, header + 12);
    size_t flag_b = header + field32(mag, header + 16);
    std::vector<uint8_t> line(flag_bytes_per_line, 0);
    std::vector<std::vector<int>> flags;
    size_t bit = 0;
    for (int y = 0; y < height; ++y) {
        std::vector<int> units;
        for (int c = 0; c < flag_bytes_per_line; ++c, ++bit) {
            const uint8_t a = static_cast<uint8_t>(mag.at(flag_a + bit / 8));
            if (a & (0x80 >> (bit % 8)))
                line[c] ^= static_cast<uint8_t>(mag.at(flag_b++));
            units.push_back(line[c] >> 4);
            units.push_back(line[c] & 0x0F);
        }
        flags.push_back(units);
    }
    return flags;
}

#endif
