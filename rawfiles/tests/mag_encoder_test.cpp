// SPDX-License-Identifier: MIT
// The MAG encoder at 16 and 256 colours: whole files of the worked
// examples, the trial order of the copy positions, the work files and the
// failures.
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"
#include "magimage_internal.h"
#include "picture_fixtures.h"
#include "writer_test_support.h"

namespace {

// The palette as stored in the file: `colours` entries green, red, blue,
// the rest of the `entries` 00 00 00.
std::string stored_palette(const std::vector<rgb> &colours, int entries)
{
    std::string bytes;
    for (const rgb &c : colours) {
        bytes.push_back(static_cast<char>(c.g));
        bytes.push_back(static_cast<char>(c.r));
        bytes.push_back(static_cast<char>(c.b));
    }
    bytes.resize(3 * entries, '\0');
    return bytes;
}

class Encoder : public ScratchDirTest {};

TEST_F(Encoder, OneColour16x3)
{
    const rgb colour = {0x10, 0x20, 0x30};
    const encoding e = encode_raw(make_raw(16, 3, [&](int, int) { return colour; }));
    ASSERT_EQ(e.result, RES_SUCCESS);
    const std::string expected = mag_start(16, 3, 16, 1, 3, 2) +
                                 stored_palette({colour}, 16) +
                                 "\xE0"           // flag A: bits 1 1 1 0 0 0
                                 "\x01\x11\x40"   // flag B
                                 + std::string("\x00\x00", 2);   // pixel data
    EXPECT_EQ(e.mag, expected);
    EXPECT_EQ(e.mag.size(), 120u);
    EXPECT_EQ(unit_flags(e.mag, 2, 3),
              (std::vector<std::vector<int>>{{0, 1, 1, 1}, {4, 1, 1, 1}, {4, 1, 1, 1}}));
    EXPECT_TRUE(entries().empty());   // the work files are gone
}

TEST_F(Encoder, SeventeenColours17x1)
{
    std::vector<rgb> colours;
    for (int i = 0; i < 17; ++i)
        colours.push_back({static_cast<uint8_t>(0xF0 - i), static_cast<uint8_t>(i * 9),
                           static_cast<uint8_t>(i * 3 + 1)});
    const encoding e =
        encode_raw(make_raw_indexed(17, 1, colours.data(), [](int x, int) { return x; }));
    ASSERT_EQ(e.result, RES_SUCCESS);
    std::string pixel_data;
    for (int i = 0; i < 17; ++i)
        pixel_data.push_back(static_cast<char>(i));
    pixel_data += std::string(3, '\0');   // three filler pixels
    const std::string expected = mag_start(17, 1, 256, 1, 0, 20) +
                                 stored_palette(colours, 256) + std::string(1, '\0') +
                                 pixel_data;
    EXPECT_EQ(e.mag, expected);
    EXPECT_EQ(e.mag.size(), 855u);
    EXPECT_EQ(e.colours, 17);
}

TEST_F(Encoder, WidthOffTheGridIsFilledWithIndex0)
{
    // 12 x 1: the first pixel colour A (index 0), the others B (index 1).
    const rgb a = {1, 2, 3}, b = {4, 5, 6};
    const encoding e = encode_raw(make_raw(12, 1, [&](int x, int) { return x == 0 ? a : b; }));
    ASSERT_EQ(e.result, RES_SUCCESS);
    // Units 0111 (flag 0), 1111 (flag 0), 1111 (flag 1), 0000 of filler
    // (flag 0); flag bytes 00 10.
    const std::string expected = mag_start(12, 1, 16, 1, 1, 6) + stored_palette({a, b}, 16) +
                                 "\x40"
                                 "\x10"
                                 "\x01\x11\x11\x11" +
                                 std::string("\x00\x00", 2);
    EXPECT_EQ(e.mag, expected);
}

TEST_F(Encoder, APixelTakesTheFirstEqualEntryAndAnAbsentColourIndex0)
{
    // Entries X A B A, the rest 00 00 00; pixels A B A Z Z B A A, Z in no
    // entry: indexes 1 2 1 0 0 2 1 1.
    uint8_t palette[768] = {};
    const rgb x = {7, 7, 7}, a = {1, 2, 3}, b = {4, 5, 6}, z = {9, 9, 9};
    const rgb entries[] = {x, a, b, a};
    for (int i = 0; i < 4; ++i) {
        palette[3 * i] = entries[i].r;
        palette[3 * i + 1] = entries[i].g;
        palette[3 * i + 2] = entries[i].b;
    }
    const rgb pixels[] = {a, b, a, z, z, b, a, a};
    const std::string raw = make_raw(8, 1, [&](int px, int) { return pixels[px]; });
    const struct {
        result_code (*entry)(FILE *, FILE *, int16_t *, int16_t *, const uint8_t *);
        std::string pixel_data;   // no unit is a copy
    } cases[] = {
        {raw_to_mag16, "\x12\x10\x02\x11"},
        {raw_to_mag256, std::string("\x01\x02\x01\x00\x00\x02\x01\x01", 8)},
    };
    for (const auto &c : cases) {
        FILE *in = stream_with(raw);
        FILE *mag = std::tmpfile();
        ASSERT_EQ(c.entry(in, mag, nullptr, nullptr, palette), RES_SUCCESS);
        const std::string bytes = all_of(mag);
        std::fclose(in);
        std::fclose(mag);
        EXPECT_EQ(bytes.substr(34 + field32(bytes, 34 + 24)), c.pixel_data);
    }
}

// A picture described by its units: 'U' is one unit repeated, '.' a unit
// found nowhere else.  At 256 colours lines of distinct colours are added
// below it (they change no flag above them) so that it has more than 16.
struct unit_grid {
    const char *name;
    std::vector<std::string> lines;
    std::vector<std::vector<int>> flags;   // expected flags of the grid's units
};

std::string grid_picture(const unit_grid &grid, int pixels_per_unit)
{
    const int units = static_cast<int>(grid.lines[0].size());
    const int width = units * pixels_per_unit;
    const int lines = static_cast<int>(grid.lines.size());
    const int extra = pixels_per_unit == 2 ? (17 + width - 1) / width : 0;
    // A unique unit n has its number's digits as colours: base 4 over 4
    // pixels at 16 colours, base 16 over 2 pixels at 256 colours.
    const int base = pixels_per_unit == 4 ? 4 : 16;
    return make_raw(width, lines + extra, [&](int x, int y) -> rgb {
        if (y >= lines) {
            const int n = (y - lines) * width + x;
            return {static_cast<uint8_t>(100 + n), 0, 0};
        }
        const int k = x / pixels_per_unit, i = x % pixels_per_unit;
        if (grid.lines[y][k] == 'U')
            return {250, 250, 250};
        int digit = y * units + k;
        for (int d = 0; d < i; ++d)
            digit /= base;
        return {static_cast<uint8_t>(digit % base), 0, 0};
    });
}

const unit_grid TRIAL_CASES[] = {
    {"LeftWinsOverAbove", {"UU", "UU"}, {{0, 1}, {4, 1}}},
    {"TwoUpWinsOverTwoLeft",
     {"..U.", "....", "U.U."},
     {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 6, 0}}},
    {"EightUpWinsOverFourLeft",
     {"....U.", "......", "......", "......", "......", "......", "......", "......",
      "U...U."},
     {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 12, 0}}},
    {"SixteenUpFirstOnLine16",
     {"U.", "..", "..", "..", "..", "..", "..", "..", "..", "..", "..", "..", "..", "..",
      "..", "..", "U."},
     {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
      {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {15, 0}}},
    {"FourLeftOnLine0", {"U...U."}, {{0, 0, 0, 0, 3, 0}}},
    {"Mixed",
     {"UU.U.", ".....", "UU.UU"},
     {{0, 1, 0, 2, 0}, {0, 0, 0, 0, 0}, {6, 1, 0, 6, 1}}},
};

