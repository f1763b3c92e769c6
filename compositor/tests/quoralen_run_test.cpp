// SPDX-License-Identifier: MIT
// Whole runs of quoralen in scratch directories: the console output byte for
// byte (Shift-JIS), the exit status and the files on disk afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fault_shim.h"
#include "frame_model.h"
#include "magimage.h"
#include "picture_fixtures.h"
#include "run_checks.h"
#include "program_texts.h"
#include "test_support.h"

static const std::string &BANNER = QUORALEN_BANNER;

static const std::string &USAGE = QUORALEN_USAGE;

static std::string data_line(const std::string &name)
{
    return "\n" SQ "data filename     : " + name + "\n";
}
static std::string read_line(const std::string &name)
{
    return "\n" SQ "read filename     : " + name + "\r";
}
static std::string frame_line(int index)
{
    return "\nfile No." + std::to_string(index + 1) + "           : IMAGE" +
           std::to_string(index) + ".MAG <\b";
}
static const std::string SYNTHESIZE = "\n" SQ "synthesize graphic data now...\n";
static const std::string OUTPUT = "\n" SQ "output MAG file now...\n";

// What a run prints from its data file line to its end.
struct run_text {
    std::string mask_name = "quoralen.da2";
    std::string space = NOT_USE_TEMP;    // work-space lines and the use line
    std::string back = "back.mag", layer = "layer.mag";
    std::string back_error, layer_error;
    size_t mask_bytes = 0;
    std::map<int, std::string> frame_errors;
};

static std::string expected_output(const run_text &t)
{
    std::string text = BANNER + data_line(t.mask_name) + t.space + read_line(t.back) +
                       t.back_error + read_line(t.layer) + t.layer_error + SYNTHESIZE;
    int complete = static_cast<int>(t.mask_bytes / 32000);
    size_t rest = t.mask_bytes % 32000;
    for (int f = 0; f < complete; ++f)
        text += bar_line(f + 1, 10);
    text += bar_line(complete + 1, static_cast<int>((rest + 3199) / 3200)) + BAR_CLOSING;
    text += OUTPUT;
    for (int f = 0; f < complete; ++f) {
        text += frame_line(f);
        auto error = t.frame_errors.find(f);
        if (error != t.frame_errors.end())
            text += error->second;
    }
    return text + COMPLETED;
}

// ---------------------------------------------------------------------------
// Pictures and masks

static const rgb BACK_COLOURS[] = {
    {0x00, 0x00, 0x00}, {0xF0, 0x00, 0x00}, {0x00, 0xF0, 0x00}, {0x00, 0x00, 0xF0}};
static const rgb LAYER_COLOURS[] = {
    {0xF0, 0xF0, 0x00}, {0x00, 0xF0, 0xF0}, {0xF0, 0x00, 0xF0}, {0x70, 0x70, 0x70}};

// 640 x 16 pictures: the frames show them in their first 16 rows and 0xFF
// (white) below, where neither input has pixels.
static std::string small_back_raw()
{
    return make_raw_indexed(640, 16, BACK_COLOURS, [](int x, int) { return x / 160; });
}
static std::string small_layer_raw()
{
    return make_raw_indexed(640, 16, LAYER_COLOURS, [](int, int y) { return y / 4; });
}
// 640 x 400 pictures that fill the whole frame.
static std::string full_back_raw()
{
    return make_raw_indexed(640, 400, BACK_COLOURS, [](int x, int y) { return (x / 40 + y / 50) % 4; });
}
static std::string full_layer_raw()
{
    return make_raw_indexed(640, 400, LAYER_COLOURS, [](int x, int y) { return (x / 64 + y / 20) % 4; });
}

// The mask bytes of frame k: a pattern that differs from frame to frame.
static std::string mask_frame(int k)
{
    std::string bytes(32000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 29 + static_cast<size_t>(k) * 71) ^ (i >> 4));
    return bytes;
}
static std::string mask_data(int frames, size_t rest = 0)
{
    std::string bytes;
    for (int k = 0; k < frames; ++k)
        bytes += mask_frame(k);
    return bytes + mask_frame(frames).substr(0, rest);
}

// A 640 x 1 picture of 250 colours: a frame that takes half of each of two
// such pictures has more colours than a MAG picture holds.
static std::string many_colour_row(int base)
{
    return make_raw(640, 1, [base](int x, int) {
        int c = x % 250;
        return rgb{static_cast<uint8_t>(base), static_cast<uint8_t>(c), static_cast<uint8_t>(c / 2)};
    });
}

// The mask bytes of a frame whose first row takes its left half from the
// background and its right half from the layer, and the rest from the
// background.
static std::string half_row_frame()
{
    std::string bytes(32000, '\0');
    for (size_t i = 40; i < 80; ++i)
        bytes[i] = '\xFF';
    return bytes;
}

static std::string pixels_of(const std::string &raw) { return raw.substr(4); }

class QuoralenRun : public ProgramRunTest {
protected:
    QuoralenRun() : ProgramRunTest(QUORALEN_PATH) {}

    // Writes the two pictures as MAG files; keeps their pixel bytes.
    void put_pictures(const std::string &back_raw, const std::string &layer_raw,
                      const std::string &back = "back.mag",
                      const std::string &layer = "layer.mag")
    {
        put(back, encode_mag(back_raw));
        put(layer, encode_mag(layer_raw));
        back_pixels = pixels_of(back_raw);
        layer_pixels = pixels_of(layer_raw);
    }
    // Output picture k holds frame k of `mask`, encoded.
    void expect_frames(const std::string &mask, int frames)
    {
        for (int k = 0; k < frames; ++k) {
            std::string frame = composite(mask.substr(static_cast<size_t>(k) * 32000, 32000),
                                          back_pixels, layer_pixels);
            EXPECT_TRUE(read_file(path(image_name(k))) == encode_mag(frame))
                << image_name(k);
        }
    }
    // A completed run over `mask`: its whole output and every picture.
    void expect_completed(const program_run &r, run_text t, const std::string &mask)
    {
        EXPECT_EQ(r.status, 0);
        t.mask_bytes = mask.size();
        EXPECT_EQ(r.out, expected_output(t));
        expect_frames(mask, static_cast<int>(mask.size() / 32000));
    }
    std::string back_pixels, layer_pixels;
};

