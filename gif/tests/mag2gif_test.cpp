// SPDX-License-Identifier: MIT
// mag2gif run as a user runs it: the GIF read back with giflib, every
// frame's pixels through its own colour table compared with the library's
// decoding of its MAG frame, the delays and the looping; and the failures
// (message, exit status, nothing left behind).
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "picture_fixtures.h"
#include "test_support.h"

namespace {

// Runs the built mag2gif on MAG files in a scratch directory and checks the GIF, the messages, the
// exit status and the files left there. `frame` and with_mode make the inputs, the fixture's put
// and run store them and start the program, and expect_gif compares what read_gif finds with
// decoded_rgb. Pixels are compared as colours, with giflib reading one side and the library's MAG
// decoder the other, so a wrong index and a wrong colour table both show.
const std::string MAG2GIF = MAG2GIF_PATH;

// Where the MAG header's screen mode byte lies in a file of this library.
const size_t SCREEN_MODE_AT = 34 + 3;

// A frame of width x height whose pixel (x, y) has the colour number
// (x + y * step + k) mod `colours` of a palette that depends on k.
std::string frame(int width, int height, int colours, int step, int k)
{
    // Green falls by one per entry, so up to 256 entries are all distinct. `k` shifts the red, so
    // frames with different `k` have different colour tables.
    std::vector<rgb> palette(colours);
    for (int i = 0; i < colours; ++i)
        palette[i] = {static_cast<uint8_t>(i * 37 + k), static_cast<uint8_t>(255 - i),
                      static_cast<uint8_t>(i * k)};
    const std::string mag = encode_mag(make_raw_indexed(width, height, palette.data(),
        [=](int x, int y) { return (x + y * step + k) % colours; }));
    // with_mode writes at this offset, so the file has to reach past it.
    EXPECT_GT(mag.size(), SCREEN_MODE_AT);
    return mag;
}

// Works on its own copy and only adds bits: the tests use 0x01 for 200-line pictures and 0x02 for
// 8 colours.
std::string with_mode(std::string mag, uint8_t bits)
{
    mag[SCREEN_MODE_AT] = static_cast<char>(mag[SCREEN_MODE_AT] | bits);
    return mag;
}

// A frame of a GIF as giflib reads it back: its pixels as red, green, blue
// through its colour table, and its graphics control.
struct gif_frame {
    // Starts at -1, which no correct frame has, since expect_gif wants 0.
    int left = -1, top = -1, width = 0, height = 0;
    int entries = 0;              // of its local colour table, 0 when none
    std::string rgb;
    GraphicsControlBlock control{};
};

struct gif_picture {
    // Set only when giflib has read the whole file; the other fields mean nothing before that.
    bool read = false;
    std::string version;          // the file's first 6 bytes
    int width = 0, height = 0;
    bool global_table = false;
    std::vector<gif_frame> frames;
    bool loops = false;           // a NETSCAPE2.0 extension repeating forever
};

gif_picture read_gif(const std::string &path)
{
    gif_picture picture;
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr)
        return picture;
    // Decodes every frame into memory that belongs to `gif`, so all that is needed is copied out
    // before DGifCloseFile.
    if (DGifSlurp(gif) == GIF_OK) {
        picture.read = true;
        picture.width = gif->SWidth;
        picture.height = gif->SHeight;
        picture.global_table = gif->SColorMap != nullptr;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage &image = gif->SavedImages[i];
            gif_frame f;
            f.left = image.ImageDesc.Left;
            f.top = image.ImageDesc.Top;
            f.width = image.ImageDesc.Width;
            f.height = image.ImageDesc.Height;
            const ColorMapObject *map = image.ImageDesc.ColorMap;
            f.entries = map != nullptr ? map->ColorCount : 0;
            // Without a local colour table the pixels stay empty, and the size check in expect_gif
            // fails.
            for (int p = 0; map != nullptr && p < f.width * f.height; ++p) {
                // An index past the table gets a fixed colour, so that nothing is read beyond the
                // map.
                const int index = image.RasterBits[p];
                const GifColorType c = index < map->ColorCount ? map->Colors[index]
                                                               : GifColorType{1, 2, 3};
                f.rgb += {char(c.Red), char(c.Green), char(c.Blue)};
            }
            DGifSavedExtensionToGCB(gif, i, &f.control);
            // giflib keeps one application extension as two blocks in a row, the 11-byte name and
            // then the 3-byte data, so each block is looked at together with its successor. As the
            // extension stands before the first image, it is found among that image's blocks.
            for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
                const ExtensionBlock &b = image.ExtensionBlocks[e];
                const ExtensionBlock &next = image.ExtensionBlocks[e + 1];
                if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                    std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 &&
                    std::memcmp(next.Bytes, "\x01\x00\x00", 3) == 0)
                    picture.loops = true;
            }
            picture.frames.push_back(f);
        }
    }
    DGifCloseFile(gif, &error);
    // Taken from the file's own bytes, which also keeps it apart from what giflib made of them.
    picture.version = read_file(path).substr(0, 6);
    return picture;
}