TEST_F(Encoder, TrialOrderOfTheCopyPositions)
{
    for (const int pixels_per_unit : {4, 2}) {
        for (const unit_grid &grid : TRIAL_CASES) {
            SCOPED_TRACE(std::string(grid.name) + (pixels_per_unit == 4 ? " at 16" : " at 256"));
            const encoding e = encode_raw(grid_picture(grid, pixels_per_unit));
            ASSERT_EQ(e.result, RES_SUCCESS);
            ASSERT_EQ(static_cast<uint8_t>(e.mag[34 + 3]), pixels_per_unit == 4 ? 0x00 : 0x80);
            const int units = static_cast<int>(grid.lines[0].size());
            std::vector<std::vector<int>> flags =
                unit_flags(e.mag, (units + 1) / 2, static_cast<int>(grid.lines.size()));
            for (auto &line : flags)
                line.resize(units);   // an odd unit count leaves a unit of filler
            EXPECT_EQ(flags, grid.flags);
        }
    }
}

// Flags that only copy from inside the picture: line 0 has flags 0 to 3,
// unit 0 of a line 0, 4, 6, 9, 12 or 15.
TEST_F(Encoder, CopiesStayInsideThePicture)
{
    std::mt19937 random(7);
    for (const int colours : {3, 40}) {
        const int width = 32, height = 40;
        const std::string raw = make_raw(width, height, [&](int, int) -> rgb {
            return {static_cast<uint8_t>(random() % colours), 0, 0};
        });
        const encoding e = encode_raw(raw);
        ASSERT_EQ(e.result, RES_SUCCESS);
        const int f = colours <= 16 ? width / 8 : width / 4;
        const auto flags = unit_flags(e.mag, f, height);
        for (int y = 0; y < height; ++y)
            for (int k = 0; k < 2 * f; ++k) {
                const int flag = flags[y][k];
                if (y == 0) {
                    EXPECT_LE(flag, 3) << k;
                }
                if (k == 0) {
                    EXPECT_TRUE(flag == 0 || flag == 4 || flag == 6 || flag == 9 ||
                                flag == 12 || flag == 15)
                        << y << ": " << flag;
                }
                if (y < 16) {
                    EXPECT_NE(flag, 15);
                }
            }
    }
}