static std::vector<std::string> with_images(std::vector<std::string> names, int frames)
{
    for (int k = 0; k < frames; ++k)
        names.push_back(image_name(k));
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------------------
// Command line and mask data

TEST_F(QuoralenRun, FewerThanTwoArgumentsPrintTheUsage)
{
    for (const auto &args : std::vector<std::vector<std::string>>{{}, {"back.mag"}}) {
        program_run r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, BANNER + USAGE);
        EXPECT_TRUE(list_dir(dir).empty());
    }
}

TEST_F(QuoralenRun, AMaskDataFileThatCannotBeOpenedEndsTheRun)
{
    put_pictures(small_back_raw(), small_layer_raw());
    struct { std::vector<std::string> args; const char *name; } cases[] = {
        {{"back.mag", "layer.mag"}, "quoralen.da2"},
        {{"back.mag", "layer.mag", "masks\\wipe.da2", "ignored"}, "masks\\wipe.da2"},
    };
    for (const auto &c : cases) {
        program_run r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, BANNER + "\n" SQ "cannot open data file : " + c.name + "\n" + USAGE);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"back.mag", "layer.mag"}));
    }
}

TEST_F(QuoralenRun, AnEmptyMaskDataFileWritesNoPicture)
{
    put_pictures(small_back_raw(), small_layer_raw());
    put("quoralen.da2", "");
    program_run r = run({"back.mag", "layer.mag"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              BANNER +
              "\n\x81\xA1" "data filename     : quoralen.da2\n"
              "\x81\xA1" "not use temporary drive.\n"
              "\n\x81\xA1" "read filename     : back.mag\r"
              "\n\x81\xA1" "read filename     : layer.mag\r"
              "\n\x81\xA1" "synthesize graphic data now...\n"
              "\n__________     file : No.1\r"
              "\r                                 \r"
              "\n\x81\xA1" "output MAG file now...\n"
              "\n\n\x81\xA1" "completed.\n");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"back.mag", "layer.mag", "quoralen.da2"}));
}

struct mask_case {
    int frames;
    size_t rest;
};

class QuoralenMaskData : public QuoralenRun,
                         public ::testing::WithParamInterface<mask_case> {};

TEST_P(QuoralenMaskData, WritesOnePicturePerCompleteFrame)
{
    put_pictures(small_back_raw(), small_layer_raw());
    std::string mask = mask_data(GetParam().frames, GetParam().rest);
    put("wipe.da2", mask);
    program_run r = run({"back.mag", "layer.mag", "wipe.da2"});
    run_text t;
    t.mask_name = "wipe.da2";
    expect_completed(r, t, mask);
    EXPECT_EQ(list_dir(dir),
              with_images({"back.mag", "layer.mag", "wipe.da2"}, GetParam().frames));
}

INSTANTIATE_TEST_SUITE_P(Sizes, QuoralenMaskData,
                         ::testing::Values(mask_case{1, 0}, mask_case{2, 0},
                                           mask_case{2, 100}, mask_case{1, 31999}));

TEST_F(QuoralenRun, ElevenFramesNameTheEleventhInHexadecimal)
{
    put_pictures(small_back_raw(), small_layer_raw());
    // Two masks in turn: frames 0, 2, 4 ... are equal, and so are 1, 3, 5 ...
    std::string mask;
    for (int k = 0; k < 11; ++k)
        mask += mask_frame(k % 2);
    put("quoralen.da2", mask);
    program_run r = run({"back.mag", "layer.mag"});
    EXPECT_EQ(r.status, 0);
    run_text t;
    t.mask_bytes = mask.size();
    EXPECT_EQ(r.out, expected_output(t));
    EXPECT_NE(r.out.find("\nfile No.11           : IMAGE10.MAG <\b"), std::string::npos);
    std::string even = encode_mag(composite(mask_frame(0), back_pixels, layer_pixels));
    std::string odd = encode_mag(composite(mask_frame(1), back_pixels, layer_pixels));
    for (int k = 0; k < 11; ++k)
        EXPECT_TRUE(read_file(path(image_name(k))) == (k % 2 ? odd : even)) << k;
    EXPECT_EQ(image_name(10), "imagea.mag");
    EXPECT_EQ(list_dir(dir), with_images({"back.mag", "layer.mag", "quoralen.da2"}, 11));
}

TEST_F(QuoralenRun, FullSizePicturesFillTheWholeFrame)
{
    put_pictures(full_back_raw(), full_layer_raw());
    std::string mask = mask_data(1);
    put("quoralen.da2", mask);
    program_run r = run({"back.mag", "layer.mag"});
    expect_completed(r, run_text(), mask);
}

