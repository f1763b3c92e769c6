// SPDX-License-Identifier: MIT
// Tests of maskgen run as a program: every transition's first and last
// frame, frames in between where they are well defined, the round trip
// through PNG frames, a composite made with quoralen, and the failures.
#include <gtest/gtest.h>

#include <functional>

#include <png.h>

#include "png_test_support.h"
#include "test_support.h"

namespace {

// Starts the built tools as separate programs, by paths fixed at compile time, and judges them by
// exit status, printed text and the files in a scratch directory. Mask data is handled as one
// string of 32000-byte frames: the fixture's mask() produces it, frame_of cuts out a frame, and
// frame_where builds the expected frame from a rule on x and y. PNG files are compared by their
// decoded colours, because equal pictures can be stored in different forms. Several tests are
// chains in which a run reads what the run before it wrote, so the order of their steps matters.
const std::string MASKGEN = MASKGEN_PATH;
const std::string QUORALEN = QUORALEN_PATH;
const std::string PNG2MAG = PNG2MAG_PATH;
const std::string MAG2PNG = MAG2PNG_PATH;

const int WIDTH = 640, HEIGHT = 400;
// 640 * 400 / 8 bytes. It is written as a number here, so a changed frame size in the tool makes
// the tests fail.
const size_t FRAME = 32000;

// Kept by hand beside the tool's own table. A transition that is missing here is left out of the
// loops over all names, and nothing reports that.
const char *const TRANSITION_NAMES[] = {
    "wipe-right", "wipe-left", "wipe-down", "wipe-up", "blinds",
    "blinds-vertical", "dissolve", "random", "iris-open", "iris-close",
    "checkerboard",
};

class Maskgen : public ScratchDirTest {
protected:
    // The mask data file that maskgen writes for `args`.
    std::string mask(std::vector<std::string> args)
    {
        // -f lets one test call this several times, each call replacing m.da2. The returned string
        // is separate from the file, so earlier results stay usable.
        args.insert(args.end(), {"-f", "-o", "m.da2"});
        program_run r = run(MASKGEN, args);
        // A successful run must be silent on both streams, so even a harmless note fails the test.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        return file("m.da2");
    }
};

// The frame whose pixel (x, y) is layer(x, y).
std::string frame_where(const std::function<bool(int x, int y)> &layer)
{
    std::string frame(FRAME, '\0');
    // The width is a multiple of 8, so x % 8 alone gives the bit within the byte. Pixel (9, 1) is
    // number 649: byte 81, bit 0x80 >> 1 = 0x40.
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            if (layer(x, y))
                frame[(y * WIDTH + x) / 8] |= static_cast<char>(0x80 >> (x % 8));
    return frame;
}

// A mask that ends early gives a short or empty string, which then differs from a full expected
// frame; a start beyond the end makes substr throw.
std::string frame_of(const std::string &mask, size_t k)
{
    return mask.substr(k * FRAME, FRAME);
}

size_t layer_pixels(const std::string &frame)
{
    size_t count = 0;
    // The cast matters where char is signed: '\xFF' would otherwise widen to -1 and count as 32
    // bits instead of 8.
    for (char byte : frame)
        count += static_cast<size_t>(__builtin_popcount(static_cast<uint8_t>(byte)));
    return count;
}

// True when every layer pixel of `a` is one of `b` and `b` has more.
bool grows_into(const std::string &a, const std::string &b)
{
    // A bit left over is a layer pixel of `a` that `b` lacks: 0xF0 against 0xF8 leaves nothing,
    // 0x0F against 0xF8 leaves 0x07. Both frames must have the same length, since `b` is indexed
    // by the size of `a`.
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] & ~b[i]) != 0)
            return false;
    return layer_pixels(b) > layer_pixels(a);
}

// Five frames make four steps. Each step must add layer pixels and take none back, which catches a
// transition that flickers or stands still as well as one with wrong ends.
TEST_F(Maskgen, EveryTransitionGoesFromBackgroundToLayer)
{
    for (const char *name : TRANSITION_NAMES) {
        SCOPED_TRACE(name);
        std::string m = mask({name, "--frames=5"});
        // Fatal, because the frames cut out below rely on this size.
        ASSERT_EQ(m.size(), 5 * FRAME);
        EXPECT_TRUE(same_bytes(frame_of(m, 0), std::string(FRAME, '\0')));
        EXPECT_TRUE(same_bytes(frame_of(m, 4), std::string(FRAME, '\xFF')));
        for (size_t k = 0; k < 4; ++k)
            EXPECT_TRUE(grows_into(frame_of(m, k), frame_of(m, k + 1))) << k;
    }
}