// The pixels of a MAG frame as the library decodes it, every line `repeat`
// times.
std::string decoded_rgb(const std::string &mag, int repeat)
{
    // The decoded picture starts with 4 bytes, the first two being the width with the high byte
    // first, followed by lines of 3 bytes a pixel. A width of 40 arrives as 0x00, 0x28 and makes
    // lines of 120 bytes.
    const std::string raw = decode_mag(mag);
    if (raw.size() < 4)
        return "";
    const int width = (uint8_t(raw[0]) << 8) | uint8_t(raw[1]);
    const size_t line = size_t(width) * 3;
    std::string rgb;
    // Takes whole lines only, and repeats each right after itself: with `repeat` 2, lines A and B
    // become A A B B, the order --double-lines has to write.
    for (size_t at = 4; at + line <= raw.size(); at += line)
        for (int r = 0; r < repeat; ++r)
            rgb += raw.substr(at, line);
    return rgb;
}

class Mag2gif : public ::testing::Test {
protected:
    void SetUp() override { dir = make_scratch_dir("mag2gif"); }
    void TearDown() override { remove_tree(dir); }
    // Runs inside the scratch directory, so the tests give bare file names and the messages show
    // them that way.
    program_run run(const std::vector<std::string> &args) { return run_program(MAG2GIF, args, dir); }
    void put(const std::string &name, const std::string &bytes) { write_file(dir + "/" + name, bytes); }

    // Expects the GIF `name` to hold `frames` in order, each as the library
    // decodes it (lines `repeat` times), with `delay` and a local colour
    // table of `entries[k]` entries.
    void expect_gif(const std::string &name, const std::vector<std::string> &frames,
                    const std::vector<int> &entries, int repeat, int delay, bool loops)
    {
        const gif_picture gif = read_gif(dir + "/" + name);
        // An ASSERT leaves only this function; the calling test goes on with its next line.
        ASSERT_TRUE(gif.read) << name;
        EXPECT_EQ(gif.version, "GIF89a");
        EXPECT_FALSE(gif.global_table);
        EXPECT_EQ(gif.loops, loops);
        // The loop below indexes both lists with one `k`, so their lengths have to agree first;
        // `entries` must have as many values as `frames`.
        ASSERT_EQ(gif.frames.size(), frames.size());
        for (size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const gif_frame &f = gif.frames[k];
            EXPECT_EQ(f.left, 0);
            EXPECT_EQ(f.top, 0);
            // Compares the frames only with the GIF's own screen, not with a number; tests that
            // care about the absolute size check it themselves.
            EXPECT_EQ(f.width, gif.width);
            EXPECT_EQ(f.height, gif.height);
            EXPECT_EQ(f.entries, entries[k]);
            // Tells missing pixels apart from wrong colours, which the next check finds.
            EXPECT_EQ(f.rgb.size(), size_t(f.width) * f.height * 3);
            // Compared as a bool, so that a mismatch prints these words and not thousands of
            // binary bytes.
            EXPECT_TRUE(f.rgb == decoded_rgb(frames[k], repeat)) << "the pixels differ";
            EXPECT_EQ(f.control.DelayTime, delay);
            EXPECT_EQ(f.control.TransparentColor, NO_TRANSPARENT_COLOR);
        }
    }

    std::string dir;
};

TEST_F(Mag2gif, EveryFrameWithItsOwnPaletteAndPixels)
{
    // 16 colours, 256 colours, and 8 colours (a 16-colour file of at most 8
    // colours marked as an 8-colour one).
    const std::vector<std::string> frames = {
        frame(40, 12, 16, 3, 1), frame(40, 12, 200, 7, 2),
        with_mode(frame(40, 12, 8, 1, 3), 0x02), frame(40, 12, 16, 5, 4)};
    std::vector<std::string> names;
    for (size_t k = 0; k < frames.size(); ++k) {
        names.push_back("image" + std::to_string(k) + ".mag");
        put(names.back(), frames[k]);
    }
    // Without -o the GIF takes its name from the first frame, here image0.gif.
    const program_run r = run(names);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    const gif_picture gif = read_gif(dir + "/image0.gif");
    EXPECT_EQ(gif.width, 40);
    EXPECT_EQ(gif.height, 12);
    // The frame of 200 colours is expected with 256 entries, the next size a GIF table can have.
    expect_gif("image0.gif", frames, {16, 256, 8, 16}, 1, 10, true);
    names.push_back("image0.gif");
    // The directory must hold the inputs and the GIF and nothing else, such as a temporary file.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(list_dir(dir), names);
}