TEST_F(Encoder, FlagAOfAWholePicture)
{
    // 640 x 400: 32,000 flag bytes at 16 colours, 64,000 at 256; flag A has
    // a bit for each and no partly filled byte.
    for (const int colours : {2, 200}) {
        const encoding e = encode_raw(make_raw(640, 400, [&](int x, int y) -> rgb {
            return {static_cast<uint8_t>((x / 16 + y) % colours), 0, 0};
        }));
        ASSERT_EQ(e.result, RES_SUCCESS);
        const uint32_t flag_a_size = field32(e.mag, 34 + 16) - field32(e.mag, 34 + 12);
        EXPECT_EQ(flag_a_size, colours <= 16 ? 4000u : 8000u);
        EXPECT_EQ(e.mag.size(), 66 + (colours <= 16 ? 48u : 768u) + flag_a_size +
                                    field32(e.mag, 34 + 20) + field32(e.mag, 34 + 28));
    }
}

TEST_F(Encoder, PicturesOneAfterAnotherComeOutAsEachAlone)
{
    const std::string first = make_raw(24, 5, [](int x, int y) -> rgb {
        return {static_cast<uint8_t>(x * y % 5), 1, 2};
    });
    const std::string second = make_raw(40, 7, [](int x, int y) -> rgb {
        return {static_cast<uint8_t>((x + y) % 30), 1, 2};
    });
    const std::string second_alone = encode_raw(second).mag;
    encode_raw(first);
    EXPECT_EQ(encode_raw(second).mag, second_alone);
}

