// SPDX-License-Identifier: MIT
// animated_gif.h's codec, whichever the build has (giflib on POSIX, the
// Windows Imaging Component on Windows): the GIF it writes taken apart block
// by block here and its pixel data decompressed here, so that both builds
// are held to the same blocks: the screen without a global colour table,
// the loop extension, and every frame's graphic control (its delay, no
// transparency), its own colour table of its entries, and its pixels.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animated_gif.h"
#include "picture_codecs.h"
#include "test_support.h"

namespace {

// Writes small GIFs through animated_gif.h and reads them back with a parser independent of both
// codecs. GifCodec::write makes the writer's calls in their required order on a scratch file and
// returns the file's bytes. take_apart walks those bytes block by block into a gif_blocks, handing
// each frame's joined pixel data to decompress, and the tests compare the parts with what they
// asked for. They assert the trailer first, since the walk sets it only when it met no problem on
// the way.
struct gif_frame {
    std::string control;     // the graphic control extension, whole
    std::string descriptor;  // the image descriptor, whole
    std::string colours;     // the local colour table
    std::string indexes;     // the pixels, decompressed
};

struct gif_blocks {
    std::string start;                    // header and screen descriptor
    std::vector<std::string> extensions;  // application extensions, whole
    std::vector<gif_frame> frames;
    // True only when the trailer is the very last byte. With bytes after it this stays false and
    // `problem` stays empty.
    bool trailer = false;
    std::string problem;
};

// The pixel data's LZW codes at `data` (the sub-blocks joined).
std::string decompress(int minimum, const std::string &data)
{
    // With a minimum of 2, codes 0 to 3 are pixels, 4 clears the table, 5 ends the data, and the
    // first new entry is 6.
    const int clear = 1 << minimum, end = clear + 1;
    std::vector<std::string> table;
    // The two entries past the pixel values only hold the places of the clear and end codes, so
    // that the next push_back lands on number clear + 2.
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < clear + 2; ++i)
            table.push_back(std::string(1, static_cast<char>(i)));
    };
    reset();
    int size = minimum + 1;
    std::string out, previous;
    size_t bit = 0;
    // Stops when fewer bits than a whole code are left, so data without an end code also comes to
    // an end.
    while (bit + size_t(size) <= 8 * data.size()) {
        int code = 0;
        // Codes are packed from the lowest bit up and may cross byte borders, hence bit by bit.
        for (int k = 0; k < size; ++k, ++bit)
            code |= ((static_cast<unsigned char>(data[bit / 8]) >> (bit % 8)) & 1) << k;
        if (code == clear) {
            reset();
            size = minimum + 1;
            // The first code after a clear has no predecessor and must not add an entry.
            previous.clear();
            continue;
        }
        if (code == end)
            break;
        std::string entry;
        // A code equal to the table's size names the entry that is only now being made: the
        // previous text plus its own first character, so after "ab" it means "aba". Any higher
        // code is an error.
        if (code < int(table.size()))
            entry = table[size_t(code)];
        else if (code == int(table.size()) && !previous.empty())
            entry = previous + previous[0];
        else
            return out + "<bad code>";
        out += entry;
        // A full table of 4096 entries takes no more, but decoding goes on with it until a clear.
        if (!previous.empty() && table.size() < 4096)
            table.push_back(previous + entry[0]);
        // The code grows as soon as the table fills its range: when 8 entries are there, 3-bit
        // codes give way to 4-bit ones, up to 12 bits.
        if (int(table.size()) == (1 << size) && size < 12)
            ++size;
        previous = entry;
    }
    return out;
}