// Two is the smallest count the option takes. It leaves no frame in between, so the whole file is
// known in advance for every transition.
TEST_F(Maskgen, TwoFramesAreAllBackgroundThenAllLayer)
{
    for (const char *name : TRANSITION_NAMES)
        EXPECT_TRUE(same_bytes(mask({name, "-n", "2"}),
                               std::string(FRAME, '\0') +
                                   std::string(FRAME, '\xFF')))
            << name;
}

// The square of the distance of pixel (x, y)'s centre from the frame's
// centre, in half pixels.
int centre_distance_squared(int x, int y)
{
    // Doubling the coordinates keeps the half-pixel centres in whole numbers. The corner pixel (0,
    // 0) gives dx = -639 and dy = -399, so 408321 + 159201 = 567522, whose root is about 753.3.
    int dx = 2 * x + 1 - WIDTH, dy = 2 * y + 1 - HEIGHT;
    return dx * dx + dy * dy;
}

TEST_F(Maskgen, FramesInBetweenAreExact)
{
    // Frame k of n lies k / (n - 1) of the way: frame 1 of 5 is a quarter, so wipe-right shows 160
    // of 640 columns and blinds of 16 lines show 4 lines of each slat. The checkerboard fills one
    // set of squares before the other. Halfway the first set is complete, and at three quarters
    // the left 40 columns of each remaining 80-pixel square have joined it.
    struct {
        const char *what;
        std::vector<std::string> args;
        size_t frame;
        // Tells for each pixel whether the layer shows, so the whole frame is compared and not
        // just a few samples.
        std::function<bool(int, int)> layer;
    } cases[] = {
        {"wipe-right halfway", {"wipe-right", "-n", "5"}, 2,
         [](int x, int) { return x < 320; }},
        {"wipe-right a quarter", {"wipe-right", "-n", "5"}, 1,
         [](int x, int) { return x < 160; }},
        {"wipe-left halfway", {"wipe-left", "-n", "5"}, 2,
         [](int x, int) { return x >= 320; }},
        {"wipe-down halfway", {"wipe-down", "-n", "5"}, 2,
         [](int, int y) { return y < 200; }},
        {"wipe-up three quarters", {"wipe-up", "-n", "5"}, 3,
         [](int, int y) { return y >= 100; }},
        {"blinds of 40 lines halfway", {"blinds", "-n", "5"}, 2,
         [](int, int y) { return y % 40 < 20; }},
        {"blinds of 16 lines a quarter", {"blinds", "-n", "5", "-s", "16"}, 1,
         [](int, int y) { return y % 16 < 4; }},
        {"vertical blinds of 32 columns", {"blinds-vertical", "-n", "5", "--size=32"},
         3, [](int x, int) { return x % 32 < 24; }},
        {"ordered dissolve a quarter", {"dissolve", "-n", "5"}, 1,
         [](int x, int y) { return x % 2 == 0 && y % 2 == 0; }},
        {"ordered dissolve halfway", {"dissolve", "-n", "5"}, 2,
         [](int x, int y) { return (x + y) % 2 == 0; }},
        {"checkerboard halfway", {"checkerboard", "-n", "5"}, 2,
         [](int x, int y) { return (x / 40 + y / 40) % 2 == 0; }},
        {"checkerboard a quarter", {"checkerboard", "-n", "5"}, 1,
         [](int x, int y) { return (x / 40 + y / 40) % 2 == 0 && x % 40 < 20; }},
        {"checkerboard of 80 three quarters", {"checkerboard", "-n", "5", "-s", "80"},
         3, [](int x, int y) { return (x / 80 + y / 80) % 2 == 0 || x % 80 < 40; }},
        // The largest distance of a pixel's centre is 753.3 half pixels;
        // halfway the circle's radius is 377 half pixels.
        {"iris opening halfway", {"iris-open", "-n", "3"}, 1,
         [](int x, int y) { return centre_distance_squared(x, y) < 377 * 377; }},
        {"iris closing halfway", {"iris-close", "-n", "3"}, 1,
         [](int x, int y) { return centre_distance_squared(x, y) >= 377 * 377; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string m = mask(c.args);
        EXPECT_TRUE(same_bytes(frame_of(m, c.frame), frame_where(c.layer)));
    }
}

TEST_F(Maskgen, TheRandomDissolveFollowsItsSeed)
{
    std::string one = mask({"random", "-n", "5"});
    // The default seed is 1, so naming it must change nothing. This run and the next also cover
    // both ways of giving an option its value.
    std::string again = mask({"random", "-n", "5", "--seed=1"});
    std::string other = mask({"random", "-n", "5", "--seed", "2"});
    EXPECT_TRUE(same_bytes(one, again));
    // The middle frame is compared because the first and the last are the same for every seed.
    EXPECT_NE(frame_of(one, 2), frame_of(other, 2));
    for (size_t k = 0; k < 5; ++k) {
        // The share is exact, not approximate: a quarter of 256000 pixels is 64000, so frame 3 has
        // 192000.
        EXPECT_EQ(layer_pixels(frame_of(one, k)), k * 64000) << k;
        EXPECT_EQ(layer_pixels(frame_of(other, k)), k * 64000) << k;
    }
    // Spread over the frame: every band of 40 lines gets about its share.
    std::string half = frame_of(one, 2);
    // A band is 40 rows of 80 bytes, 3200 bytes or 25600 pixels, and half of those is 12800. The
    // limits lie 800 to either side, far wider than an even shuffle strays, and the fixed seed
    // gives the same counts in each run.
    for (size_t band = 0; band < 10; ++band) {
        size_t count = layer_pixels(half.substr(band * 3200, 3200));
        EXPECT_GT(count, 12000u) << band;
        EXPECT_LT(count, 13600u) << band;
    }
}

TEST_F(Maskgen, WritesQuoralensDefaultNameWithoutOutput)
{
    program_run r = run(MASKGEN, {"wipe-down"});
    EXPECT_EQ(r.status, 0);
    // Comparing the whole listing also shows that no temporary file is left beside the mask.
    EXPECT_EQ(files(), std::vector<std::string>{"quoralen.da2"});
    // 16 is the default number of frames, as no -n was given.
    EXPECT_EQ(file("quoralen.da2").size(), 16 * FRAME);
}

// A frame as a PNG picture in one of several forms.
std::string frame_png(const std::string &frame, int form)
{
    png_layout layout;
    layout.width = WIDTH;
    layout.height = HEIGHT;
    std::string rows;
    // Reads pixel p with the most significant bit first: pixel 5 is byte 0 shifted right by 2. The
    // & 1 also drops the copies of the sign bit that the shift brings in for a negative char.
    auto bit = [&](int p) { return (frame[p / 8] >> (7 - p % 8) & 1) != 0; };
    // White is entry 0, so the index values run opposite to grey levels. A reader that took
    // indexes for brightness would give an inverted mask.
    static const uint8_t palette[] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    if (form == 0) {   // 1-bit grey, as maskgen writes it
        layout.color_type = PNG_COLOR_TYPE_GRAY;
        layout.bit_depth = 1;
        return png_bytes(layout, frame, WIDTH / 8);
    }
    if (form == 1) {   // 8-bit grey
        layout.color_type = PNG_COLOR_TYPE_GRAY;
        // One byte per pixel from here on, so the row length passed below is WIDTH and not WIDTH /
        // 8.
        for (int p = 0; p < WIDTH * HEIGHT; ++p)
            rows.push_back(bit(p) ? '\xFF' : '\0');
        return png_bytes(layout, rows, WIDTH);
    }
    if (form == 2) {   // a palette with white first
        layout = palette_layout(WIDTH, HEIGHT, 8, palette, 2);
        for (int p = 0; p < WIDTH * HEIGHT; ++p)
            rows.push_back(bit(p) ? '\0' : '\1');
        return png_bytes(layout, rows, WIDTH);
    }
    // Reached for form 3, and for any other number not handled above. Three bytes per pixel make a
    // row 3 * WIDTH long.
    layout.color_type = PNG_COLOR_TYPE_RGB;   // colour, interlaced
    layout.interlaced = true;
    for (int p = 0; p < WIDTH * HEIGHT; ++p)
        rows += std::string(3, bit(p) ? '\xFF' : '\0');
    return png_bytes(layout, rows, 3 * WIDTH);
}

// A full circle: mask to PNG frames, a look into one of them, and back to a mask that must equal
// the first byte for byte.
TEST_F(Maskgen, MasksGoToPngFramesAndBackUnchanged)
{
    std::string m = mask({"checkerboard", "-n", "4", "-s", "24"});
    program_run out = run(MASKGEN, {"--to-png", "m.da2"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.err, "");
    // The list is in byte order, where '-' comes before '.', so m.da2 stands last.
    EXPECT_EQ(files(), (std::vector<std::string>{"m-000.png", "m-001.png",
                                                 "m-002.png", "m-003.png",
                                                 "m.da2"}));
    std::string png = file("m-001.png");
    EXPECT_EQ(png_color_type(png), PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png_bit_depth(png), 1);
    std::string rgb;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(png_pixels(dir + "/m-001.png", &rgb, &width, &height));
    EXPECT_EQ(width, WIDTH);
    EXPECT_EQ(height, HEIGHT);
    // Frame 1 of 4 is a third of the way, which fills part of the first set of squares from the
    // left. The first two pixels are therefore white, while pixel 24 opens a square of the other
    // set and is still black. At three bytes per pixel it starts at byte 72.
    EXPECT_EQ(rgb.substr(0, 6), std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6));
    EXPECT_EQ(rgb.substr(3 * 24, 3), std::string(3, '\0'));

    // The order of the arguments is the order of the frames, so the names are given in ascending
    // order.
    program_run in = run(MASKGEN, {"--from-png", "-o", "back.da2", "m-000.png",
                                   "m-001.png", "m-002.png", "m-003.png"});
    EXPECT_EQ(in.status, 0);
    EXPECT_EQ(in.err, "");
    EXPECT_TRUE(same_bytes(file("back.da2"), m));
}

TEST_F(Maskgen, PngFramesOfAnyFormGiveTheirPixels)
{
    std::string m = mask({"iris-open", "-n", "5"});
    std::vector<std::string> args = {"--from-png", "-o", "made.da2"};
    for (int form = 0; form < 4; ++form) {
        std::string name = "f" + std::to_string(form) + ".png";
        // Form 0 carries frame 1, form 1 carries frame 2, and so on. Frame 0 is skipped, since an
        // empty frame would say little about how a form is read.
        put(name, frame_png(frame_of(m, form + 1), form));
        args.push_back(name);
    }
    EXPECT_EQ(run(MASKGEN, args).status, 0);
    // Frames 1 to 4 of the first mask, that is, all of it after the first 32000 bytes.
    EXPECT_TRUE(same_bytes(file("made.da2"), m.substr(FRAME)));

    // Back as PNG frames: the same pixels as the frames they came from.
    EXPECT_EQ(run(MASKGEN, {"--to-png", "made.da2", "-o", "out"}).status, 0);
    // The decoded colours are compared, not the files: the inputs have four different forms, while
    // the frames written back are all 1-bit grey.
    for (int form = 0; form < 4; ++form) {
        SCOPED_TRACE(form);
        std::string a, b;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(png_pixels(dir + "/f" + std::to_string(form) + ".png", &a, &w, &h));
        ASSERT_TRUE(png_pixels(dir + "/out-00" + std::to_string(form) + ".png", &b,
                               &w, &h));
        EXPECT_TRUE(same_bytes(a, b));
    }
}

TEST_F(Maskgen, ARestBehindTheLastFrameIsLeftOutWithANote)
{
    // 32003 bytes are one frame and a rest of 3. The note goes to the error stream, yet the status
    // stays 0 and the complete frame is written.
    put("m.da2", std::string(FRAME, '\x0F') + "abc");
    program_run r = run(MASKGEN, {"--to-png", "m.da2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "maskgen: m.da2: the last 3 bytes are no whole frame and are "
                     "left out\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"m-000.png", "m.da2"}));
}

// Runs four tools in a chain: PNG to MAG, the mask, the composite, and back to PNG. Each step must
// succeed before the next, which reads its files, so their statuses are checked with ASSERT.
TEST_F(Maskgen, ATransitionMakesARealComposite)
{
    // Two pictures of one colour each, and a wipe over three frames.
    auto solid = [](uint8_t r, uint8_t g, uint8_t b) {
        std::string rgb;
        for (int i = 0; i < WIDTH * HEIGHT; ++i)
            rgb += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
        return rgb_png(WIDTH, HEIGHT, rgb);
    };
    // The expected middle picture below repeats these colour bytes, so both places must change
    // together.
    put("back.png", solid(0x00, 0x00, 0xA0));
    put("layer.png", solid(0xF0, 0xC0, 0x00));
    ASSERT_EQ(run(PNG2MAG, {"back.png", "layer.png"}).status, 0);
    // No -o here: quoralen is then started with the two pictures only and has to find the mask
    // under its default name.
    ASSERT_EQ(run(MASKGEN, {"wipe-right", "-n", "3"}).status, 0);
    program_run q = run(QUORALEN, {"back.mag", "layer.mag"});
    ASSERT_EQ(q.status, 0);
    ASSERT_EQ(run(MAG2PNG, {"image0.mag", "image1.mag", "image2.mag"}).status, 0);

    std::string pixels[3];
    for (int k = 0; k < 3; ++k) {
        int32_t w = 0, h = 0;
        ASSERT_TRUE(png_pixels(dir + "/image" + std::to_string(k) + ".png",
                               &pixels[k], &w, &h));
    }
    std::string back, layer;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(png_pixels(dir + "/back.png", &back, &w, &h));
    ASSERT_TRUE(png_pixels(dir + "/layer.png", &layer, &w, &h));
    // The wipe's first frame is all background and its last all layer, so the outer composites
    // must equal the two source pictures.
    EXPECT_TRUE(same_bytes(pixels[0], back));
    EXPECT_TRUE(same_bytes(pixels[2], layer));
    std::string half;
    // Frame 1 of 3 is halfway, so columns 0 to 319 show the layer. The explicit length 3 is needed
    // because the colours contain zero bytes, which would end a plain string literal early or
    // leave it empty.
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            half += x < WIDTH / 2 ? std::string("\xF0\xC0\x00", 3)
                                  : std::string("\x00\x00\xA0", 3);
    EXPECT_TRUE(same_bytes(pixels[1], half));
}

TEST_F(Maskgen, FailuresSayWhatAndLeaveNothingBehind)
{
    std::string white(FRAME, '\xFF');
    png_layout small;
    small.width = 320;
    small.height = 200;
    small.color_type = PNG_COLOR_TYPE_GRAY;
    std::string grey_frame(WIDTH * HEIGHT, '\0');
    // Sets the pixel in column 5 of row 3 to 128. The expected message names it as (5, 3), which
    // also checks that column and row are not swapped.
    grey_frame[WIDTH * 3 + 5] = '\x80';
    png_layout grey;
    grey.width = WIDTH;
    grey.height = HEIGHT;
    grey.color_type = PNG_COLOR_TYPE_GRAY;
    png_layout translucent;
    translucent.width = WIDTH;
    translucent.height = HEIGHT;
    translucent.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    std::string translucent_rows(2 * WIDTH * HEIGHT, '\xFF');
    // With two bytes per pixel, offset 1 is the alpha of pixel (0, 0); 0x7F is the 127 in the
    // expected message.
    translucent_rows[1] = '\x7F';
    // Each case gives a label, the files to create first, the arguments, the exit status and the
    // exact error text. In the grey pixel case a good picture comes first, so the failure strikes
    // when one frame has already gone to the pending output. In the case of the existing PNG only
    // the second name is taken, so the refusal must come before m-000.png is written.
    const failure_case cases[] = {
        {"wrong size", {{"small.png", png_bytes(small, std::string(64000, '\0'), 320)}},
         {"--from-png", "small.png"}, 1,
         "maskgen: small.png: 320 x 200 pixels; a mask frame is 640 x 400\n"},
        {"grey pixel", {{"good.png", frame_png(white, 0)},
                        {"grey.png", png_bytes(grey, grey_frame, WIDTH)}},
         {"--from-png", "good.png", "grey.png"}, 1,
         "maskgen: grey.png: pixel (5, 3) is neither black nor white (red 128, "
         "green 128, blue 128, alpha 255)\n"},
        {"transparent pixel",
         {{"see.png", png_bytes(translucent, translucent_rows, 2 * WIDTH)}},
         {"--from-png", "see.png"}, 1,
         "maskgen: see.png: pixel (0, 0) is neither black nor white (red 255, "
         "green 255, blue 255, alpha 127)\n"},
        {"no PNG", {{"text.png", "not a picture"}}, {"--from-png", "text.png"}, 1,
         "maskgen: text.png: not a PNG file\n"},
        {"missing PNG", {}, {"--from-png", "gone.png"}, 1,
         "maskgen: gone.png: cannot open it (No such file or directory)\n"},
        {"missing mask", {}, {"--to-png", "gone.da2"}, 1,
         "maskgen: gone.da2: cannot open it (No such file or directory)\n"},
        {"mask without a frame", {{"short.da2", std::string(100, '\0')}},
         {"--to-png", "short.da2"}, 1,
         "maskgen: short.da2: holds no whole frame (100 bytes; a frame is 32000)\n"},
        {"a PNG frame exists", {{"m.da2", std::string(2 * FRAME, '\0')},
                                {"m-001.png", "old"}},
         {"--to-png", "m.da2"}, 1,
         "maskgen: m-001.png: a file exists (use --force)\n"},
        {"output exists", {{"quoralen.da2", "old"}}, {"wipe-up"}, 1,
         "maskgen: quoralen.da2: a file exists (use --force)\n"},
        {"unknown transition", {}, {"fade"}, 2,
         "maskgen: no transition is called \"fade\" (--help lists them)\n"},
        {"two transitions", {}, {"wipe-up", "wipe-down"}, 2,
         "maskgen: give one transition (--help lists them)\n"},
        {"one frame", {}, {"-n", "1", "wipe-up"}, 2,
         "maskgen: --frames wants a number from 2 to 4095, not \"1\"\n"},
        {"too many frames", {}, {"--frames=4096", "wipe-up"}, 2,
         "maskgen: --frames wants a number from 2 to 4095, not \"4096\"\n"},
        {"size 0", {}, {"-s", "0", "blinds"}, 2,
         "maskgen: --size wants a number from 1 to 640, not \"0\"\n"},
        {"both directions", {}, {"--to-png", "--from-png", "x"}, 2,
         "maskgen: --from-png and --to-png exclude each other\n"},
        {"nothing to do", {}, {}, 2,
         "maskgen: no input given (--help tells how to use it)\n"},
        // Control bytes in a name are shown, not sent to the terminal.
        {"control bytes in a name", {}, {"--to-png", "gone\x1B[2J\n.da2"}, 1,
         "maskgen: gone\\x1B[2J\\x0A.da2: cannot open it (No such file or directory)\n"},
        {"control bytes in an output name", {{"q\x1B[2J\n.da2", "old"}},
         {"-o", "q\x1B[2J\n.da2", "wipe-up"}, 1,
         "maskgen: q\\x1B[2J\\x0A.da2: a file exists (use --force)\n"},
        {"control bytes in a transition", {}, {"fade\x1B[2J\n"}, 2,
         "maskgen: no transition is called \"fade\\x1B[2J\\x0A\" (--help lists them)\n"},
    };
    for (const failure_case &c : cases)
        expect_failure(MASKGEN, c);
}

// A PNG of a few kilobytes whose header claims 32767 x 32767 pixels (four
// gigabytes of colours): refused from its header, within an address space
// of 200 MB, where reading it first runs out of memory.
TEST_F(Maskgen, AFrameClaimingALargePictureIsRefusedFromItsHeader)
{
    // The good frame comes first, so the refusal happens in the middle of a run and not at its
    // start.
    const failure_case bomb = {
        "32767 x 32767", {{"good.png", frame_png(std::string(FRAME, '\xFF'), 0)},
                          {"bomb.png", png_claiming(32767, 32767, 64)}},
        {"--from-png", "good.png", "bomb.png"}, 1,
        "maskgen: bomb.png: 32767 x 32767 pixels; a mask frame is 640 x 400\n"};
    // 200u << 20 is 200 * 1048576 bytes, the limit on the address space.
    expect_failure(MASKGEN, bomb, 200u << 20);
}

TEST_F(Maskgen, HelpListsEveryTransition)
{
    program_run help = run(MASKGEN, {"--help"});
    EXPECT_EQ(help.status, 0);
    // With start position 0, rfind can match only at the very beginning, so this checks that the
    // help starts with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: maskgen [OPTION]... TRANSITION\n", 0), 0u);
    // The line break and two spaces before the name and the space after it match one row of the
    // list, so "blinds" is not found in the row of "blinds-vertical".
    for (const char *name : TRANSITION_NAMES)
        EXPECT_NE(help.out.find("\n  " + std::string(name) + " "), std::string::npos)
            << name;
    program_run version = run(MASKGEN, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "maskgen (Quoralen tool set) 1.1\n");
}

} // namespace