TEST(FlagBitWriter, FillsFromBit7AndFlushesAPartlyFilledByte)
{
    FILE *stream = std::tmpfile();
    put_flag_bit(nullptr, FLAG_BIT_0);
    const int bits[] = {1, 0, 1, 1, 0, 0, 0, 1, 1, 1};
    for (int bit : bits)
        put_flag_bit(stream, bit);
    put_flag_bit(stream, FLAG_BIT_FLUSH);
    EXPECT_EQ(all_of(stream), "\xB1\xC0");
    std::fclose(stream);
    put_flag_bit(nullptr, FLAG_BIT_0);
}

TEST(SetFlagNibble, EvenUnitSetsTheHighNibbleOddOnesAreOred)
{
    uint8_t table[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};   // 2 columns x 3 lines
    set_flag_nibble(table, 3, 0, 1, 0x4);
    EXPECT_EQ(table[1], 0x40);
    set_flag_nibble(table, 3, 1, 1, 0x7);
    EXPECT_EQ(table[1], 0x47);
    set_flag_nibble(table, 3, 2, 2, 0xF);   // column 1, line 2: position 5
    set_flag_nibble(table, 3, 3, 2, 0x1);
    EXPECT_EQ(table[5], 0xF1);
    EXPECT_EQ(table[0], 0xFF);
    EXPECT_EQ(table[3], 0xFF);
}

// ---------------------------------------------------------------------------
// Work files

std::string small_picture()
{
    return make_raw(64, 9, [](int x, int y) -> rgb {
        return {static_cast<uint8_t>((x / 3 + y) % 7), 9, 9};
    });
}

TEST_F(Encoder, AnExistingWorkFileNameIsPassedOver)
{
    const std::string expected = encode_raw(small_picture()).mag;
    write_file("mag0.$$$", "someone else's");
    EXPECT_EQ(encode_raw(small_picture()).mag, expected);
    EXPECT_EQ(entries(), std::vector<std::string>{"mag0.$$$"});
    EXPECT_EQ(read_file("mag0.$$$"), "someone else's");
}

TEST_F(Encoder, ANameTakenAfterItsTestIsNotWrittenThrough)
{
    // A link to nowhere passes the existence test (it cannot be opened for
    // reading) but the exclusive creation finds the name taken: the next
    // name is drawn, and the link's target is never created.
    const std::string expected = encode_raw(small_picture()).mag;
    // A directory, which counts as no file, is passed over the same way.
    ASSERT_EQ(symlink("target", "mag0.$$$"), 0);
    ASSERT_EQ(symlink("target2", "mag1.$$$"), 0);
    ASSERT_EQ(mkdir("mag2.$$$", 0755), 0);
    const encoding e = encode_raw(small_picture());
    EXPECT_EQ(e.result, RES_SUCCESS);
    EXPECT_EQ(e.mag, expected);
    EXPECT_EQ(entries(), (std::vector<std::string>{"mag0.$$$", "mag1.$$$", "mag2.$$$"}));
}

// In a run's private work directory the names are not tested before the
// exclusive creation: names taken there (a file, a link to nowhere, a
// directory) are passed over by the creation alone and left as they are.
TEST_F(Encoder, NamesTakenInTheWorkDirectoryArePassedOverByTheCreation)
{
    const std::string expected = encode_raw(small_picture()).mag;
    work_directory work;
    ASSERT_EQ(host_make_work_directory("", "run", &work), 0);
    const std::string made = work.name;
    write_file(host_path(work_file_path(work, "mag0.$$$").c_str()), "someone else's");
    ASSERT_EQ(symlink("target", host_path(work_file_path(work, "mag1.$$$").c_str()).c_str()), 0);
    ASSERT_EQ(mkdir(host_path(work_file_path(work, "mag2.$$$").c_str()).c_str(), 0755), 0);
    const encoding e = encode_raw(small_picture());
    EXPECT_EQ(e.result, RES_SUCCESS);
    EXPECT_EQ(e.mag, expected);
    EXPECT_EQ(list_dir(host_path(made.c_str())),
              (std::vector<std::string>{"mag0.$$$", "mag1.$$$", "mag2.$$$"}));
    EXPECT_EQ(read_file(host_path(work_file_path(work, "mag0.$$$").c_str())), "someone else's");
    ASSERT_EQ(rmdir(host_path(work_file_path(work, "mag2.$$$").c_str()).c_str()), 0);
    EXPECT_EQ(host_remove_work_directory(&work), 0);
}