gif_blocks take_apart(const std::string &gif)
{
    gif_blocks b;
    if (gif.size() < 13) {
        b.problem = "shorter than a screen descriptor";
        return b;
    }
    b.start = gif.substr(0, 13);
    // The blocks are expected right after the 6-byte header and the 7-byte screen descriptor; a
    // global colour table would be read as blocks.
    size_t at = 13;
    // Moves `at` past the terminator. When the bytes end first it returns false, and `at` may then
    // lie beyond the end.
    auto sub_blocks = [&](std::string *joined) {
        while (at < gif.size()) {
            const size_t length = static_cast<unsigned char>(gif[at]);
            if (joined != nullptr)
                *joined += gif.substr(at + 1, length);
            at += 1 + length;
            if (length == 0)
                return true;
        }
        return false;
    };
    std::string control;
    while (at < gif.size() && b.problem.empty()) {
        const unsigned char introducer = static_cast<unsigned char>(gif[at]);
        if (introducer == 0x3B) {
            b.trailer = at + 1 == gif.size();
            return b;
        }
        if (introducer == 0x21) {
            // Kept from the introducer to the terminator. A graphic control waits in `control` for
            // the next image; any other extension joins the list.
            const size_t from = at;
            const unsigned char label = static_cast<unsigned char>(gif[at + 1]);
            at += 2;
            if (!sub_blocks(nullptr))
                b.problem = "cut extension";
            (label == 0xF9 ? control : b.extensions.emplace_back()) = gif.substr(from, at - from);
            continue;
        }
        if (introducer != 0x2C) {
            b.problem = "unknown block";
            break;
        }
        gif_frame frame;
        frame.control = control;
        // Emptied so that a frame without a control of its own shows an empty one and not its
        // predecessor's.
        control.clear();
        frame.descriptor = gif.substr(at, 10);
        at += 10;
        const unsigned char flags = static_cast<unsigned char>(frame.descriptor[9]);
        if ((flags & 0x80) != 0) {
            // The low three bits hold the table's size: flags 0x83 give 3 << 4 = 48 bytes, or 16
            // colours.
            const size_t bytes = 3u << ((flags & 7) + 1);
            frame.colours = gif.substr(at, bytes);
            at += bytes;
        }
        const int minimum = static_cast<unsigned char>(gif[at++]);
        std::string data;
        if (!sub_blocks(&data))
            b.problem = "cut pixel data";
        frame.indexes = decompress(minimum, data);
        b.frames.push_back(frame);
    }
    // Reached when the bytes ran out before a trailer.
    if (b.problem.empty())
        b.problem = "no trailer";
    return b;
}

// Builds text from numbers, so zero bytes can stand in the middle, where a plain literal would
// end.
std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int value : values)
        text += static_cast<char>(value);
    return text;
}

struct frame_case {
    std::vector<uint8_t> palette;
    int entries;
    int delay;
    std::vector<uint8_t> indexes;
};

class GifCodec : public ::testing::Test {
protected:
    // As a member it exists from before SetUp until after TearDown, around every writer a test
    // makes.
    picture_codecs codecs{"gif_codec_test"};
    std::string dir, path;

    void SetUp() override
    {
        dir = make_scratch_dir("gif-codec");
        path = dir + "/frames.gif";
    }
    void TearDown() override { remove_tree(dir); }

    // The GIF of `frames` (width x height each), written through
    // animated_gif.h.
    std::string write(int width, int height, bool loop, const std::vector<frame_case> &frames)
    {
        FILE *stream = std::fopen(path.c_str(), "wb");
        EXPECT_NE(stream, nullptr);
        animated_gif gif;
        std::string error;
        bool ok = gif_begin(&gif, stream, width, height, loop, &error);
        for (const frame_case &f : frames) {
            // After the first failure no further call is made, so `error` keeps the message of the
            // call that failed.
            ok = ok && gif_begin_frame(&gif, f.palette.data(), f.entries, f.delay, &error);
            std::vector<uint8_t> line(static_cast<size_t>(width));
            for (int y = 0; ok && y < height; ++y) {
                // Copied because gif_put_line takes a line it may change, while the case's indexes
                // are still needed for comparison.
                std::memcpy(line.data(), f.indexes.data() + size_t(y) * width, line.size());
                ok = gif_put_line(&gif, line.data(), &error);
            }
        }
        ok = ok && gif_finish(&gif, &error);
        EXPECT_TRUE(ok) << error;
        // gif_finish leaves the stream open; the file is read only after fclose has flushed it.
        std::fclose(stream);
        return read_file(path);
    }
};