// Too many frames for the signed 16-bit frame count: refused before any work
// file is made.  The mask data files are sparse, so they cost no room.
TEST_F(QuoralenRun, MoreFramesThanTheFrameCountHoldsAreRefused)
{
    put_pictures(small_back_raw(), small_layer_raw());
    write_file(path("quoralen.da2"), "");
    std::filesystem::resize_file(path("quoralen.da2"), 32767ULL * 32000);
    std::string tmp = path("tmp");
    make_subdir("tmp");
    program_run r = run({"back.mag", "layer.mag"}, {{"TMP", tmp}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + data_line("quoralen.da2") +
                         "\n" SQ "too many frames in data file : 32767 (at most 32766)\n");
    EXPECT_EQ(list_dir(dir),
              (std::vector<std::string>{"back.mag", "layer.mag", "quoralen.da2", "tmp"}));
    EXPECT_TRUE(list_dir(tmp).empty());
}

TEST_F(QuoralenRun, TheLargestFrameCountIsAccepted)
{
    // 32766 complete frames pass the check; the missing background then ends
    // the run before any frame is made.
    put("layer.mag", encode_mag(small_layer_raw()));
    write_file(path("quoralen.da2"), "");
    std::filesystem::resize_file(path("quoralen.da2"), 32766ULL * 32000 + 31999);
    program_run r = run({"back.mag", "layer.mag"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + data_line("quoralen.da2") + NOT_USE_TEMP + read_line("back.mag") +
                         "\ncannot open [ back.mag ]\n");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"layer.mag", "quoralen.da2"}));
}

// ---------------------------------------------------------------------------
// TMP and the work-space check

TEST_F(QuoralenRun, TmpSetEmptyCountsAsNotSet)
{
    put_pictures(small_back_raw(), small_layer_raw());
    std::string mask = mask_data(1);
    put("quoralen.da2", mask);
    program_run r = run({"back.mag", "layer.mag"}, {{"TMP", ""}});
    expect_completed(r, run_text(), mask);
}

TEST_F(QuoralenRun, ATmpDirectoryThatDoesNotExistReportsNoRoom)
{
    put_pictures(small_back_raw(), small_layer_raw());
    std::string mask = mask_data(1);
    put("quoralen.da2", mask);
    std::string tmp = path("absent");
    program_run r = run({"back.mag", "layer.mag"}, {{"TMP", tmp}});
    run_text t;
    t.space = work_space_lines(tmp + "\\", 2336012, 10, "0") + NOT_USE_TEMP;
    expect_completed(r, t, mask);
    EXPECT_EQ(list_dir(dir), with_images({"back.mag", "layer.mag", "quoralen.da2"}, 1));
}

TEST_F(QuoralenRun, ATmpDirectoryWithRoomTakesTheWorkFiles)
{
    // TMP without and with its closing backslash give the same prefix.
    std::string tmp = path("tmp");
    for (const std::string &value : {tmp, tmp + "\\"}) {
        SCOPED_TRACE(value);
        remove_tree(tmp);
        make_subdir("tmp");
        put_pictures(small_back_raw(), small_layer_raw());
        std::string mask = mask_data(2, 5);
        put("quoralen.da2", mask);
        program_run r = run({"back.mag", "layer.mag"}, {{"TMP", value}});
        EXPECT_EQ(r.status, 0);
        run_text t;
        t.mask_bytes = mask.size();
        long long required = 24LL * 64005 + 8 + 1568008;
        t.space = work_space_lines(tmp + "\\", required, 10) + USE_TEMP;
        long long free_bytes = 0;
        EXPECT_TRUE(output_matches(r.out, expected_output(t), 10, &free_bytes)) << r.out;
        EXPECT_GT(free_bytes, required);
        expect_frames(mask, 2);
        EXPECT_TRUE(list_dir(tmp).empty());
        EXPECT_EQ(list_dir(dir),
                  with_images({"back.mag", "layer.mag", "quoralen.da2", "tmp"}, 2));
    }
}

TEST_F(QuoralenRun, WorkFilesLiveInAPrivateDirectoryUnderThePrefix)
{
    SKIP_WITHOUT_POSIX("the preloaded open failure shim");
    // A frame work file that cannot be created shows where the others went;
    // the run's directory goes with everything in it.
    put_pictures(small_back_raw(), small_layer_raw());
    put("quoralen.da2", mask_data(2));
    make_subdir("tmp");
    std::string tmp = path("tmp");
    program_run r = run_program(QUORALEN_PATH, {"back.mag", "layer.mag"}, dir,
                                shim_environment({{"TMP", tmp},
                                                  {"FAIL_OPEN_NAME", "image1.px"},
                                                  {"FAIL_OPEN_MODE", "w"}},
                                                 OPEN_FAILURE_SHIM_PATH));
    EXPECT_EQ(r.status, 1);
    std::string expected = BANNER + data_line("quoralen.da2") +
                           work_space_lines(tmp + "\\", 24LL * 64000 + 8 + 1568008, 10) +
                           USE_TEMP + read_line("back.mag") + read_line("layer.mag") +
                           SYNTHESIZE + bar_line(1, 10) + "\ncannot open px file:[ " + tmp +
                           "\\quoralen-XXXXXX\\image1.px ]( out_px )\n";
    long long free_bytes = 0;
    EXPECT_TRUE(output_matches(with_work_directories_masked(r.out), expected, 10, &free_bytes))
        << r.out;
    EXPECT_EQ(list_dir(tmp), std::vector<std::string>{});
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"back.mag", "layer.mag", "quoralen.da2", "tmp"}));
}

TEST_F(QuoralenRun, TheRequiredSpaceOfAHugeMaskDataFileStaysPositive)
{
    // 100 MB of mask data need 2401580508 bytes, more than any free-space
    // report can hold: the work files stay in the current directory.
    put("layer.mag", encode_mag(small_layer_raw()));
    write_file(path("quoralen.da2"), "");
    std::filesystem::resize_file(path("quoralen.da2"), 100000000);
    make_subdir("tmp");
    std::string tmp = path("tmp");
    program_run r = run({"missing.mag", "layer.mag"}, {{"TMP", tmp}});
    EXPECT_EQ(r.status, 1);
    std::string expected = BANNER + data_line("quoralen.da2") +
                           work_space_lines(tmp + "\\", 2401580508LL, 10) + NOT_USE_TEMP +
                           read_line("missing.mag") + "\ncannot open [ missing.mag ]\n";
    long long free_bytes = 0;
    EXPECT_TRUE(output_matches(r.out, expected, 10, &free_bytes)) << r.out;
    EXPECT_LT(free_bytes, 2401580508LL);
}

