// SPDX-License-Identifier: MIT
// The start of a MAG file: identification texts, header and palette.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "magimage_internal.h"
#include "writer_test_support.h"

namespace {

// Checks what the header and palette writers put into a stream, byte for byte, and which result
// code they return. The layout tests write to a temporary stream, read it back with all_of and
// compare it with bytes spelled out by hand, or with mag_start for the placeholder. The failure
// tests pass null pointers, streams already in their error state and a device that takes no data;
// where a real file is behind the stream, it must stay empty. Header and palette are written by
// separate calls, so each has its own layout and failure checks.
std::string header_bytes(int16_t width, int16_t height, int16_t entries, int32_t a,
                         int32_t b, int32_t p, result_code *result)
{
    FILE *stream = std::tmpfile();
    *result = write_mag_header(stream, width, height, entries, a, b, p);
    // Read back before the close, because a tmpfile is deleted as soon as it is closed.
    std::string bytes = all_of(stream);
    std::fclose(stream);
    return bytes;
}

TEST(MagHeader, PictureOf640x400With16Entries)
{
    result_code result;
    const std::string bytes = header_bytes(640, 400, 16, 100, 200, 300, &result);
    EXPECT_EQ(result, RES_SUCCESS);
    // The explicit length of 32 keeps the zero bytes; without it the string would end at the first
    // one. The offsets add up from the header start: 32 header bytes + 48 palette bytes = 80, +
    // 100 = 180, + 200 = 380.
    const std::string expected =
        mag_identification() +
        std::string("\x00\x00\x00\x00"   // start, machine code, flags, screen mode
                    "\x00\x00\x00\x00"   // x start, y start
                    "\x7F\x02\x8F\x01"   // x end 639, y end 399
                    "\x50\x00\x00\x00"   // flag A offset 80
                    "\xB4\x00\x00\x00"   // flag B offset 180
                    "\xC8\x00\x00\x00"   // flag B size 200
                    "\x7C\x01\x00\x00"   // pixel data offset 380
                    "\x2C\x01\x00\x00",  // pixel data size 300
                    32);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.size(), size_t{MAG_START_BYTES});
}

TEST(MagHeader, With256EntriesTheScreenModeIs0x80AndTheOffsetsGrowBy720)
{
    result_code result;
    const std::string bytes = header_bytes(640, 400, 256, 100, 200, 300, &result);
    EXPECT_EQ(result, RES_SUCCESS);
    // Here the palette takes 3 * 256 = 768 bytes instead of 48, so flag A starts at 32 + 768 =
    // 800; the sizes themselves stay as they were.
    const std::string expected =
        mag_identification() +
        std::string("\x00\x00\x00\x80"
                    "\x00\x00\x00\x00"
                    "\x7F\x02\x8F\x01"
                    "\x20\x03\x00\x00"   // 800
                    "\x84\x03\x00\x00"   // 900
                    "\xC8\x00\x00\x00"
                    "\x4C\x04\x00\x00"   // 1100
                    "\x2C\x01\x00\x00",
                    32);
    EXPECT_EQ(bytes, expected);
}

TEST(MagHeader, PlaceholderWithZeroSizesHasEqualOffsets)
{
    result_code result;
    EXPECT_EQ(header_bytes(16, 3, 16, 0, 0, 0, &result), mag_start(16, 3, 16, 0, 0, 0));
    EXPECT_EQ(result, RES_SUCCESS);
    const std::string placeholder = header_bytes(17, 1, 256, 0, 0, 0, &result);
    EXPECT_EQ(placeholder, mag_start(17, 1, 256, 0, 0, 0));
    // The header starts at byte 34, after the identification texts; its offset fields lie 12, 16
    // and 24 bytes into it, with the flag B size at 20 between them.
    EXPECT_EQ(field32(placeholder, 34 + 12), 800u);
    EXPECT_EQ(field32(placeholder, 34 + 16), 800u);
    EXPECT_EQ(field32(placeholder, 34 + 24), 800u);
}

TEST(MagHeader, SizesBelowOneWriteNothing)
{
    // Zero and negative values in either dimension, down to the lowest int16_t, each paired with a
    // valid other one so that a single bad dimension must be enough.
    const struct {
        int16_t width, height;
    } cases[] = {{0, 1}, {1, 0}, {-1, 5}, {5, -32768}};
    for (const auto &c : cases) {
        result_code result;
        EXPECT_EQ(header_bytes(c.width, c.height, 16, 0, 0, 0, &result), "");
        EXPECT_EQ(result, RES_DATA_SIZE_ERROR) << c.width << " x " << c.height;
    }
}