std::vector<uint8_t> palette_of(int entries)
{
    std::vector<uint8_t> palette;
    // Green alone makes all of up to 256 entries distinct, and the three channels run differently,
    // so swapped channels or shifted entries show.
    for (int i = 0; i < entries; ++i)
        palette.insert(palette.end(), {uint8_t(i * 9 + 1), uint8_t(255 - i), uint8_t(i * 3)});
    return palette;
}

TEST_F(GifCodec, EveryFrameHasItsDelayColourTableAndPixels)
{
    const int width = 7, height = 3;
    std::vector<frame_case> frames;
    // The small table after the 256-entry one would reveal a size carried over between frames. The
    // delay of 256 entries is 769, or 0x0301, so both of its bytes count.
    for (int entries : {2, 16, 256, 8}) {
        frame_case f{palette_of(entries), entries, entries * 3 + 1, {}};
        for (int i = 0; i < width * height; ++i)
            f.indexes.push_back(static_cast<uint8_t>((i * 5 + entries) % entries));
        frames.push_back(f);
    }
    const gif_blocks b = take_apart(write(width, height, true, frames));
    ASSERT_TRUE(b.trailer) << b.problem;
    // GIF89a, 7 x 3, no global colour table, background 0, no aspect.
    EXPECT_EQ(b.start.substr(0, 10), std::string("GIF89a\x07\x00\x03\x00", 10));
    // Only the flag for a global table is compared; the other bits of this byte are left open.
    EXPECT_EQ(static_cast<unsigned char>(b.start[10]) & 0x80, 0);
    ASSERT_EQ(b.extensions.size(), 1u);
    EXPECT_EQ(b.extensions[0], std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
    ASSERT_EQ(b.frames.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const frame_case &f = frames[k];
        const gif_frame &got = b.frames[k];
        // 0x04 is disposal method 1 with the transparency flag clear. The delay goes low byte
        // first, so 769 is 0x01, 0x03.
        EXPECT_EQ(got.control, bytes({0x21, 0xF9, 4, 0x04, f.delay & 0xFF, f.delay >> 8, 0xFF, 0}));
        int bits = 1;
        while ((1 << bits) < f.entries)
            ++bits;
        // For 16 entries `bits` is 4 and the flags are 0x83; for 2 entries they are 0x80.
        EXPECT_EQ(got.descriptor, bytes({0x2C, 0, 0, 0, 0, width, 0, height, 0, 0x80 | (bits - 1)}));
        EXPECT_EQ(got.colours, std::string(f.palette.begin(), f.palette.end()));
        EXPECT_EQ(got.indexes, std::string(f.indexes.begin(), f.indexes.end()));
    }
}

TEST_F(GifCodec, PlayedOnceHasNoLoopExtension)
{
    // The longest delay fills both bytes with 0xFF, and the 12 indexes are the 4 x 3 pixels.
    // Giving the frame twice shows that the second gets its own control too.
    frame_case f{palette_of(2), 2, 65535, std::vector<uint8_t>(12, 1)};
    const gif_blocks b = take_apart(write(4, 3, false, {f, f}));
    ASSERT_TRUE(b.trailer) << b.problem;
    EXPECT_TRUE(b.extensions.empty());
    ASSERT_EQ(b.frames.size(), 2u);
    EXPECT_EQ(b.frames[1].control, bytes({0x21, 0xF9, 4, 0x04, 0xFF, 0xFF, 0xFF, 0}));
    EXPECT_EQ(b.frames[1].indexes, std::string(12, '\1'));
}

} // namespace
