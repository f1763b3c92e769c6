// SPDX-License-Identifier: MIT
// Tests of the raw image file header: write_be16, read_be16,
// write_raw_header, read_raw_header and the entry test peek_input.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "magimage_internal.h"
#include "test_support.h"
#include "writer_test_support.h"

namespace {

// The cases run the raw header functions on temporary streams and check the result codes, the
// bytes written and the state the stream is left in. The header they fix is four bytes, width
// before height, as signed 16-bit numbers that must be above zero. Writing cases fetch the
// stream's content with all_of, and reading cases start from the bytes given to stream_with.
// Streams are held by stream_ptr, so a failing ASSERT, which returns from the test at once, still
// closes them.
struct stream_closer {
    // unique_ptr runs its deleter only for a non-null pointer, so a failed tmpfile or fopen does
    // not lead to fclose on null.
    void operator()(FILE *stream) const { fclose(stream); }
};
typedef std::unique_ptr<FILE, stream_closer> stream_ptr;

TEST(RawImage, Be16WritesHighByteFirstAndReadsItBack)
{
    stream_ptr stream(tmpfile());
    ASSERT_TRUE(stream);
    // Two different bytes, 02 and 80, make a swapped order visible; a palindrome such as 0x0202
    // would not.
    write_be16(0x0280, stream.get());
    write_be16(0xFF01, stream.get());
    write_be16(0x0000, stream.get());
    // The length 6 is needed because the text holds zero bytes, at which a string built from the
    // pointer alone would end.
    EXPECT_EQ(all_of(stream.get()), std::string("\x02\x80\xFF\x01\x00\x00", 6));
    rewind(stream.get());
    EXPECT_EQ(read_be16(stream.get()), 0x0280);
    // The value comes back without its sign: as a signed 16-bit number it would compare as -255,
    // not 65281.
    EXPECT_EQ(read_be16(stream.get()), 0xFF01);
    EXPECT_EQ(read_be16(stream.get()), 0x0000);
    EXPECT_EQ(ferror(stream.get()), 0);
    // Reading exactly the six bytes present does not set the end indicator; only a read beyond
    // them does.
    EXPECT_EQ(feof(stream.get()), 0);
}

TEST(RawImage, Be16ReadPastTheEndSetsTheIndicator)
{
    stream_ptr stream(stream_with("\x12"));
    ASSERT_TRUE(stream);
    // The result is left unchecked, since with the low byte absent only the indicator tells a cut
    // number from a real one.
    read_be16(stream.get());
    EXPECT_NE(feof(stream.get()), 0);
}

struct header_write_case {
    int16_t width;
    int16_t height;
    result_code result;
    // The whole content expected after the call, empty for a refused size.
    std::string bytes;
};

TEST(RawImage, WriteRawHeaderCases)
{
    // 640 is 0x0280 and 400 is 0x0190, hence the bytes 02 80 01 90. 32767 is the largest int16_t,
    // and -32768 the smallest.
    const header_write_case cases[] = {
        {640, 400, RES_SUCCESS, std::string("\x02\x80\x01\x90", 4)},
        {1, 1, RES_SUCCESS, std::string("\x00\x01\x00\x01", 4)},
        {32767, 32767, RES_SUCCESS, std::string("\x7F\xFF\x7F\xFF", 4)},
        {0, 1, RES_DATA_SIZE_ERROR, ""},
        {1, 0, RES_DATA_SIZE_ERROR, ""},
        {1, -1, RES_DATA_SIZE_ERROR, ""},
        {-32768, 5, RES_DATA_SIZE_ERROR, ""},
    };
    for (const header_write_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        stream_ptr stream(tmpfile());
        ASSERT_TRUE(stream);
        EXPECT_EQ(write_raw_header(stream.get(), c.width, c.height), c.result);
        // For a refused size this shows that the check comes before the first byte, so no half
        // header is left behind.
        EXPECT_EQ(all_of(stream.get()), c.bytes);
    }
}

TEST(RawImage, WriteRawHeaderRefusesAnAbsentStream)
{
    EXPECT_EQ(write_raw_header(nullptr, 640, 400), RES_WRITE_ERROR);
    // The size is looked at first.
    EXPECT_EQ(write_raw_header(nullptr, 0, 400), RES_DATA_SIZE_ERROR);
}

TEST(RawImage, WriteRawHeaderRefusesAStreamInItsErrorState)
{
    // Writing to a stream open for reading only sets its error indicator.
    const std::string dir = make_scratch_dir("raw_image");
    const std::string path = dir + "/a.px";
    write_file(path, "x");
    stream_ptr stream(fopen(path.c_str(), "rb"));
    ASSERT_TRUE(stream);
    fputc('y', stream.get());
    ASSERT_NE(ferror(stream.get()), 0);
    EXPECT_EQ(write_raw_header(stream.get(), 640, 400), RES_WRITE_ERROR);
    // Closing flushes whatever was still buffered, so the comparison sees the file's final
    // content.
    stream.reset();
    EXPECT_EQ(read_file(path), "x");
    remove_tree(dir);
}

TEST(RawImage, WriteRawHeaderReportsAFailedWrite)
{
    SKIP_WITHOUT_POSIX("/dev/full");
    // Unbuffered, so the failure of the device shows at once.
    stream_ptr stream(fopen("/dev/full", "wb"));
    ASSERT_TRUE(stream);
    // setvbuf has to come before any other operation on the stream.
    setvbuf(stream.get(), nullptr, _IONBF, 0);
    EXPECT_EQ(write_raw_header(stream.get(), 640, 400), RES_WRITE_ERROR);
}

struct header_read_case {
    std::string bytes;
    result_code result;
    // Expected in the outputs after a failure too, not only after success.
    int16_t width;
    int16_t height;
};

TEST(RawImage, ReadRawHeaderCases)
{
    // Sizes are read as signed: 80 00 becomes -32768 and FF FF becomes -1, both refused. The fifth
    // byte AA of the second row lies behind the header and does not matter.
    const header_read_case cases[] = {
        {std::string("\x02\x80\x01\x90", 4), RES_SUCCESS, 640, 400},
        {std::string("\x00\x01\x00\x01\xAA", 5), RES_SUCCESS, 1, 1},
        {std::string("\x7F\xFF\x7F\xFF", 4), RES_SUCCESS, 32767, 32767},
        {"", RES_EMPTY_FILE, 0, 0},
        {std::string("\x02", 1), RES_READ_ERROR, 0, 0},
        // Cut short after the width: the width is kept, the height is 0.
        {std::string("\x02\x80", 2), RES_READ_ERROR, 640, 0},
        {std::string("\x02\x80\x01", 3), RES_READ_ERROR, 640, 0},
        // Refused sizes are still stored.
        {std::string("\x00\x00\x00\x05", 4), RES_DATA_SIZE_ERROR, 0, 5},
        {std::string("\x00\x05\x00\x00", 4), RES_DATA_SIZE_ERROR, 5, 0},
        {std::string("\x80\x00\x00\x01", 4), RES_DATA_SIZE_ERROR, -32768, 1},
        {std::string("\x00\x01\xFF\xFF", 4), RES_DATA_SIZE_ERROR, 1, -1},
    };
    for (const header_read_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "header of " << c.bytes.size() << " bytes, width "
                                        << c.width << ", height " << c.height);
        stream_ptr stream(stream_with(c.bytes));
        ASSERT_TRUE(stream);
        // No row expects 77, so an output the function fails to store is noticed.
        int16_t width = 77;
        int16_t height = 77;
        EXPECT_EQ(read_raw_header(stream.get(), &width, &height), c.result);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST(RawImage, ReadRawHeaderLeavesTheStreamAtThePixels)
{
    stream_ptr stream(stream_with(std::string("\x00\x02\x00\x01\x10\x20\x30", 7)));
    ASSERT_TRUE(stream);
    EXPECT_EQ(read_raw_header(stream.get(), nullptr, nullptr), RES_SUCCESS);
    // The header says 2 x 1 and ends at offset 4, so the next byte read is the first pixel, 0x10.
    EXPECT_EQ(ftell(stream.get()), 4);
    EXPECT_EQ(fgetc(stream.get()), 0x10);
}

TEST(RawImage, ReadRawHeaderSkipsAbsentPointers)
{
    stream_ptr stream(stream_with(std::string("\x00\x03\x00\x04", 4)));
    ASSERT_TRUE(stream);
    int16_t height = 0;
    EXPECT_EQ(read_raw_header(stream.get(), nullptr, &height), RES_SUCCESS);
    // The width is still read from the stream when it has nowhere to go; otherwise the height
    // would come out as 3.
    EXPECT_EQ(height, 4);
    rewind(stream.get());
    int16_t width = 0;
    EXPECT_EQ(read_raw_header(stream.get(), &width, nullptr), RES_SUCCESS);
    EXPECT_EQ(width, 3);
}

TEST(RawImage, ReadRawHeaderRefusesStreamsThatCannotBeRead)
{
    // Starting at 9 shows that the outputs are zeroed even when there is no stream to read.
    int16_t width = 9;
    int16_t height = 9;
    EXPECT_EQ(read_raw_header(nullptr, &width, &height), RES_READ_ERROR);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    // A stream already at its end.
    stream_ptr at_end(stream_with(std::string("\x00\x01\x00\x01", 4)));
    ASSERT_TRUE(at_end);
    // The loop must run into EOF: that sets the end indicator, which makes this a read error and
    // not RES_EMPTY_FILE.
    while (fgetc(at_end.get()) != EOF) {
    }
    EXPECT_EQ(read_raw_header(at_end.get(), &width, &height), RES_READ_ERROR);

    // A directory: the first read fails with an error, which is not an
    // empty file; once the error is set the stream is refused at entry.
    const std::string dir = make_scratch_dir("raw_image");
    stream_ptr directory(fopen(dir.c_str(), "rb"));
    // Whether fopen opens a directory depends on the platform; where it gives null there is
    // nothing to check.
    if (directory) {
        EXPECT_EQ(read_raw_header(directory.get(), &width, &height), RES_READ_ERROR);
        EXPECT_NE(ferror(directory.get()), 0);
        EXPECT_EQ(read_raw_header(directory.get(), &width, &height), RES_READ_ERROR);
    }
    directory.reset();
    remove_tree(dir);
}

TEST(RawImage, PeekInputConsumesNothing)
{
    stream_ptr stream(stream_with("AB"));
    ASSERT_TRUE(stream);
    EXPECT_EQ(peek_input(stream.get()), RES_SUCCESS);
    EXPECT_EQ(peek_input(stream.get()), RES_SUCCESS);
    EXPECT_EQ(fgetc(stream.get()), 'A');
    EXPECT_EQ(fgetc(stream.get()), 'B');
    // Reading 'B' reached the end without setting the indicator. This peek meets EOF and sets it,
    // which is why the same call then gives a different code.
    EXPECT_EQ(peek_input(stream.get()), RES_EMPTY_FILE);
    EXPECT_EQ(peek_input(stream.get()), RES_READ_ERROR);   // now at its end
}

}  // namespace