class MagHeaderFile : public ScratchDirTest {};

TEST_F(MagHeaderFile, AbsentOrFailedStreamGivesWriteErrorAndWritesNothing)
{
    SKIP_WITHOUT_POSIX("a C library that flags a read of a write-only stream");
    const uint8_t palette[768] = {};
    EXPECT_EQ(write_mag_header(nullptr, 1, 1, 16, 0, 0, 0), RES_WRITE_ERROR);
    EXPECT_EQ(write_mag_palette(nullptr, 16, palette), RES_WRITE_ERROR);
    // The stream is usable here, so the error can come only from the null palette.
    FILE *unused = std::fopen("no palette", "wb");
    EXPECT_EQ(write_mag_palette(unused, 16, nullptr), RES_WRITE_ERROR);
    std::fclose(unused);
    // Checked after the close, which flushes the buffer, so bytes still held there would show up
    // too.
    EXPECT_EQ(read_file("no palette"), "");

    // A write-only stream put into its error state by a read.
    FILE *stream = std::fopen("failed", "wb");
    ASSERT_NE(stream, nullptr);
    // The error indicator set by this read stays set until it is cleared, so both writers below
    // meet it on entry.
    EXPECT_EQ(std::fgetc(stream), EOF);
    ASSERT_TRUE(std::ferror(stream));
    EXPECT_EQ(write_mag_header(stream, 1, 1, 16, 0, 0, 0), RES_WRITE_ERROR);
    EXPECT_EQ(write_mag_palette(stream, 16, palette), RES_WRITE_ERROR);
    std::fclose(stream);
    EXPECT_EQ(read_file("failed"), "");
}

// An unbuffered stream on /dev/full fails at its first byte.
FILE *full_device()
{
    FILE *stream = std::fopen("/dev/full", "wb");
    // Must come before any other operation on the stream. With a buffer, the few header bytes
    // could be accepted and the failure surface only at the close, after the writer had returned.
    if (stream != nullptr)
        std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

TEST(MagHeader, WriteFailureIsReported)
{
    SKIP_WITHOUT_POSIX("/dev/full");
    FILE *stream = full_device();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(write_mag_header(stream, 640, 400, 16, 0, 0, 0), RES_WRITE_ERROR);
    std::fclose(stream);

    const uint8_t palette[768] = {};
    stream = full_device();
    EXPECT_EQ(write_mag_palette(stream, 16, palette), RES_WRITE_ERROR);
    std::fclose(stream);
}

TEST(MagPalette, EntriesAreStoredGreenRedBlue)
{
    uint8_t palette[768];
    // Neighbouring bytes differ by 7 modulo 256, so the three components of an entry are never
    // equal and any swap shows.
    for (int i = 0; i < 768; ++i)
        palette[i] = static_cast<uint8_t>(i * 7 + 1);
    palette[0] = 0x11;
    palette[1] = 0x22;
    palette[2] = 0x33;
    for (int16_t entries : {16, 256}) {
        FILE *stream = std::tmpfile();
        EXPECT_EQ(write_mag_palette(stream, entries, palette), RES_SUCCESS);
        const std::string bytes = all_of(stream);
        std::fclose(stream);
        // 48 or 768 bytes: the array holds 256 entries in both rounds, so this also shows that
        // only the requested ones are written.
        ASSERT_EQ(bytes.size(), size_t(3 * entries));
        EXPECT_EQ(bytes.substr(0, 3), "\x22\x11\x33");
        std::string expected;
        // Entry 1 is 22, 29, 36 in the array and must be stored as 29, 22, 36.
        for (int i = 0; i < entries; ++i) {
            expected.push_back(static_cast<char>(palette[3 * i + 1]));
            expected.push_back(static_cast<char>(palette[3 * i]));
            expected.push_back(static_cast<char>(palette[3 * i + 2]));
        }
        EXPECT_EQ(bytes, expected);
    }
}

TEST(MagHeader, LittleEndianNumbers)
{
    FILE *stream = std::tmpfile();
    write_le16(0x1234, stream);
    write_le16(0xFFFE, stream);
    write_le32(0x89ABCDEFu, stream);
    write_le32(1, stream);
    // 2 + 2 + 4 + 4 = 12 bytes, lowest byte first; the length is given because the number 1 ends
    // in three zero bytes.
    EXPECT_EQ(all_of(stream), std::string("\x34\x12\xFE\xFF\xEF\xCD\xAB\x89\x01\x00\x00\x00", 12));
    std::fclose(stream);
}

} // namespace