TEST_F(Encoder, WorkFilesThatCannotBeCreatedGiveWriteError)
{
    ASSERT_EQ(mkdir("gone", 0755), 0);
    ASSERT_EQ(chdir("gone"), 0);
    ASSERT_EQ(rmdir("../gone"), 0);
    const encoding e = encode_raw(small_picture());
    EXPECT_EQ(e.result, RES_WRITE_ERROR);
    EXPECT_EQ(e.mag, "");
    EXPECT_EQ(e.colours, 7);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    EXPECT_TRUE(entries().empty());
}

TEST_F(Encoder, ARawFileOnePixelShortGivesReadError)
{
    std::string raw = small_picture();
    raw.resize(raw.size() - 3);
    const encoding e = encode_raw(raw);
    EXPECT_EQ(e.result, RES_READ_ERROR);
    EXPECT_EQ(e.mag, "");
    EXPECT_EQ(e.width, 64);
    EXPECT_EQ(e.height, 9);
    EXPECT_TRUE(entries().empty());
}

// A stream on /dev/full fails its writes when its buffer is flushed: for a
// small picture only when the final header is written out.
TEST_F(Encoder, AnOutputStreamThatCannotBeWrittenGivesWriteError)
{
    const std::string pictures[] = {
        small_picture(),
        make_raw(640, 400, [](int x, int y) -> rgb {
            return {static_cast<uint8_t>((x * 7 + y * 3) % 200), 0, 0};
        }),
    };
    for (const std::string &raw : pictures) {
        FILE *full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(encode_raw(raw, full).result, RES_WRITE_ERROR);
        EXPECT_TRUE(entries().empty());
    }
}

// A stream in memory whose writes fail once it has been repositioned to its
// start (the final header then fails alone), or that cannot be repositioned.
struct memory_stream {
    std::string bytes;
    size_t position = 0;
    bool seekable = true;
    bool rewound = false;
};

FILE *open_memory_stream(memory_stream *m)
{
    cookie_io_functions_t io = {};
    io.write = [](void *cookie, const char *data, size_t size) -> ssize_t {
        auto *m = static_cast<memory_stream *>(cookie);
        if (m->rewound)
            return 0;   // a failed write
        if (m->bytes.size() < m->position + size)
            m->bytes.resize(m->position + size);
        m->bytes.replace(m->position, size, data, size);
        m->position += size;
        return static_cast<ssize_t>(size);
    };
    io.seek = [](void *cookie, off64_t *offset, int whence) -> int {
        auto *m = static_cast<memory_stream *>(cookie);
        if (!m->seekable)
            return -1;
        const off64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(m->position)
                                                  : static_cast<off64_t>(m->bytes.size());
        m->position = static_cast<size_t>(base + *offset);
        m->rewound = m->position == 0;
        *offset = static_cast<off64_t>(m->position);
        return 0;
    };
    return fopencookie(m, "wb", io);
}

TEST_F(Encoder, AFailureWhileTheFinalHeaderIsWrittenIsReported)
{
    const std::string raw = small_picture();
    const std::string expected = encode_raw(raw).mag;
    for (const bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "writes fail after the seek" : "no seek");
        memory_stream m;
        m.seekable = seekable;
        FILE *mag = open_memory_stream(&m);
        FILE *in = stream_with(raw);
        EXPECT_EQ(raw_to_mag(in, mag, nullptr, nullptr, nullptr), RES_WRITE_ERROR);
        std::fclose(in);
        std::fclose(mag);
        // Everything up to the final header reached the stream.
        EXPECT_EQ(m.bytes.substr(MAG_START_BYTES), expected.substr(MAG_START_BYTES));
        EXPECT_TRUE(entries().empty());
    }
}