// ---------------------------------------------------------------------------
// Names

TEST_F(QuoralenRun, ArgumentsWithADirectoryPartDecodeIntoTheWorkDirectory)
{
    make_subdir("pics");
    put_pictures(small_back_raw(), small_layer_raw(), "pics/back.mag", "pics/layer.mag");
    // Files beside the pictures under the names that decoded pictures once
    // had stay as they are.
    put("pics/back.px", "mine");
    make_subdir("pics/layer.px");
    std::string mask = mask_data(1);
    put("quoralen.da2", mask);
    run_text t;
    t.back = "pics\\back.mag";
    t.layer = "pics/layer.mag";
    program_run r = run({t.back, t.layer});
    expect_completed(r, t, mask);
    EXPECT_EQ(list_dir(path("pics")),
              (std::vector<std::string>{"back.mag", "back.px", "layer.mag", "layer.px"}));
    EXPECT_EQ(read_file(path("pics/back.px")), "mine");
    EXPECT_EQ(list_dir(dir), with_images({"pics", "quoralen.da2"}, 1));
}

TEST_F(QuoralenRun, ADirectoryPartWorksUnderThePrefix)
{
    // Absolute and relative arguments: nothing of their directories is
    // needed under the prefix.
    make_subdir("pics");
    make_subdir("tmp");
    put_pictures(small_back_raw(), small_layer_raw(), "pics/back.mag", "pics/layer.mag");
    std::string mask = mask_data(1);
    put("quoralen.da2", mask);
    std::string tmp = path("tmp");
    run_text t;
    t.back = path("pics/back.mag");
    t.layer = "pics\\layer.mag";
    t.mask_bytes = mask.size();
    t.space = work_space_lines(tmp + "\\", 24LL * 32000 + 4 + 1568008, 10) + USE_TEMP;
    program_run r = run({t.back, t.layer}, {{"TMP", tmp}});
    EXPECT_EQ(r.status, 0);
    long long free_bytes = 0;
    EXPECT_TRUE(output_matches(r.out, expected_output(t), 10, &free_bytes)) << r.out;
    expect_frames(mask, 1);
    EXPECT_TRUE(list_dir(tmp).empty());
}

TEST_F(QuoralenRun, PicturesThatDifferOnlyInTheirExtensionAreBothComposited)
{
    put_pictures(full_back_raw(), full_layer_raw(), "A.MAG", "A.MKI");
    std::string mask = mask_data(2);
    put("quoralen.da2", mask);
    program_run r = run({"A.MAG", "A.MKI"});
    run_text t;
    t.back = "A.MAG";
    t.layer = "A.MKI";
    expect_completed(r, t, mask);
    EXPECT_EQ(list_dir(dir), with_images({"A.MAG", "A.MKI", "quoralen.da2"}, 2));
}

TEST_F(QuoralenRun, APictureNamedLikeAFrameWorkFileIsCompositedRight)
{
    // image1.mag decodes into a work file of its own, not into the work file
    // of frame 1 (the frame begun when the mask data ends), which synthesis
    // would empty while reading it.  With one frame, image1.mag is no output.
    put_pictures(small_back_raw(), small_layer_raw(), "image1.mag", "layer.mag");
    std::string mask = mask_data(1);
    put("quoralen.da2", mask);
    program_run r = run({"image1.mag", "layer.mag"});
    run_text t;
    t.back = "image1.mag";
    expect_completed(r, t, mask);
}

// ---------------------------------------------------------------------------
// Failures on the way

TEST_F(QuoralenRun, APictureThatIsNotMagGoesOnAsTheReaderLeftIt)
{
    const std::string not_mag = "PNG? no, just text\n";
    struct { bool back; } cases[] = {{true}, {false}};
    for (const auto &c : cases) {
        put_pictures(small_back_raw(), small_layer_raw());
        put(c.back ? "back.mag" : "layer.mag", not_mag);
        int16_t code = 0;
        std::string decoded = decode_mag(not_mag, &code);
        ASSERT_EQ(code, 6);   // "different file"
        (c.back ? back_pixels : layer_pixels) = decoded.size() > 4 ? decoded.substr(4) : "";
        std::string mask = mask_data(1);
        put("quoralen.da2", mask);
        program_run r = run({"back.mag", "layer.mag"});
        // The frames are made, but the run printed a "file error".
        EXPECT_EQ(r.status, 1);
        run_text t;
        t.mask_bytes = mask.size();
        (c.back ? t.back_error : t.layer_error) = "file error [ different file ]";
        EXPECT_EQ(r.out, expected_output(t));
        expect_frames(mask, 1);
        EXPECT_EQ(list_dir(dir), with_images({"back.mag", "layer.mag", "quoralen.da2"}, 1));
    }
}

