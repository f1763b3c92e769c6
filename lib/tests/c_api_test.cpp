// SPDX-License-Identifier: MIT
// The C interface call by call: the statuses and their texts, the decoder
// from each input with any stride and any rows a call, its states, its
// refusals (before any allocation beyond the limits) and the damage of cut
// files, and the encoder, whose files are the original writer's bytes
// wherever that writer takes the picture.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <magimage/magimage.h>

#include "picture_fixtures.h"

// Every allocation through operator new, counted (the library's buffers
// and contexts come from it).  GCC takes the free of a block that operator
// new took from malloc for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// The counter covers the whole test program, test framework and standard containers included, so
// its value alone says nothing. The limits test reads it directly before and after one
// mag_decoder_info call and compares the two.
std::atomic<long> allocations{0};
}

// Replaces the global operator new for the whole program. The forms below either forward here or
// count for themselves, so one request adds one to the counter whichever form it came through.
void *operator new(size_t size)
{
    // Counted before malloc is tried, so a request that fails counts as well.
    ++allocations;
    // A size of 0 asks for one byte: malloc(0) may return null, which would be taken here for
    // exhausted memory and thrown as bad_alloc.
    if (void *p = std::malloc(size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Forwards without counting, because the single-object form already adds the one; a second
// increment here would count arrays twice.
void *operator new[](size_t size)
{
    return operator new(size);
}
// The nothrow form reports failure by returning null, so malloc's result goes back unchanged. It
// does its own counting because it does not pass through the throwing form.
void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    ++allocations;
    return std::malloc(size > 0 ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    return operator new(size, std::nothrow);
}
// The blocks come from malloc, so each replaced delete has to end in free. The default delete need
// not match the replaced new.
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
// The sized forms are replaced along with the others; free needs no size, so the argument is
// dropped.
void operator delete(void *p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, size_t) noexcept
{
    std::free(p);
}

namespace {

// Gives a different colour for each i from 0 to 255, because green is 255 - i. Red and blue merely
// vary: colour(1) is 7, 254, 91, and for i = 40 red is 280, cut to 24.
rgb colour(int i)
{
    return {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i ^ 0x5A)};
}

// A picture of `colours` colours with repeats and noise: copies of every
// kind and new units.
std::string picture_raw(int width, int height, int colours)
{
    // The first `colours` pixels in reading order are colours 0, 1, 2 and so on, so each one
    // occurs and the writer, which numbers colours by first appearance, gives colour i the index
    // i. This needs width * height >= colours.
    return make_raw(width, height, [=](int x, int y) {
        const int n = y * width + x;
        if (n < colours)
            return colour(n);
        // Blocks 5 pixels wide and 3 lines high give the repeats, and pixels whose x * y is a
        // multiple of 11 break them up. With 13 x 7 pixels and 16 colours, (12, 4) is 2 + 1 =
        // colour 3, while (11, 4), where x * y is 44, is (143 + 28) % 16 = colour 11.
        const int block = (x / 5 + y / 3) % colours;
        return colour((x * y) % 11 == 0 ? (x * 13 + y * 7) % colours : block);
    });
}

// A MAG file of the original writer (raw_to_mag) over the picture.
std::string writer_file(int width, int height, int colours)
{
    // Starts at -1, which is no result code, so a result that was never set fails the check below.
    // The check is an EXPECT because the ASSERT forms return without a value and do not compile in
    // a function that returns one.
    int16_t result = -1;
    std::string mag = encode_mag(picture_raw(width, height, colours), &result);
    EXPECT_EQ(result, 0);
    return mag;
}

// The kinds appear in the failure traces as their numbers, 0 to 2 in this order.
enum input_kind { FROM_MEMORY, FROM_FILE, FROM_READER };

// The state behind read_piece, which gets its address as the user pointer. A test may change
// `fail_at` after the decoder was given the reader; the next read sees it.
struct reader_input {
    const std::string *bytes;
    size_t at = 0;
    size_t piece = 1;          // the most bytes a call gives
    size_t asked_up_to = 0;    // the furthest byte given
    size_t fail_at = SIZE_MAX; // a read from here on fails
};

// Gives at most `piece` bytes a call, however many are asked for, so the decoder has to cope with
// short reads. At the end of the bytes it returns 0. The failure mark is compared with the
// position where a call starts, so a piece that starts before the mark may run past it.
size_t read_piece(void *user, void *buffer, size_t size)
{
    reader_input *in = static_cast<reader_input *>(user);
    if (in->at >= in->fail_at)
        return MAG_READ_FAILED;
    // Cannot wrap below zero: `at` grows by n alone, and n is capped by what is left.
    size_t n = in->bytes->size() - in->at;
    n = n < size ? n : size;
    n = n < in->piece ? n : in->piece;
    std::memcpy(buffer, in->bytes->data() + in->at, n);
    in->at += n;
    // Kept for the limits test, which checks how far into the input the decoder read before it
    // refused a picture.
    in->asked_up_to = in->at;
    return n;
}

// A decoder over `bytes` from one kind of input, owning what it reads from.
struct decoding {
    // Made before the constructor body runs, so that the body can attach an input to it.
    mag_decoder *decoder = mag_decoder_new();
    FILE *file = nullptr;
    reader_input reader;
    // A copy of the caller's bytes, which the memory input and the reader point into. Callers pass
    // temporaries such as whole.substr(...), which are gone once the constructor returns.
    std::string bytes;

    // Attaches the input and nothing more. Even empty or foreign bytes are expected to be accepted
    // here; what is wrong with them comes out of mag_decoder_info.
    decoding(const std::string &mag, input_kind kind, size_t piece = 3) : bytes(mag)
    {
        // Points at the member, not at the argument `mag`, which may not outlive this constructor.
        reader.bytes = &bytes;
        reader.piece = piece;
        if (kind == FROM_MEMORY) {
            EXPECT_EQ(mag_decoder_from_memory(decoder, bytes.data(), bytes.size()), MAG_OK);
        } else if (kind == FROM_FILE) {
            file = stream_with(bytes);
            EXPECT_EQ(mag_decoder_from_file(decoder, file), MAG_OK);
        } else {
            EXPECT_EQ(mag_decoder_from_reader(decoder, read_piece, &reader), MAG_OK);
        }
    }
    // The decoder goes first, while the stream and the bytes it reads from still exist. The stream
    // is closed here, and the members are destroyed after this body.
    ~decoding()
    {
        mag_decoder_free(decoder);
        if (file != nullptr)
            std::fclose(file);
    }
    // A copy would free the same decoder twice, and its reader would still point at the bytes of
    // the object it was copied from.
    decoding(const decoding &) = delete;
    decoding &operator=(const decoding &) = delete;
};

// The whole picture, `rows_a_call` rows a call, rows `stride` apart: the
// indexes packed, width a row (the bytes between rows must stay as they
// were).
std::vector<uint8_t> all_rows(mag_decoder *decoder, const mag_info &info, uint32_t rows_a_call,
                              size_t stride)
{
    // The fill value marks bytes not yet written. Pixels may have the same value without harm,
    // since the check further down looks at the gaps between rows alone.
    std::vector<uint8_t> rows(stride * info.height, 0xA5);
    for (uint32_t y = 0; y < info.height; y += rows_a_call) {
        // The last call asks for what is left, since a request past the picture's end is refused
        // as a whole. 23 rows at 5 a call go as 5, 5, 5, 5 and 3.
        const uint32_t n = info.height - y < rows_a_call ? info.height - y : rows_a_call;
        EXPECT_EQ(mag_decoder_rows(decoder, rows.data() + y * stride, stride, n), MAG_OK);
    }
    std::vector<uint8_t> packed;
    for (uint32_t y = 0; y < info.height; ++y) {
        packed.insert(packed.end(), rows.begin() + y * stride, rows.begin() + y * stride + info.width);
        // Covers the gap behind the last row too. With a stride equal to the width there is no gap
        // and the loop does not run.
        for (size_t x = info.width; x < stride; ++x)
            EXPECT_EQ(rows[y * stride + x], 0xA5) << "written between the rows";
    }
    return packed;
}

// The raw image file of indexes through a palette.
std::string raw_of(const mag_info &info, const std::vector<uint8_t> &indexes)
{
    // Built with height 0 to get the header without pixels. The true height is then put in at
    // offsets 2 and 3, high byte first as the raw format has it: 20 rows give 00 14.
    std::string raw = make_raw(int(info.width), 0, [](int, int) { return rgb{}; });
    raw[2] = static_cast<char>(info.height >> 8);
    raw[3] = static_cast<char>(info.height & 0xFF);
    // Turning indexes back into colours makes the comparison with the source picture test the
    // palette and the indexes together. A consistent renumbering of the colours would go unnoticed
    // here.
    for (uint8_t index : indexes)
        raw.append(reinterpret_cast<const char *>(info.palette[index]), 3);
    return raw;
}

// Encodes in one call with packed rows, the stride being the width. The library's block is copied
// into a string and given back with mag_free before returning.
std::string encoded(const mag_info &info, const std::vector<uint8_t> &indexes)
{
    void *out = nullptr;
    size_t size = 0;
    EXPECT_EQ(mag_encode_memory(&info, indexes.data(), info.width, &out, &size), MAG_OK);
    std::string bytes(static_cast<const char *>(out), size);
    mag_free(out);
    return bytes;
}

// Compares the named counts; the reserved ones are not looked at here, but in the test of cut
// files.
bool no_damage(const mag_damage_counts &d)
{
    return d.pixel_data_missing == 0 && d.flag_a_missing == 0 && d.flag_b_missing == 0 &&
           d.copies_outside == 0 && d.eight_colour_values == 0 && d.areas_past_end == 0;
}

// ---------------------------------------------------------------------------
// Statuses, version, limits

TEST(CInterface, EveryStatusHasItsText)
{
    // The rows from -1 on are values without a text of their own, among them the named
    // MAG_STATUS_INT. Should the interface gain a status with the value 12, that row has to change
    // along with it.
    const struct {
        mag_status status;
        const char *text;
    } cases[] = {
        {MAG_OK, "success"},
        {MAG_EMPTY_INPUT, "the input is empty"},
        {MAG_NOT_MAG, "not a MAG picture"},
        {MAG_TRUNCATED, "the input ends before the picture's header is complete"},
        {MAG_BAD_HEADER, "the header states no picture"},
        {MAG_BEYOND_LIMITS, "the picture is larger than the limits"},
        {MAG_NO_MEMORY, "not enough memory"},
        {MAG_READ_ERROR, "read error"},
        {MAG_WRITE_ERROR, "write error"},
        {MAG_INVALID_ARGUMENT, "invalid argument"},
        {MAG_BAD_STATE, "the call does not fit the state of the context"},
        {MAG_UNSUPPORTED, "a variant of the format this library cannot write"},
        {static_cast<mag_status>(-1), "unknown status"},
        {static_cast<mag_status>(12), "unknown status"},
        {static_cast<mag_status>(0x7FFFFFFF), "unknown status"},
        {MAG_STATUS_INT, "unknown status"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(mag_strerror(c.status), c.text) << c.status;
}

TEST(CInterface, VersionAndDefaultLimits)
{
    // The library's text and the header's three numbers are separate sources. 3 * 10000 + 1 * 100
    // + 0 gives 30100, so a new version means changing both expectations together.
    EXPECT_STREQ(mag_version(), "3.1.0");
    EXPECT_EQ(MAGIMAGE_VERSION_MAJOR * 10000 + MAGIMAGE_VERSION_MINOR * 100 + MAGIMAGE_VERSION_PATCH,
              30100);
    mag_limits limits;
    // Filled with ones first, so a field that the call leaves alone shows up as a wrong value
    // instead of an accidental zero.
    std::memset(&limits, 0xFF, sizeof limits);
    mag_limits_default(&limits);
    EXPECT_EQ(limits.max_width, 32767u);
    EXPECT_EQ(limits.max_height, 32767u);
    // The product of the two side limits, so by default the pixel limit refuses nothing that the
    // sides allow.
    EXPECT_EQ(limits.max_pixels, 32767ull * 32767ull);
    for (uint64_t r : limits.reserved)
        EXPECT_EQ(r, 0u);
    // A null pointer has to be accepted; the test passes by returning from the call.
    mag_limits_default(nullptr);
}

// ---------------------------------------------------------------------------
// Decoding

TEST(CInterface, EveryInputStrideAndRowsACallGiveThePicture)
{
    const struct {
        int width, height, colours;
    } pictures[] = {{1, 1, 1}, {13, 7, 16}, {30, 20, 256}, {67, 23, 200}};
    for (const auto &p : pictures) {
        const std::string raw = picture_raw(p.width, p.height, p.colours);
        const std::string mag = writer_file(p.width, p.height, p.colours);
        for (input_kind kind : {FROM_MEMORY, FROM_FILE, FROM_READER}) {
            // One row a call, an odd group, and the whole picture at once. With 23 lines the
            // middle case ends in a call for 2 rows; with a single line, all_rows cuts the 7 down
            // to 1.
            for (uint32_t rows_a_call : {1u, 7u, uint32_t(p.height)}) {
                for (size_t extra : {size_t(0), size_t(5)}) {
                    SCOPED_TRACE(testing::Message() << p.width << " x " << p.height << ", input "
                                                    << kind << ", " << rows_a_call
                                                    << " rows a call, stride + " << extra);
                    // The piece size is tied to the stride to save a loop: without extra bytes the
                    // reader gives 1 byte a call, with 5 extra it gives up to 501.
                    decoding d(mag, kind, 1 + extra * 100);
                    mag_info info;
                    ASSERT_EQ(mag_decoder_info(d.decoder, &info), MAG_OK);
                    EXPECT_EQ(info.width, uint32_t(p.width));
                    EXPECT_EQ(info.height, uint32_t(p.height));
                    // This is the depth of the file, not the number of colours used: the writer
                    // stores up to 16 colours at 16 and anything above that at 256, so the picture
                    // of 200 colours reports 256.
                    EXPECT_EQ(info.colours, p.colours <= 16 ? 16u : 256u);
                    const std::vector<uint8_t> indexes =
                        all_rows(d.decoder, info, rows_a_call, info.width + extra);
                    EXPECT_EQ(raw_of(info, indexes), raw);
                    mag_damage_counts damage;
                    ASSERT_EQ(mag_decoder_damage(d.decoder, &damage), MAG_OK);
                    EXPECT_TRUE(no_damage(damage));
                }
            }
        }
    }
}

TEST(CInterface, DecoderStates)
{
    const std::string mag = writer_file(13, 7, 16);
    mag_info info;
    // Eight rows for a picture of seven, so the request that goes past the end would still fit the
    // buffer if it were decoded by mistake. The fill value then shows whether anything was
    // written.
    std::vector<uint8_t> rows(13 * 8, 0x77);
    mag_damage_counts damage;
    mag_limits limits;
    mag_limits_default(&limits);

    mag_decoder *d = mag_decoder_new();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(mag_decoder_info(d, &info), MAG_BAD_STATE);          // no input yet
    EXPECT_EQ(mag_decoder_rows(d, rows.data(), 13, 1), MAG_BAD_STATE);
    EXPECT_EQ(mag_decoder_damage(d, &damage), MAG_BAD_STATE);
    // These refusals must leave the decoder without an input; the valid mag_decoder_from_memory
    // call after them would otherwise be refused as a second one.
    EXPECT_EQ(mag_decoder_from_memory(d, nullptr, 1), MAG_INVALID_ARGUMENT);
    EXPECT_EQ(mag_decoder_from_file(d, nullptr), MAG_INVALID_ARGUMENT);
    EXPECT_EQ(mag_decoder_from_reader(d, nullptr, nullptr), MAG_INVALID_ARGUMENT);
    ASSERT_EQ(mag_decoder_from_memory(d, mag.data(), mag.size()), MAG_OK);
    EXPECT_EQ(mag_decoder_from_memory(d, mag.data(), mag.size()), MAG_BAD_STATE);  // one input
    EXPECT_EQ(mag_decoder_from_reader(d, read_piece, nullptr), MAG_BAD_STATE);
    EXPECT_EQ(mag_decoder_rows(d, rows.data(), 13, 1), MAG_BAD_STATE);  // rows before info
    // Limits may still be set after the input was attached, because the header is judged in
    // mag_decoder_info. From the first successful info call on they are refused.
    EXPECT_EQ(mag_decoder_set_limits(d, &limits), MAG_OK);
    // A missing result pointer is an argument error and does not use up the decoder: the call
    // after it succeeds.
    EXPECT_EQ(mag_decoder_info(d, nullptr), MAG_INVALID_ARGUMENT);
    ASSERT_EQ(mag_decoder_info(d, &info), MAG_OK);
    mag_info again;
    ASSERT_EQ(mag_decoder_info(d, &again), MAG_OK);                // the same facts again
    // Compares the raw bytes of two structs that were not initialised here, padding included, so
    // the call has to fill the whole struct the same way each time.
    EXPECT_EQ(std::memcmp(&info, &again, sizeof info), 0);
    EXPECT_EQ(mag_decoder_set_limits(d, &limits), MAG_BAD_STATE);   // too late
    EXPECT_EQ(mag_decoder_rows(d, rows.data(), 12, 1), MAG_INVALID_ARGUMENT);  // stride
    EXPECT_EQ(mag_decoder_rows(d, nullptr, 13, 1), MAG_INVALID_ARGUMENT);
    // A request for no rows succeeds before the pointer and the stride are looked at; both would
    // be refused if a row were wanted.
    EXPECT_EQ(mag_decoder_rows(d, nullptr, 0, 0), MAG_OK);          // no rows, nothing done
    // Eight rows of a seven-row picture are refused whole. The decoder does not deliver the seven
    // it has, as the untouched buffer below shows.
    EXPECT_EQ(mag_decoder_rows(d, rows.data(), 13, 8), MAG_BAD_STATE);  // past the end
    EXPECT_EQ(rows, std::vector<uint8_t>(13 * 8, 0x77));            // nothing decoded
    EXPECT_EQ(mag_decoder_rows(d, rows.data(), 13, 6), MAG_OK);
    // With 6 of 7 rows given, a request for 2 fails but does not move the position: the single row
    // left is still delivered by the next call.
    EXPECT_EQ(mag_decoder_rows(d, rows.data(), 13, 2), MAG_BAD_STATE);
    EXPECT_EQ(mag_decoder_rows(d, rows.data(), 13, 1), MAG_OK);
    EXPECT_EQ(mag_decoder_rows(d, rows.data(), 13, 1), MAG_BAD_STATE);   // all given
    EXPECT_EQ(mag_decoder_damage(d, &damage), MAG_OK);
    EXPECT_EQ(mag_decoder_damage(d, nullptr), MAG_INVALID_ARGUMENT);
    mag_decoder_free(d);
    mag_decoder_free(nullptr);

    EXPECT_EQ(mag_decoder_info(nullptr, &info), MAG_INVALID_ARGUMENT);
    EXPECT_EQ(mag_decoder_rows(nullptr, rows.data(), 13, 1), MAG_INVALID_ARGUMENT);
    EXPECT_EQ(mag_decoder_set_limits(nullptr, &limits), MAG_INVALID_ARGUMENT);
}

// A header of width x height, 16 colours, with nothing behind the palette.
std::string header_only(uint16_t width, uint16_t height)
{
    // The texts take 31 bytes, so the header starts at offset 31 with the zero byte. It is added
    // by length, since a plain literal would end at the zero.
    std::string mag = "MAKI02  PC98" + std::string(18, ' ') + "\x1A" + std::string(1, '\0');
    // The end coordinates are inclusive, so a width of 8 starting at 0 is stored as x end 7.
    const uint16_t fields[] = {0, 0, uint16_t(width - 1), uint16_t(height - 1)};
    mag += std::string("\x00\x00\x00", 3);
    // Low byte first: 15999, the end of a side of 16000, is 0x3E7F and goes out as 7F 3E.
    for (uint16_t f : fields)
        mag += {static_cast<char>(f & 0xFF), static_cast<char>(f >> 8)};
    // Five 32-bit offsets and sizes, all zero. With the start byte, the 3 bytes before the
    // coordinates and the 8 bytes of coordinates this makes 1 + 3 + 8 + 20 = 32 header bytes; 16
    // palette entries of 3 bytes follow.
    mag += std::string(20, '\0');
    return mag + std::string(48, '\x11');
}

TEST(CInterface, InputsThatAreNoPicture)
{
    std::string cut = writer_file(13, 7, 16);
    // The texts contain no zero byte, so the first one behind the 8-byte magic is the header's
    // start byte. The tests below find the header the same way.
    const size_t header_at = cut.find('\0', 8);
    ASSERT_NE(header_at, std::string::npos);
    std::string no_size = header_only(8, 2);
    const size_t no_size_at = no_size.find('\0', 8);
    no_size[no_size_at + 8] = 0;          // x end below x start: width 0 - 0xFFFF
    no_size[no_size_at + 9] = 0;
    // Within the header, x start is at offset 4 and x end at 8. With x start 1 and x end 0 the
    // header describes no columns.
    no_size[no_size_at + 4] = 1;
    const struct {
        const char *what;
        std::string bytes;
        mag_status status;
    } cases[] = {
        {"empty", "", MAG_EMPTY_INPUT},
        {"text", "this is not a picture\n", MAG_NOT_MAG},
        {"another magic", "MAKI03  " + std::string(100, ' '), MAG_NOT_MAG},
        {"a MAKI01 picture of no width", "MAKI01A " + std::string(100, ' '), MAG_BAD_HEADER},
        {"a MAKI01 file cut in its texts", "MAKI01B PC98 nobody", MAG_TRUNCATED},
        {"texts without an end", "MAKI02  PC98 nobody", MAG_TRUNCATED},
        {"cut inside the header", cut.substr(0, header_at + 20), MAG_TRUNCATED},
        {"no width", no_size, MAG_BAD_HEADER},
    };
    for (const auto &c : cases)
        for (input_kind kind : {FROM_MEMORY, FROM_FILE, FROM_READER}) {
            SCOPED_TRACE(testing::Message() << c.what << ", input " << kind);
            decoding d(c.bytes, kind);
            mag_info info;
            EXPECT_EQ(mag_decoder_info(d.decoder, &info), c.status);
            // The failure is remembered: asking again gives the same status, although a reader or
            // a stream has already been read from.
            EXPECT_EQ(mag_decoder_info(d.decoder, &info), c.status);   // said again
            uint8_t row[16];
            EXPECT_EQ(mag_decoder_rows(d.decoder, row, 16, 1), MAG_BAD_STATE);
        }
}

TEST(CInterface, AFailingReadFunctionIsAReadError)
{
    const std::string mag = writer_file(30, 20, 256);
    // The marks lie at the first byte, among the texts and in the pixel data, so the last case
    // expects mag_decoder_info itself to read that far. Pieces of 7 cannot jump from before a mark
    // 10 bytes from the end to the end itself; a piece of 11 or more could.
    for (size_t fail_at : {size_t(0), size_t(30), mag.size() - 10}) {
        SCOPED_TRACE(fail_at);
        decoding d(mag, FROM_READER, 7);
        d.reader.fail_at = fail_at;
        mag_info info;
        EXPECT_EQ(mag_decoder_info(d.decoder, &info), MAG_READ_ERROR);
    }
}

TEST(CInterface, AHeaderBeyondTheLimitsIsRefusedBeforeAnyAllocation)
{
    // 16,000 x 16,000 pixels stated, followed by many bytes.
    const std::string large = header_only(16000, 16000) + std::string(100000, '\0');
    mag_limits limits;
    mag_limits_default(&limits);
    // The limits are inclusive: a side of 16000 passes at 16000 and fails at 15999, and its
    // 256,000,000 pixels pass at exactly that number and fail at one less.
    const struct {
        const char *what;
        uint64_t pixels;
        uint32_t width, height;
        mag_status status;
    } cases[] = {
        {"defaults", limits.max_pixels, limits.max_width, limits.max_height, MAG_OK},
        {"width", limits.max_pixels, 15999, limits.max_height, MAG_BEYOND_LIMITS},
        {"height", limits.max_pixels, limits.max_width, 15999, MAG_BEYOND_LIMITS},
        {"pixels", 16000ull * 16000 - 1, limits.max_width, limits.max_height, MAG_BEYOND_LIMITS},
        {"all exactly", 16000ull * 16000, 16000, 16000, MAG_OK},
    };
    for (const auto &c : cases)
        for (input_kind kind : {FROM_MEMORY, FROM_FILE, FROM_READER}) {
            SCOPED_TRACE(testing::Message() << c.what << ", input " << kind);
            // The reader would give up to 4096 bytes a call, more than the bound checked below, so
            // staying under that bound is the decoder's own doing.
            decoding d(large, kind, 4096);
            mag_limits set = limits;
            set.max_pixels = c.pixels;
            set.max_width = c.width;
            set.max_height = c.height;
            ASSERT_EQ(mag_decoder_set_limits(d.decoder, &set), MAG_OK);
            mag_info info;
            // Taken after the trace, the decoder and the limits exist, so that what they allocated
            // stays out of the difference.
            const long before = allocations;
            EXPECT_EQ(mag_decoder_info(d.decoder, &info), c.status);
            if (c.status == MAG_OK) {
                // Shows that the counter does see the library's allocations; without this, the
                // zero expected for the refused cases would prove little.
                EXPECT_GT(allocations - before, 0);
                continue;
            }
            EXPECT_EQ(allocations - before, 0);
            if (kind == FROM_READER) {
                // The input is more than 100,000 bytes long, so this bound shows that the header
                // was judged before the data behind it was fetched.
                EXPECT_LE(d.reader.asked_up_to, size_t(2048));
            }
        }
    mag_decoder *d = mag_decoder_new();
    mag_limits zero = limits;
    // A limit of zero is refused as an argument and does not stand for "no limit".
    zero.max_pixels = 0;
    EXPECT_EQ(mag_decoder_set_limits(d, &zero), MAG_INVALID_ARGUMENT);
    EXPECT_EQ(mag_decoder_set_limits(d, nullptr), MAG_INVALID_ARGUMENT);
    mag_decoder_free(d);
}

TEST(CInterface, CutFilesReportWhatTheyLack)
{
    const std::string whole = writer_file(67, 23, 200);
    const size_t header_at = whole.find('\0', 8);
    // Reads a little-endian number at an offset within the header. The top byte is widened to
    // unsigned before its shift, because shifting a value of 128 or more by 24 would overflow an
    // int.
    auto field32 = [&](size_t at) {
        const auto *b = reinterpret_cast<const uint8_t *>(whole.data() + header_at + at);
        return size_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    };
    // The offsets stored in the header count from its start byte, so header_at is added to get a
    // position in the file.
    const size_t flag_b_at = header_at + field32(16);
    const size_t pixels_at = header_at + field32(24);
    // The areas lie one after the other, so a cut inside flag B also takes away the whole of the
    // pixel data: that case expects both kinds of damage and two areas past the end.
    const struct {
        const char *what;
        size_t length;
        bool pixels_missing, flag_b_missing;
    } cases[] = {
        {"inside the pixel data", pixels_at + 40, true, false},
        {"at the pixel data", pixels_at, true, false},
        {"inside flag B", flag_b_at + 3, true, true},
    };
    for (const auto &c : cases)
        for (input_kind kind : {FROM_MEMORY, FROM_FILE, FROM_READER}) {
            SCOPED_TRACE(testing::Message() << c.what << ", input " << kind);
            decoding d(whole.substr(0, c.length), kind, 64);
            mag_info info;
            // A cut behind the header and palette is no failure: MAG_TRUNCATED is kept for files
            // whose header is incomplete, and these are decoded with their damage counted.
            ASSERT_EQ(mag_decoder_info(d.decoder, &info), MAG_OK);
            mag_damage_counts damage;
            ASSERT_EQ(mag_decoder_damage(d.decoder, &damage), MAG_OK);
            // This count is known from the header and the input's length, so it is already there
            // before decoding. The counts of missing bytes are checked after the rows have been
            // fetched.
            EXPECT_EQ(damage.areas_past_end, c.flag_b_missing ? 2 : 1);   // before any row
            all_rows(d.decoder, info, 5, info.width);                     // every row is given
            ASSERT_EQ(mag_decoder_damage(d.decoder, &damage), MAG_OK);
            EXPECT_EQ(damage.pixel_data_missing > 0, c.pixels_missing);
            EXPECT_EQ(damage.flag_b_missing > 0, c.flag_b_missing);
            EXPECT_EQ(damage.copies_outside, 0);
            for (int64_t r : damage.reserved)
                EXPECT_EQ(r, 0);
        }
}

TEST(CInterface, TheTextsAndTheHeaderFacts)
{
    mag_info info;
    // Clears the fields that are not set below, among them the variant and the reserved space.
    std::memset(&info, 0, sizeof info);
    info.width = 20;
    info.height = 3;
    info.colours = 8;
    info.x_start = 16;
    info.y_start = 300;
    info.machine_code = 0x03;
    info.machine_flags = 0x44;
    info.screen_mode = 0x04 | 0x80;   // 0x80 follows the colours
    info.lines_200 = 1;
    std::memcpy(info.machine_name, "AB", 2);
    info.machine_name_length = 2;
    std::memcpy(info.user_name, "someone", 7);
    info.user_name_length = 7;
    const uint8_t comment[] = "a comment \x82\xA0";
    info.comment = comment;
    // One less than the array, which ends with the literal's terminating zero; a zero byte in a
    // comment is refused by the encoder.
    info.comment_length = sizeof comment - 1;
    for (int i = 0; i < 16; ++i)   // 8 to 15 as a display of 8 colours shows them
        for (int c = 0; c < 3; ++c)
            info.palette[i][c] = static_cast<uint8_t>(i % 8 * 16 + c);
    std::vector<uint8_t> indexes(60);
    // Multiplying by 5 modulo 8 runs through 0, 5, 2, 7, 4, 1, 6, 3, so each of the eight colours
    // occurs and no index reaches 8.
    for (size_t i = 0; i < indexes.size(); ++i)
        indexes[i] = static_cast<uint8_t>(i * 5 % 8);
    const std::string mag = encoded(info, indexes);
    // Short names are padded with spaces to fixed widths: "AB" to 4 bytes and "someone" to 18,
    // hence the 11 spaces. The comment takes its own length and ends with 0x1A.
    const std::string texts = "MAKI02  AB  someone" + std::string(11, ' ') + "a comment \x82\xA0\x1A";
    ASSERT_EQ(mag.substr(0, texts.size()), texts);
    EXPECT_EQ(mag[texts.size()], '\0');
    // The mode byte is put together anew: 0x04 is kept from the given mode, 0x02 comes from the 8
    // colours and 0x01 from lines_200. The 0x80 that was given is dropped, as it would mean 256
    // colours.
    EXPECT_EQ(static_cast<uint8_t>(mag[texts.size() + 3]), 0x04 | 0x02 | 0x01);   // 8 colours, 200 lines

    decoding d(mag, FROM_MEMORY);
    mag_info back;
    ASSERT_EQ(mag_decoder_info(d.decoder, &back), MAG_OK);
    EXPECT_EQ(back.width, 20u);
    EXPECT_EQ(back.height, 3u);
    EXPECT_EQ(back.colours, 8u);
    EXPECT_EQ(back.x_start, 16u);
    EXPECT_EQ(back.y_start, 300u);
    EXPECT_EQ(back.machine_code, 0x03);
    EXPECT_EQ(back.machine_flags, 0x44);
    EXPECT_EQ(back.screen_mode, 0x07);
    EXPECT_EQ(back.lines_200, 1);
    EXPECT_EQ(back.variant, MAG_VARIANT_MAKI02);
    // The names come back with their padding, at full width. That is why encoding these facts
    // again can give the identical file.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(back.machine_name), back.machine_name_length), "AB  ");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(back.user_name), back.user_name_length),
              "someone           ");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(back.comment), back.comment_length),
              "a comment \x82\xA0");
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(back.palette[i][c], info.palette[i][c]);
    EXPECT_EQ(all_rows(d.decoder, back, 3, 20), indexes);
    EXPECT_EQ(encoded(back, indexes), mag);   // decoded facts encode the same file
}

// ---------------------------------------------------------------------------
// Encoding

struct output {
    std::string bytes;
    int calls = 0;
    // The counter starts at 0 and rises, so -1 matches no call and the output never fails.
    int fail_at_call = -1;
};

int write_output(void *user, const void *data, size_t size)
{
    output *out = static_cast<output *>(user);
    // Compares the number of the call before it is counted, so 0 fails the first one. The failed
    // call is counted as well, which leaves `calls` at fail_at_call + 1 when nothing follows it.
    if (out->calls++ == out->fail_at_call)
        return -1;
    out->bytes.append(static_cast<const char *>(data), size);
    return 0;
}

TEST(CInterface, TheEncoderGivesTheOriginalWritersBytes)
{
    // Up to the edges of what the original writer takes.
    const struct {
        int width, height, colours;
    } pictures[] = {{1, 1, 1},     {16, 3, 2},     {13, 7, 16},  {30, 20, 256},
                    {67, 23, 200}, {640, 409, 256}, {640, 819, 16}, {7704, 2, 3}};
    for (const auto &p : pictures) {
        SCOPED_TRACE(testing::Message() << p.width << " x " << p.height << ", " << p.colours);
        const std::string mag = writer_file(p.width, p.height, p.colours);
        decoding d(mag, FROM_MEMORY);
        mag_info info;
        ASSERT_EQ(mag_decoder_info(d.decoder, &info), MAG_OK);
        const std::vector<uint8_t> indexes = all_rows(d.decoder, info, info.height, info.width);
        // Compared inside EXPECT_TRUE, so that a mismatch does not print both files.
        EXPECT_TRUE(encoded(info, indexes) == mag);

        // Through the write function, rows 7 a call, 3 bytes between rows.
        const size_t stride = info.width + 3;
        // The gaps hold 0xEE, which is no index of a 16-colour picture. An encoder that read into
        // them would refuse the rows or produce other bytes.
        std::vector<uint8_t> spaced(stride * info.height, 0xEE);
        for (uint32_t y = 0; y < info.height; ++y)
            std::memcpy(spaced.data() + y * stride, indexes.data() + y * info.width, info.width);
        mag_encoder *e = mag_encoder_new();
        output out;
        ASSERT_EQ(mag_encoder_begin(e, &info, write_output, &out), MAG_OK);
        for (uint32_t y = 0; y < info.height; y += 7)
            ASSERT_EQ(mag_encoder_rows(e, spaced.data() + y * stride, stride,
                                       info.height - y < 7 ? info.height - y : 7),
                      MAG_OK);
        ASSERT_EQ(mag_encoder_end(e), MAG_OK);
        EXPECT_TRUE(out.bytes == mag);
        mag_encoder_free(e);
    }
}

// A picture whose texts the call filled is written as the one the original
// writer wrote with the texts of its own: the whole file, the text area and
// header included.
TEST(CInterface, TheLibrarysOwnTextsAreThoseItsWriterWrites)
{
    const std::string mag = writer_file(30, 20, 16);
    decoding d(mag, FROM_MEMORY);
    mag_info info;
    ASSERT_EQ(mag_decoder_info(d.decoder, &info), MAG_OK);
    const std::vector<uint8_t> indexes = all_rows(d.decoder, info, info.height, info.width);
    // Kept from before the texts are overwritten, as the reference for the fields that the call
    // must leave alone.
    const mag_info facts = info;
    // Both name fields are filled to their full size, so a part the call fails to write would show
    // up as x in the encoded file.
    std::memset(info.machine_name, 'x', sizeof info.machine_name);
    std::memset(info.user_name, 'x', sizeof info.user_name);
    info.machine_name_length = 1;
    info.user_name_length = 2;
    info.comment = nullptr;
    info.comment_length = 0;

    mag_info_library_texts(&info);
    // These 34 bytes divide into the magic, 4 bytes of machine name, 18 of user name, a comment of
    // three spaces, and the end mark at offset 33.
    const std::string texts = "MAKI02  PC98 Quoralen for DOS    \x1A";
    EXPECT_EQ(mag.substr(0, texts.size() + 1), texts + '\0');
    EXPECT_TRUE(encoded(info, indexes) == mag);
    // The fields beside the texts are as they were.
    mag_info others = info;
    // Puts the old texts and lengths back into a copy. What still differs after that must be a
    // field the call changed without leave, and the byte comparison below would find it.
    std::memcpy(others.machine_name, facts.machine_name, sizeof others.machine_name);
    std::memcpy(others.user_name, facts.user_name, sizeof others.user_name);
    others.machine_name_length = facts.machine_name_length;
    others.user_name_length = facts.user_name_length;
    others.comment = facts.comment;
    others.comment_length = facts.comment_length;
    EXPECT_EQ(std::memcmp(&others, &facts, sizeof facts), 0);
    mag_info_library_texts(nullptr);
}

TEST(CInterface, PicturesBeyondTheOriginalWritersBlocks)
{
    // The widest and the tallest lines the format holds, at 256 colours.
    const struct {
        uint32_t width, height;
    } sizes[] = {{32767, 40}, {40, 32767}, {1000, 700}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        mag_info info;
        std::memset(&info, 0, sizeof info);
        info.width = s.width;
        info.height = s.height;
        info.colours = 256;
        for (int i = 0; i < 256; ++i)
            info.palette[i][0] = info.palette[i][1] = info.palette[i][2] = uint8_t(i);
        // Filled in runs of three equal values, with each 97th pixel altered. At i = 97 the run
        // value 32 becomes 32 ^ 0x55 = 117. The results stay below 256, so each is a valid index.
        std::vector<uint8_t> indexes(size_t(s.width) * s.height);
        for (size_t i = 0; i < indexes.size(); ++i)
            indexes[i] = uint8_t((i / 3) % 253 ^ (i % 97 == 0 ? 0x55 : 0));
        const std::string mag = encoded(info, indexes);
        // Stops here if encoding failed, since a decoder over an empty file would just add further
        // failures.
        ASSERT_FALSE(mag.empty());
        decoding d(mag, FROM_READER, 65536);
        mag_info back;
        ASSERT_EQ(mag_decoder_info(d.decoder, &back), MAG_OK);
        // More rows a call than two of the pictures have. The one of 32767 lines takes 33 calls,
        // the last for 767 rows.
        EXPECT_TRUE(all_rows(d.decoder, back, 1000, back.width) == indexes);
        mag_damage_counts damage;
        ASSERT_EQ(mag_decoder_damage(d.decoder, &damage), MAG_OK);
        EXPECT_TRUE(no_damage(damage));
    }
}

// A picture the encoder accepts as it is: x and y start at 0, no names, no comment. The refusal
// cases change one thing in it, so the status they get belongs to that change.
mag_info small_info()
{
    mag_info info;
    std::memset(&info, 0, sizeof info);
    info.width = 13;
    info.height = 4;
    info.colours = 16;
    return info;
}

TEST(CInterface, TheEncoderRefusesWhatTheFormatCannotHold)
{
    const uint8_t zero = 0, end_mark = 0x1A;
    const struct {
        const char *what;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*change)(mag_info *);
        mag_status status;
    } cases[] = {
        {"width 0", [](mag_info *i) { i->width = 0; }, MAG_INVALID_ARGUMENT},
        {"width 32768", [](mag_info *i) { i->width = 32768; }, MAG_INVALID_ARGUMENT},
        {"height 0", [](mag_info *i) { i->height = 0; }, MAG_INVALID_ARGUMENT},
        {"height 32768", [](mag_info *i) { i->height = 32768; }, MAG_INVALID_ARGUMENT},
        {"2 colours", [](mag_info *i) { i->colours = 2; }, MAG_INVALID_ARGUMENT},
        {"x start off the grid", [](mag_info *i) { i->x_start = 4; }, MAG_INVALID_ARGUMENT},
        {"x start off the 256-colour grid",
         [](mag_info *i) { i->colours = 256; i->x_start = 2; }, MAG_INVALID_ARGUMENT},
        {"x end past 65535", [](mag_info *i) { i->x_start = 65528; }, MAG_INVALID_ARGUMENT},
        {"y end past 65535", [](mag_info *i) { i->y_start = 65533; }, MAG_INVALID_ARGUMENT},
        {"another variant", [](mag_info *i) { i->variant = 1; }, MAG_UNSUPPORTED},
        {"machine name of 5", [](mag_info *i) { i->machine_name_length = 5; }, MAG_INVALID_ARGUMENT},
        {"user name of 19", [](mag_info *i) { i->user_name_length = 19; }, MAG_INVALID_ARGUMENT},
        {"user name with 0x00",
         [](mag_info *i) { i->user_name[1] = 0; i->user_name_length = 2; }, MAG_INVALID_ARGUMENT},
        {"machine name with 0x1A",
         [](mag_info *i) { i->machine_name[0] = 0x1A; i->machine_name_length = 1; },
         MAG_INVALID_ARGUMENT},
        {"no comment bytes", [](mag_info *i) { i->comment_length = 3; }, MAG_INVALID_ARGUMENT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        mag_info info = small_info();
        // Filled with a permitted character, so the case with a length of 19 is refused for its
        // length and not for zero bytes within the name.
        std::memset(info.user_name, 'u', sizeof info.user_name);
        c.change(&info);
        mag_encoder *e = mag_encoder_new();
        output out;
        EXPECT_EQ(mag_encoder_begin(e, &info, write_output, &out), c.status);
        // Asks for no rows, which a begun encoder grants, so the bad state shows that the refused
        // begin left nothing open.
        EXPECT_EQ(mag_encoder_rows(e, nullptr, 0, 0), MAG_BAD_STATE);   // nothing begun
        mag_encoder_free(e);
        // Starts with values that are neither null nor zero, to show that a failed call resets
        // both results instead of leaving them as they were.
        void *bytes = &out;
        size_t size = 1;
        std::vector<uint8_t> indexes(size_t(65536) * 2);
        EXPECT_EQ(mag_encode_memory(&info, indexes.data(), info.width, &bytes, &size), c.status);
        EXPECT_EQ(bytes, nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(out.calls, 0);
    }
    // Both bytes have a meaning in the file, 0x1A as the end of the texts and 0x00 as the start of
    // the header, so a comment containing either could not be read back.
    for (const uint8_t *bad : {&zero, &end_mark}) {
        mag_info info = small_info();
        info.comment = bad;
        info.comment_length = 1;
        void *bytes = nullptr;
        size_t size = 0;
        std::vector<uint8_t> indexes(13 * 4);
        EXPECT_EQ(mag_encode_memory(&info, indexes.data(), 13, &bytes, &size), MAG_INVALID_ARGUMENT);
    }
}

TEST(CInterface, EncoderStates)
{
    const mag_info info = small_info();
    // Five rows for a picture of four, so the request past the end still stays within the buffer.
    std::vector<uint8_t> rows(13 * 5, 3);
    output out;
    mag_encoder *e = mag_encoder_new();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(mag_encoder_rows(e, rows.data(), 13, 1), MAG_BAD_STATE);   // before begin
    EXPECT_EQ(mag_encoder_end(e), MAG_BAD_STATE);
    EXPECT_EQ(mag_encoder_begin(e, nullptr, write_output, &out), MAG_INVALID_ARGUMENT);
    EXPECT_EQ(mag_encoder_begin(e, &info, nullptr, &out), MAG_INVALID_ARGUMENT);
    ASSERT_EQ(mag_encoder_begin(e, &info, write_output, &out), MAG_OK);
    // This refusal leaves the begun picture open: the next call is judged by its stride and not
    // turned away for its state.
    EXPECT_EQ(mag_encoder_begin(e, &info, write_output, &out), MAG_BAD_STATE);   // twice
    EXPECT_EQ(mag_encoder_rows(e, rows.data(), 12, 1), MAG_INVALID_ARGUMENT);    // stride
    // A failed call ends the picture.
    EXPECT_EQ(mag_encoder_rows(e, rows.data(), 13, 1), MAG_BAD_STATE);
    ASSERT_EQ(mag_encoder_begin(e, &info, write_output, &out), MAG_OK);
    // Unlike the decoder, which keeps its position after such a request, the encoder drops the
    // picture. The begin that follows is therefore accepted.
    EXPECT_EQ(mag_encoder_rows(e, rows.data(), 13, 5), MAG_BAD_STATE);           // past the end
    ASSERT_EQ(mag_encoder_begin(e, &info, write_output, &out), MAG_OK);
    EXPECT_EQ(mag_encoder_rows(e, rows.data(), 13, 3), MAG_OK);
    // Ending too early is the exception to that: the picture stays open, and the missing row can
    // still be added below.
    EXPECT_EQ(mag_encoder_end(e), MAG_BAD_STATE);                                 // a row short
    EXPECT_EQ(mag_encoder_rows(e, rows.data(), 13, 0), MAG_OK);
    EXPECT_EQ(mag_encoder_rows(e, rows.data(), 13, 1), MAG_OK);
    // Three rows, then one, have been taken without a write, so a picture that is given up halfway
    // leaves no partial output.
    EXPECT_EQ(out.calls, 0);                          // nothing written before the end
    EXPECT_EQ(mag_encoder_end(e), MAG_OK);
    EXPECT_EQ(mag_encoder_end(e), MAG_BAD_STATE);
    const std::string first = out.bytes;
    // Another picture on the same encoder: the same file.
    out.bytes.clear();
    ASSERT_EQ(mag_encoder_begin(e, &info, write_output, &out), MAG_OK);
    EXPECT_EQ(mag_encoder_rows(e, rows.data(), 13, 4), MAG_OK);
    EXPECT_EQ(mag_encoder_end(e), MAG_OK);
    EXPECT_EQ(out.bytes, first);
    // An index of a colour the picture lacks.
    rows[13 + 5] = 16;
    ASSERT_EQ(mag_encoder_begin(e, &info, write_output, &out), MAG_OK);
    // The bad index is reported by the call that passes it in, and the picture is lost with it:
    // mag_encoder_end finds nothing to finish.
    EXPECT_EQ(mag_encoder_rows(e, rows.data(), 13, 4), MAG_INVALID_ARGUMENT);
    EXPECT_EQ(mag_encoder_end(e), MAG_BAD_STATE);
    mag_info eight = info;
    eight.colours = 8;
    rows[13 + 5] = 8;
    ASSERT_EQ(mag_encoder_begin(e, &eight, write_output, &out), MAG_OK);
    EXPECT_EQ(mag_encoder_rows(e, rows.data(), 13, 4), MAG_INVALID_ARGUMENT);
    mag_encoder_free(e);
    mag_encoder_free(nullptr);
    EXPECT_EQ(mag_encoder_rows(nullptr, rows.data(), 13, 1), MAG_INVALID_ARGUMENT);
    EXPECT_EQ(mag_encoder_end(nullptr), MAG_INVALID_ARGUMENT);
    void *bytes = nullptr;
    size_t size = 0;
    EXPECT_EQ(mag_encode_memory(&info, nullptr, 13, &bytes, &size), MAG_INVALID_ARGUMENT);
    EXPECT_EQ(mag_encode_memory(&info, rows.data(), 13, nullptr, &size), MAG_INVALID_ARGUMENT);
    mag_free(nullptr);
}

TEST(CInterface, AFailingWriteFunctionIsAWriteError)
{
    // Large and varied enough for the file to go out in more than two writes, so that the first,
    // second and last call are different ones.
    mag_info info = small_info();
    info.width = 2000;
    info.height = 100;
    info.colours = 256;
    std::vector<uint8_t> rows(size_t(info.width) * info.height);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = uint8_t(i * 7 % 251);
    int calls = 0;
    // The order matters: the round for 0 also counts the writes of a whole run, and the last round
    // needs that number.
    for (int fail_at : {0, 1, -2}) {
        SCOPED_TRACE(fail_at);
        output out;
        // Calls are numbered from 0, so the last of a run of `calls` writes is number calls - 1.
        out.fail_at_call = fail_at == -2 ? calls - 1 : fail_at;   // -2: the last call
        mag_encoder *e = mag_encoder_new();
        ASSERT_EQ(mag_encoder_begin(e, &info, write_output, &out), MAG_OK);
        // Succeeds even with an output that fails at once, because the write function is first
        // called in mag_encoder_end.
        ASSERT_EQ(mag_encoder_rows(e, rows.data(), info.width, info.height), MAG_OK);
        EXPECT_EQ(mag_encoder_end(e), out.fail_at_call < 0 ? MAG_OK : MAG_WRITE_ERROR);
        // The failing call must be the last one made; more calls would mean that the encoder went
        // on writing after the error.
        EXPECT_EQ(out.calls, out.fail_at_call + 1) << "a write after the failure";
        if (fail_at == 0) {
            // Count the calls of a whole run for the last case.
            output whole;
            // Begins on the encoder whose previous picture has just failed in its write, so this
            // also shows that it can be used again.
            ASSERT_EQ(mag_encoder_begin(e, &info, write_output, &whole), MAG_OK);
            ASSERT_EQ(mag_encoder_rows(e, rows.data(), info.width, info.height), MAG_OK);
            ASSERT_EQ(mag_encoder_end(e), MAG_OK);
            calls = whole.calls;
            EXPECT_GT(calls, 2);
        }
        mag_encoder_free(e);
    }
}

}  // namespace