// Files may grow to `limit` bytes only; a write past it fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved_;
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_;
    void (*previous_)(int);
};

TEST_F(Encoder, WriteFailuresOnWorkFilesOrWhileAppendingGiveWriteError)
{
    // Noise of 16 colours: about 128,000 bytes of pixel data, a MAG file of
    // about 132,000 bytes.
    std::mt19937 random(3);
    const std::string raw = make_raw(640, 400, [&](int, int) -> rgb {
        return {static_cast<uint8_t>(random() % 16), 0, 0};
    });
    const encoding unlimited = encode_raw(raw);
    ASSERT_EQ(unlimited.result, RES_SUCCESS);
    const uint32_t pixel_data = field32(unlimited.mag, 34 + 28);
    ASSERT_GT(unlimited.mag.size(), pixel_data + 1000);

    const struct {
        const char *what;
        rlim_t limit;
    } cases[] = {
        {"the pixel work file", 65536},
        {"the MAG file, while the pixel work file is appended", pixel_data + 500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FILE *in = stream_with(raw);
        FILE *mag = std::fopen("out.mag", "wb+");
        result_code result;
        {
            FileSizeLimit limit(c.limit);
            result = raw_to_mag(in, mag, nullptr, nullptr, nullptr);
        }
        std::fclose(in);
        std::fclose(mag);
        EXPECT_EQ(result, RES_WRITE_ERROR);
        EXPECT_EQ(entries(), std::vector<std::string>{"out.mag"});
        std::remove("out.mag");
    }
}

// ---------------------------------------------------------------------------
// Limits of the flag table and the unit ring

TEST_F(Encoder, FlagTableAndUnitRingLimits)
{
    const struct {
        int width, height, colours;
        result_code result;
    } cases[] = {
        {640, 409, 256, RES_SUCCESS},     // 65,440 bytes of flag table
        {640, 410, 256, RES_NO_MEMORY},   // 65,600
        {7704, 1, 2, RES_SUCCESS},        // 963 flag bytes: 65,484 bytes of ring
        {7705, 1, 2, RES_NO_MEMORY},      // 964: 65,552
        {3852, 1, 17, RES_SUCCESS},
        {3853, 1, 17, RES_NO_MEMORY},
        {16, 32767, 1, RES_SUCCESS},      // 2 x 32,767 = 65,534
        {24, 21846, 1, RES_NO_MEMORY},    // 3 x 21,846 = 65,538
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const encoding e = encode_raw(make_raw(c.width, c.height, [&](int x, int y) -> rgb {
            return {static_cast<uint8_t>((x + y) % c.colours), 0, 0};
        }));
        EXPECT_EQ(e.result, c.result);
        EXPECT_EQ(e.width, c.width);
        EXPECT_EQ(e.height, c.height);
        if (c.result != RES_SUCCESS) {
            EXPECT_EQ(e.mag, "");
        }
        EXPECT_TRUE(entries().empty());
    }
}

TEST_F(Encoder, EntryPointsSetTheSizeEvenWhenTheHeaderFails)
{
    const uint8_t palette[768] = {};
    const struct {
        std::string raw;
        result_code result;
        int16_t width, height;
    } cases[] = {
        {"", RES_EMPTY_FILE, 0, 0},
        {std::string("\x00\x10\x00", 3), RES_READ_ERROR, 16, 0},
        {std::string("\x00\x10\x80\x00", 4), RES_DATA_SIZE_ERROR, 16, -32768},
    };
    for (auto entry : {raw_to_mag16, raw_to_mag256})
        for (const auto &c : cases) {
            FILE *in = stream_with(c.raw);
            FILE *mag = std::tmpfile();
            int16_t width = 99, height = 99;
            EXPECT_EQ(entry(in, mag, &width, &height, palette), c.result);
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
            EXPECT_EQ(all_of(mag), "");
            std::fclose(in);
            std::fclose(mag);
        }
}

} // namespace