// Names holding control bytes are used as typed; every message shows them
// in hexadecimal: the data file, both pictures and the work directory
// prefix from TMP.
TEST_F(QuoralenRun, ControlBytesInNamesAreShownNotSent)
{
    SKIP_WITHOUT_POSIX("file names with control bytes");
    const std::string escapes = "\x1B[2J\n", shown = "\\x1B[2J\\x0A";
    make_subdir("t" + escapes);
    const std::string tmp = path("t" + escapes);
    put_pictures(small_back_raw(), small_layer_raw(), "b" + escapes + ".mag",
                 "l" + escapes + ".mag");
    const std::string mask = mask_data(2, 5);
    put("m" + escapes + ".da2", mask);
    const std::vector<std::string> args = {"b" + escapes + ".mag", "l" + escapes + ".mag",
                                           "m" + escapes + ".da2"};
    program_run r = run(args, {{"TMP", tmp}});
    EXPECT_EQ(r.status, 0);
    run_text t;
    t.mask_name = "m" + shown + ".da2";
    t.back = "b" + shown + ".mag";
    t.layer = "l" + shown + ".mag";
    t.mask_bytes = mask.size();
    t.space = work_space_lines(path("t" + shown) + "\\", 24LL * 64005 + 8 + 1568008, 10) +
              USE_TEMP;
    long long free_bytes = 0;
    EXPECT_TRUE(output_matches(r.out, expected_output(t), 10, &free_bytes)) << r.out;
    expect_frames(mask, 2);
    EXPECT_TRUE(list_dir(tmp).empty());

    r = run({args[0], "x" + escapes + ".mag", args[2]});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + data_line(t.mask_name) + NOT_USE_TEMP + read_line(t.back) +
                         read_line("x" + shown + ".mag") + "\ncannot open [ x" + shown +
                         ".mag ]\n");
    r = run({args[0], args[1], "n" + escapes + ".da2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + "\n" SQ "cannot open data file : n" + shown + ".da2\n" + USAGE);
    EXPECT_EQ(list_dir(dir), with_images({args[0], args[1], args[2], "t" + escapes}, 2));
}

TEST_F(QuoralenRun, APictureThatCannotBeOpenedEndsTheRun)
{
    put("quoralen.da2", mask_data(1));
    put("layer.mag", encode_mag(small_layer_raw()));
    program_run r = run({"back.mag", "layer.mag"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + data_line("quoralen.da2") + NOT_USE_TEMP + read_line("back.mag") +
                         "\ncannot open [ back.mag ]\n");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"layer.mag", "quoralen.da2"}));

    // A missing layer: the decoded background goes with the work directory.
    put("back.mag", encode_mag(small_back_raw()));
    r = run({"back.mag", "absent.mag"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + data_line("quoralen.da2") + NOT_USE_TEMP + read_line("back.mag") +
                         read_line("absent.mag") + "\ncannot open [ absent.mag ]\n");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"back.mag", "layer.mag", "quoralen.da2"}));
}

TEST_F(QuoralenRun, AFrameThatFailsToEncodeIsReportedAndTheOthersWritten)
{
    // 250 colours in each picture, in one row; frame 1 takes half of each: 501
    // colours with the white below, more than a MAG picture holds.
    put_pictures(many_colour_row(0x10), many_colour_row(0x20));
    std::string frames[3] = {std::string(32000, '\0'), half_row_frame(),
                             std::string(32000, '\xFF')};
    std::string mask = frames[0] + frames[1] + frames[2];
    put("quoralen.da2", mask);
    program_run r = run({"back.mag", "layer.mag"});
    // The other frames are written, but the run printed a "file error".
    EXPECT_EQ(r.status, 1);
    run_text t;
    t.mask_bytes = mask.size();
    t.frame_errors[1] = "file error [ data error ]";
    EXPECT_EQ(r.out, expected_output(t));
    for (int k : {0, 2})
        EXPECT_TRUE(read_file(path(image_name(k))) ==
                    encode_mag(composite(frames[k], back_pixels, layer_pixels))) << k;
    // The picture that could not be encoded stays as the encoder left it:
    // created, with nothing written.
    EXPECT_EQ(read_file(path("image1.mag")), "");
    EXPECT_EQ(list_dir(dir), with_images({"back.mag", "layer.mag", "quoralen.da2"}, 3));
}

// A run that goes on after a "file error [ %s ]" (a picture that is no MAG
// or is cut short, a frame that cannot be encoded) prints what it printed
// before, byte for byte, and ends with status 1: it has not succeeded.  A
// clean run of the same pictures ends with 0.
TEST_F(QuoralenRun, EveryFileErrorMakesTheRunFail)
{
    const std::string back = encode_mag(small_back_raw());
    const std::string layer = encode_mag(small_layer_raw());
    const std::string many_back = encode_mag(many_colour_row(0x10));
    const std::string many_layer = encode_mag(many_colour_row(0x20));
    // Cut short in its header.
    const std::string cut = layer.substr(0, layer.find('\0', 8) + 6);
    int16_t cut_code = 0;
    decode_mag(cut, &cut_code);
    ASSERT_NE(cut_code, 0);

    struct case_ {
        const char *label;
        std::string back, layer, mask;
        std::string back_error, layer_error;
        std::map<int, std::string> frame_errors;
        int status;
    };
    const case_ cases[] = {
        {"clean", back, layer, mask_data(2), "", "", {}, 0},
        {"a background that is no MAG picture", "not a picture", layer, mask_data(2),
         "file error [ different file ]", "", {}, 1},
        {"a layer cut short", back, cut, mask_data(2), "",
         std::string("file error [ ") + result_text(cut_code) + " ]", {}, 1},
        {"a frame that cannot be encoded", many_back, many_layer,
         std::string(32000, '\0') + half_row_frame() + std::string(32000, '\xFF'),
         "", "",
         {{1, "file error [ data error ]"}}, 1},
    };
    for (const case_ &c : cases) {
        SCOPED_TRACE(c.label);
        remove_tree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        put("back.mag", c.back);
        put("layer.mag", c.layer);
        put("quoralen.da2", c.mask);
        program_run r = run({"back.mag", "layer.mag"});
        run_text t;
        t.mask_bytes = c.mask.size();
        t.back_error = c.back_error;
        t.layer_error = c.layer_error;
        t.frame_errors = c.frame_errors;
        EXPECT_EQ(r.out, expected_output(t));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(list_dir(dir), with_images({"back.mag", "layer.mag", "quoralen.da2"},
                                             static_cast<int>(c.mask.size() / 32000)));
    }
}