TEST_F(Mag2gif, DelayOnceAndDoubledLines)
{
    // Both frames carry the 200-line flag, yet the first run, without -d, must leave them at 5
    // lines.
    const std::vector<std::string> frames = {with_mode(frame(24, 5, 16, 2, 1), 0x01),
                                             with_mode(frame(24, 5, 256, 3, 2), 0x01)};
    put("a.mag", frames[0]);
    put("b.mag", frames[1]);
    program_run r = run({"--delay", "25", "--once", "-o", "plain.gif", "a.mag", "b.mag"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_gif("plain.gif", frames, {16, 256}, 1, 25, false);
    // Also tries the shortest delay and the --delay=N spelling.
    r = run({"-d", "--delay=0", "-o", "doubled.gif", "a.mag", "b.mag"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_gif("doubled.gif", frames, {16, 256}, 2, 0, true);
    // 2 x 5 lines. expect_gif compares the frames' heights only with the screen's, so the number
    // is checked here.
    EXPECT_EQ(read_gif(dir + "/doubled.gif").height, 10);
    // -d leaves pictures without the 200-line flag as they are.
    put("c.mag", frame(24, 5, 16, 2, 1));
    // Nothing but -d is given, so this also covers the default delay of 10 and the looping.
    r = run({"-d", "c.mag"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_gif("c.gif", {frame(24, 5, 16, 2, 1)}, {16}, 1, 10, true);
}

TEST_F(Mag2gif, SalvageTakesADamagedFrameWithAWarning)
{
    const std::string whole = frame(32, 8, 16, 3, 1);
    // The last 4 bytes belong to the pixel data, which is why the warning counts 4 missing bytes
    // there.
    const std::string cut = whole.substr(0, whole.size() - 4);
    put("a.mag", whole);
    put("cut.mag", cut);
    const program_run r = run({"--salvage", "a.mag", "cut.mag"});
    // Salvaged damage does not change the exit status; only the warning tells of it.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "mag2gif: warning: cut.mag: damaged: pixel data is missing 4 bytes, "
                     "1 area is stored past the end of the file\n");
    // The cut frame is compared with the library's decoding of the same cut file, so what the
    // decoder makes of the missing part has to appear in the GIF unchanged.
    expect_gif("a.gif", {whole, cut}, {16, 16}, 1, 10, true);
}

TEST_F(Mag2gif, AFrameAtMaxPixelsIsTaken)
{
    // 16 x 4 is exactly the 64 allowed below. The limit itself still passes;
    // FailuresLeaveNothingBehind has the same frame refused at 63.
    const std::string a = frame(16, 4, 16, 1, 1);
    put("a.mag", a);
    const program_run r = run({"--max-pixels", "64", "a.mag"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    expect_gif("a.gif", {a}, {16}, 1, 10, true);
}

TEST_F(Mag2gif, ForceReplacesTheOutput)
{
    put("a.mag", frame(8, 2, 16, 1, 1));
    put("a.gif", "old");
    program_run r = run({"a.mag"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mag2gif: a.gif: a file exists (use --force)\n");
    // A refused run must leave the old file as it was, not merely report it.
    EXPECT_EQ(read_file(dir + "/a.gif"), "old");
    r = run({"-f", "a.mag"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_gif("a.gif", {frame(8, 2, 16, 1, 1)}, {16}, 1, 10, true);
}

TEST_F(Mag2gif, FailuresLeaveNothingBehind)
{
    const std::string a = frame(16, 4, 16, 1, 1);
    const std::string cut = a.substr(0, a.size() - 3);
    // Each case lists the files to put, the arguments, and the exact status and messages expected.
    // The frame claiming 8192 x 8192 has 67108864 pixels, just the default limit, so it passes the
    // size check and fails as damaged; at two pixels a byte that is 33554432 missing bytes.
    const struct {
        const char *what;
        // Name and contents, listed in sorted order, because the names are compared with the
        // directory's listing as they stand.
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
        // 1 when the GIF could not be written, 2 when the command line was wrong.
        int status;
        std::string err;
    } cases[] = {
        {"a frame that is not MAG", {{"a.mag", a}, {"b.mag", "GIF89a"}}, {"a.mag", "b.mag"}, 1,
         "mag2gif: b.mag: not a MAG picture\n"},
        {"a frame that is missing", {{"a.mag", a}}, {"a.mag", "b.mag"}, 1,
         "mag2gif: b.mag: cannot open it (No such file or directory)\n"},
        {"a damaged frame", {{"a.mag", a}, {"cut.mag", cut}}, {"a.mag", "cut.mag"}, 1,
         "mag2gif: cut.mag: damaged: pixel data is missing 3 bytes, 1 area is stored past the "
         "end of the file; --salvage takes it anyway\n"},
        // 114 bytes: decoded to the end for the damage report, no further.
        {"a frame whose header claims 8192 x 8192 pixels", {{"large.mag", mag_claiming(8192, 8192)}},
         {"large.mag"}, 1,
         "mag2gif: large.mag: damaged: pixel data is missing 33554432 bytes, flag A is "
         "missing 1048573 bytes; --salvage takes it anyway\n"},
        {"a frame whose header claims more than --max-pixels",
         {{"a.mag", a}, {"largest.mag", mag_claiming(32767, 32767)}}, {"a.mag", "largest.mag"}, 1,
         "mag2gif: largest.mag: its header claims 32767 x 32767 pixels, more than "
         "--max-pixels=67108864\n"},
        {"a frame of more pixels than --max-pixels=N", {{"a.mag", a}}, {"--max-pixels=63", "a.mag"},
         1, "mag2gif: a.mag: its header claims 16 x 4 pixels, more than --max-pixels=63\n"},
        {"--max-pixels of 0", {{"a.mag", a}}, {"--max-pixels=0", "a.mag"}, 2,
         "mag2gif: --max-pixels wants a number from 1 to 1073676289, not \"0\"\n"},
        {"frames of two sizes", {{"a.mag", a}, {"b.mag", frame(16, 5, 16, 1, 1)}},
         {"a.mag", "b.mag"}, 1, "mag2gif: b.mag: makes a frame of 16 x 5 pixels, a.mag one of 16 x 4\n"},
        {"-d makes the sizes differ", {{"a.mag", a}, {"b.mag", with_mode(a, 0x01)}},
         {"-d", "a.mag", "b.mag"}, 1,
         "mag2gif: b.mag: makes a frame of 16 x 8 pixels, a.mag one of 16 x 4\n"},
        {"the output is an input", {{"a.mag", a}, {"b.mag", a}}, {"-f", "-o", "b.mag", "a.mag", "b.mag"},
         1, "mag2gif: b.mag: is the input b.mag; an output never replaces its input\n"},
        {"a delay too long", {{"a.mag", a}}, {"--delay", "65536", "a.mag"}, 2,
         "mag2gif: --delay wants a number from 0 to 65535, not \"65536\"\n"},
        {"no frames", {}, {"--once"}, 2, "mag2gif: no input given (--help tells how to use it)\n"},
        {"an unknown option", {{"a.mag", a}}, {"--loop", "a.mag"}, 2,
         "mag2gif: unknown option --loop (--help lists the options)\n"},
        // Control bytes in names are shown, not sent to the terminal.
        {"control bytes in a frame's name", {{"a.mag", a}, {"z\x1B[2J\n.mag", "GIF89a"}},
         {"a.mag", "z\x1B[2J\n.mag"}, 1, "mag2gif: z\\x1B[2J\\x0A.mag: not a MAG picture\n"},
        {"control bytes in the output's name", {{"a.mag", a}, {"o\x1B[2J\n.gif", "old"}},
         {"-o", "o\x1B[2J\n.gif", "a.mag"}, 1,
         "mag2gif: o\\x1B[2J\\x0A.gif: a file exists (use --force)\n"},
    };
    // The cases share one scratch directory, so each has to start and end with it empty.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const auto &[name, bytes] : c.files) {
            put(name, bytes);
            names.push_back(name);
        }
        const program_run r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // Neither a GIF nor a temporary file may have joined the case's own files, even where the
        // first frame had already been written when the second failed.
        EXPECT_EQ(list_dir(dir), names);
        for (const auto &[name, bytes] : c.files) {
            // Matters most where -f and -o name an input, and where the output already exists.
            EXPECT_TRUE(read_file(dir + "/" + name) == bytes) << name << " changed";
            // Removes only the files this case put there, so anything the program left would also
            // fail the cases after it.
            std::remove((dir + "/" + name).c_str());
        }
    }
}

}  // namespace