TEST_F(QuoralenRun, AnOutputPictureThatCannotBeCreatedEndsTheRun)
{
    put_pictures(small_back_raw(), small_layer_raw());
    put("quoralen.da2", mask_data(2));
    make_subdir("image1.mag");
    program_run r = run({"back.mag", "layer.mag"});
    EXPECT_EQ(r.status, 1);
    run_text t;
    t.mask_bytes = 64000;
    std::string expected = expected_output(t);
    // The run stops in frame 1's line.
    expected = expected.substr(0, expected.find(frame_line(1))) + frame_line(1) +
               "\ncannot open mag file:[ image1.mag ]\n";
    EXPECT_EQ(r.out, expected);
    expect_frames(mask_data(2), 1);
    // No work file remains.
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"back.mag", "image0.mag", "image1.mag",
                                                       "layer.mag", "quoralen.da2"}));
}

TEST_F(QuoralenRun, AMaskDataFileThatCannotBeReadEndsTheRun)
{
    SKIP_WITHOUT_POSIX("/proc/self/mem");
    put_pictures(small_back_raw(), small_layer_raw());
    ASSERT_EQ(symlink("/proc/self/mem", path("bad.da2").c_str()), 0);
    program_run r = run({"back.mag", "layer.mag", "bad.da2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, BANNER + data_line("bad.da2") + NOT_USE_TEMP + read_line("back.mag") +
                         read_line("layer.mag") + SYNTHESIZE + bar_line(1, 0) +
                         "\ncannot read data file:[ bad.da2 ]\n");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"back.mag", "bad.da2", "layer.mag"}));
}

TEST_F(QuoralenRun, NamesLongerThanSeventyNineCharactersAreUsedWhole)
{
    const std::string folder(90, 'd');
    make_subdir(folder);
    put_pictures(small_back_raw(), small_layer_raw(), folder + "/back.mag", folder + "/layer.mag");
    std::string mask = mask_data(1);
    put(folder + "/mask.da2", mask);
    run_text t;
    t.back = folder + "\\back.mag";
    t.layer = folder + "\\layer.mag";
    t.mask_name = folder + "\\mask.da2";
    program_run r = run({t.back, t.layer, t.mask_name});
    expect_completed(r, t, mask);
    EXPECT_EQ(list_dir(path(folder)), (std::vector<std::string>{"back.mag", "layer.mag", "mask.da2"}));
}

TEST_F(QuoralenRun, NoInputIsTakenForADecodedPicture)
{
    // A layer whose extension is "px" and a mask data file named as the
    // background's decoded picture would be: both stay as they are.
    put_pictures(small_back_raw(), small_layer_raw(), "back.mag", "layer.px");
    std::string mask = mask_data(1);
    put("back.px", mask);
    run_text t;
    t.mask_name = "back.px";
    t.layer = "layer.px";
    program_run r = run({"back.mag", "layer.px", "back.px"});
    expect_completed(r, t, mask);
    EXPECT_EQ(read_file(path("back.px")), mask);
    EXPECT_EQ(read_file(path("layer.px")), encode_mag(small_layer_raw()));
    EXPECT_EQ(list_dir(dir), with_images({"back.mag", "back.px", "layer.px"}, 1));
}

TEST_F(QuoralenRun, NoInputMayBeAPictureThatTheRunWrites)
{
    // The encoding writes image0.mag ...: an input of such a name is refused
    // before any work file exists, and stays as it was.
    std::string mask = mask_data(2);
    struct { std::string back, layer, mask_name; std::vector<std::string> args;
             std::string taken, run_file; }
        cases[] = {
            {"image0.mag", "layer.mag", "quoralen.da2", {"image0.mag", "layer.mag"},
             "image0.mag", "image0.mag"},
            {"back.mag", "layer.mag", "image1.mag", {"back.mag", "layer.mag", "image1.mag"},
             "image1.mag", "image1.mag"},
            // Another spelling of the same file.
            {"back.mag", "image1.mag", "quoralen.da2", {"back.mag", ".\\image1.mag"},
             ".\\image1.mag", "image1.mag"},
        };
    for (const auto &c : cases) {
        remove_tree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        put_pictures(small_back_raw(), small_layer_raw(), c.back, c.layer);
        put(c.mask_name, mask);
        std::vector<std::string> before = list_dir(dir);
        std::string back_bytes = read_file(path(c.back));
        program_run r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.taken;
        EXPECT_EQ(r.out, BANNER + data_line(c.mask_name) + NOT_USE_TEMP + "\ncannot use [ " +
                             c.taken + " ] : this run writes [ " + c.run_file + " ]\n");
        EXPECT_EQ(list_dir(dir), before);
        EXPECT_EQ(read_file(path(c.mask_name)), mask);
        EXPECT_EQ(read_file(path(c.back)), back_bytes);
    }
}

TEST_F(QuoralenRun, InputsNamedLikeWorkFilesAreLeftAlone)
{
    // Work files live in the run's own directory: inputs named as frame work
    // files or decoded pictures are composited and kept, and a user's own
    // files of those names are untouched.
    put_pictures(small_back_raw(), small_layer_raw(), "image1.px", "back.px");
    std::string mask = mask_data(1);
    put("image0.px", mask);
    put("layer.px", "mine");
    run_text t;
    t.back = "image1.px";
    t.layer = "back.px";
    t.mask_name = "image0.px";
    program_run r = run({"image1.px", "back.px", "image0.px"});
    expect_completed(r, t, mask);
    EXPECT_EQ(read_file(path("image0.px")), mask);
    EXPECT_EQ(read_file(path("layer.px")), "mine");
    EXPECT_EQ(list_dir(dir), with_images({"back.px", "image0.px", "image1.px", "layer.px"}, 1));
}

// A frame reads the first 640 x 400 pixels of each picture in reading order,
// and the run decodes no more of them: a wider and taller picture gives the
// same frames as before, and a tiny file whose header claims 32767 x 32767
// pixels costs no more than a frame's bytes (the run's files may not pass a
// megabyte here, so a whole decoding would fail with a write error).
TEST_F(QuoralenRun, OnlyWhatAFrameReadsOfAPictureIsDecoded)
{
    SKIP_WITHOUT_POSIX("prlimit's file-size limit");
    const std::string big = make_raw_indexed(700, 500, LAYER_COLOURS,
                                             [](int x, int y) { return (x / 7 + y / 3) % 4; });
    put_pictures(small_back_raw(), big);
    std::string mask = mask_data(2);
    put("quoralen.da2", mask);
    program_run r = run({"back.mag", "layer.mag"});
    expect_completed(r, run_text(), mask);

    std::string huge = encode_mag(small_back_raw());
    const size_t header = huge.find('\0', 8);
    for (size_t field : {header + 8, header + 10}) {
        huge[field] = '\xFE';
        huge[field + 1] = '\x7F';
    }
    put("huge.mag", huge.substr(0, header + 32 + 48 + 12));
    r = run_program("/bin/sh",
                    {"-c", "trap '' XFSZ; exec prlimit --fsize=1000000 -- \"$0\" \"$@\"",
                     QUORALEN_PATH, "huge.mag", "layer.mag"},
                    dir, {{"TMP", std::nullopt}});
    EXPECT_EQ(r.status, 0);
    ASSERT_GT(r.out.size(), COMPLETED.size());
    EXPECT_EQ(r.out.substr(r.out.size() - COMPLETED.size()), COMPLETED);
    EXPECT_EQ(list_dir(dir), with_images({"back.mag", "huge.mag", "layer.mag", "quoralen.da2"}, 2));
}

// The frames built and encoded on many threads: the same console bytes, the
// same files and the same exit status as on one, also when a frame fails on
// the way, when the run ends at a frame that cannot be written, and when
// few files may be open (not every picture encoded early can wait for its
// name: the others are encoded in their turn).
TEST_F(QuoralenRun, ManyThreadsGiveWhatOneThreadGives)
{
    // 250 colours in each picture, in one row; the frames whose mask bytes
    // take half of each have more colours than a MAG picture holds.
    const std::string back = encode_mag(many_colour_row(0x10));
    const std::string layer = encode_mag(many_colour_row(0x20));
    std::string mask;
    for (int k = 0; k < 200; ++k)
        mask += k % 37 == 5 ? half_row_frame() : mask_frame(k);
    mask += std::string(100, '\x0F');

    struct variant { const char *label; bool blocked; int status; const char *open_files; };
    const variant variants[] = {
        {"200 frames, some that cannot be encoded", false, 1, nullptr},
        // An output picture that cannot be created ends the run.
        {"a frame whose picture cannot be created", true, 1, nullptr},
        {"200 frames, at most 200 files open", false, 1, "200"},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.label);
        // prlimit's limit on open files is a POSIX host's.
        if (v.open_files != nullptr && !posix_host())
            continue;
        std::vector<program_run> runs;
        std::vector<std::map<std::string, std::string>> files;
        for (const std::string jobs : {"1", "8", "64"}) {
            // 64 workers at once need more files than the limit leaves.
            if (v.open_files != nullptr && jobs == "64")
                continue;
            remove_tree(dir);
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            put("back.mag", back);
            put("layer.mag", layer);
            put("quoralen.da2", mask);
            if (v.blocked)
                make_subdir("image4b.mag");
            const env_changes env = {{"TMP", std::nullopt}, {"QUORALEN_JOBS", jobs}};
            if (v.open_files == nullptr)
                runs.push_back(run({"back.mag", "layer.mag"}, env));
            else
                runs.push_back(run_program(
                    "/bin/sh",
                    {"-c", std::string("exec prlimit --nofile=") + v.open_files +
                               " -- \"$0\" \"$@\"",
                     QUORALEN_PATH, "back.mag", "layer.mag"},
                    dir, env));
            std::map<std::string, std::string> here;
            for (const std::string &name : list_dir(dir))
                here[name] = name == "image4b.mag" ? "" : read_file(path(name));
            files.push_back(here);
        }
        for (size_t r = 1; r < runs.size(); ++r) {
            EXPECT_EQ(runs[r].status, runs[0].status) << r;
            EXPECT_TRUE(runs[r].out == runs[0].out) << r;
            EXPECT_TRUE(files[r] == files[0]) << r;
        }
        EXPECT_EQ(runs[0].status, v.status);
        EXPECT_NE(runs[0].out.find("file error [ data error ]"), std::string::npos);
        EXPECT_EQ(files[0].count("image4a.mag"), 1u);
        // A blocked run ends at the directory named like frame 0x4b's picture.
        EXPECT_EQ(files[0].count("image4c.mag"), v.blocked ? 0u : 1u);
        EXPECT_EQ(files[0].count("imagec7.mag"), v.blocked ? 0u : 1u);
    }
}

// Memory that runs short, on eight threads under limits on the address space
// (prlimit --as) at which it fails while the frames are being made and
// encoded, on the workers as on the calling thread: the run is never aborted
// (status 134, "terminate called"); it completes as without a limit, or ends
// with status 1 and "file error [ not enough memory ]" (the console that of
// the run without a limit up to there), and leaves no work file and only
// whole pictures.  A sanitizer build reserves more address space than any
// of these limits.
TEST_F(QuoralenRun, MemoryThatRunsShortEndsTheRunAsAFailure)
{
    SKIP_WITHOUT_POSIX("prlimit's limit on the address space");
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits";
#endif
    put_pictures(full_back_raw(), full_layer_raw());
    const std::string mask = mask_data(40);
    put("quoralen.da2", mask);
    const std::vector<std::string> inputs = {"back.mag", "layer.mag", "quoralen.da2"};
    const env_changes env = {{"TMP", std::nullopt}, {"QUORALEN_JOBS", std::string("8")}};
    const program_run clean = run({"back.mag", "layer.mag"}, env);
    expect_completed(clean, run_text(), mask);
    std::map<std::string, std::string> whole;
    for (int k = 0; k < 40; ++k)
        whole[image_name(k)] = read_file(path(image_name(k)));

    const std::string memory_text = "file error [ not enough memory ]";
    bool failed_in_frames = false;
    // Where a limit runs short depends on how the threads' stacks and heaps
    // fall in the address space, which differs between machines and runs:
    // the limits go up in small steps until one ends the run in its frames.
    for (int megabytes = 40; megabytes <= 240 && !failed_in_frames; megabytes += 4) {
        SCOPED_TRACE(megabytes);
        for (int k = 0; k < 40; ++k)
            std::remove(path(image_name(k)).c_str());
        const program_run r =
            run_program("/bin/sh",
                        {"-c", "exec prlimit --as=" + std::to_string(megabytes << 20) +
                                   " -- \"$0\" \"$@\"",
                         QUORALEN_PATH, "back.mag", "layer.mag"},
                        dir, env);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
        const size_t ending = r.out.size() >= memory_text.size() + 2
                                  ? r.out.size() - memory_text.size() - 2
                                  : 0;
        if (r.status == 0) {
            EXPECT_TRUE(r.out == clean.out);
        } else {
            EXPECT_EQ(r.status, 1);
            if (r.out.compare(ending, std::string::npos, "\n" + memory_text + "\n") == 0) {
                // The run ended there; before, frames whose encoding was
                // short of memory may have printed so.
                std::string before = r.out.substr(0, ending);
                for (size_t at; (at = before.find("<\b" + memory_text)) != std::string::npos;)
                    before.erase(at + 2, memory_text.size());
                EXPECT_EQ(clean.out.compare(0, before.size(), before), 0);
                failed_in_frames = failed_in_frames ||
                                   r.out.find("file : No.") != std::string::npos;
            } else {
                // A frame's encoding was short of memory, and the run went on.
                EXPECT_NE(r.out.find(memory_text), std::string::npos);
                EXPECT_EQ(r.out.substr(r.out.size() - COMPLETED.size()), COMPLETED);
            }
        }
        // No work file; every picture whole, but for one whose encoding
        // printed its failure (left as far as it was written).
        for (const std::string &name : list_dir(dir)) {
            if (std::find(inputs.begin(), inputs.end(), name) != inputs.end())
                continue;
            ASSERT_EQ(whole.count(name), 1u) << name;
            const int k = std::stoi(name.substr(5), nullptr, 16);
            if (r.out.find(frame_line(k) + "file error") == std::string::npos) {
                EXPECT_TRUE(read_file(path(name)) == whole[name]) << name;
            }
        }
    }
    EXPECT_TRUE(failed_in_frames);
}

// A picture whose file cannot be repositioned where its decoding needs it
// (to its pixel data, which here does not follow flag B at once) would be
// decoded from the wrong bytes: the decoding fails with "read error" where it
// happens, and the run, which goes on, ends with status 1.
TEST_F(QuoralenRun, APictureThatCannotBeRepositionedIsAReadError)
{
    SKIP_WITHOUT_POSIX("the preloaded seek failure shim");
#if defined(SEEK_FAILURE_SHIM_PATH)
    put_pictures(small_back_raw(), small_layer_raw());
    // Sixteen bytes of padding before the background's pixel data, which the
    // header's offset passes over.
    std::string back = encode_mag(small_back_raw());
    const size_t header = back.find('\0', 8);
    uint32_t pixel_offset = 0;
    for (int k = 3; k >= 0; --k)
        pixel_offset = pixel_offset << 8 | static_cast<uint8_t>(back[header + 24 + k]);
    back.insert(header + pixel_offset, std::string(16, '\x5A'));
    pixel_offset += 16;
    for (int k = 0; k < 4; ++k)
        back[header + 24 + k] = static_cast<char>(pixel_offset >> (8 * k));
    ASSERT_TRUE(decode_mag(back) == decode_mag(encode_mag(small_back_raw())));
    put("back.mag", back);
    const std::string mask = mask_data(2);
    put("quoralen.da2", mask);

    // The decoding's first repositionings learn the file's size; the third
    // goes to the pixel data.
    const program_run r = run({"back.mag", "layer.mag"},
                              shim_environment({{"FAIL_SEEK_NAME", std::string("back.mag")},
                                                {"FAIL_SEEK_FROM", std::string("3")}},
                                               SEEK_FAILURE_SHIM_PATH));
    run_text t;
    t.mask_bytes = mask.size();
    t.back_error = "file error [ read error ]";
    EXPECT_EQ(r.out, expected_output(t));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(list_dir(dir), with_images({"back.mag", "layer.mag", "quoralen.da2"}, 2));
#endif
}
