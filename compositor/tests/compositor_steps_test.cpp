// SPDX-License-Identifier: MIT
// The compositor's own steps: the names of its files, the work-space figure
// and the synthesis of the frames from two raw pictures and the mask data.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "compositor.h"
#include "frame_model.h"
#include "frame_order.h"
#include "run_checks.h"
#include "test_support.h"

// A work place whose directory has the name `name` (nothing is made).
static void name_directory(work_place *place, const std::string &name)
{
    place->directory.name = name;
}

TEST(FrameNames, CarryTheIndexInLowerCaseHexadecimal)
{
    struct { uint16_t index; const char *frame, *picture; } cases[] = {
        {0, "image0.px", "image0.mag"},
        {9, "image9.px", "image9.mag"},
        {10, "imagea.px", "imagea.mag"},
        {16, "image10.px", "image10.mag"},
        {0xfff, "imagefff.px", "imagefff.mag"},
        // Past the 4095th frame the names go on with a fourth digit.
        {0x1000, "image1000.px", "image1000.mag"},
        {0x7ffe, "image7ffe.px", "image7ffe.mag"},
    };
    work_place place;
    name_directory(&place, "D:\\WORK\\quoralen-AbC123");
    for (const auto &c : cases) {
        EXPECT_EQ(frame_work_name(place, c.index),
                  std::string("D:\\WORK\\quoralen-AbC123\\") + c.frame);
        EXPECT_EQ(output_picture_name(c.index), c.picture);
    }
}

TEST(DecodedWorkName, TakesTheLastComponentWithTheExtensionPx)
{
    struct { const char *argument; std::vector<std::string> taken; const char *file; } cases[] = {
        {"A.MAG", {}, "A.px"},
        {"PIC", {}, "PIC.px"},
        {"DIR.X\\PIC", {}, "PIC.px"},
        {"PIC\\A.MAG", {}, "A.px"},
        {"/abs/pics/A.B.MAG", {}, "A.B.px"},
        // Names that a frame work file of the run would take are marked.
        {"image1.mag", {}, "image1~.px"},
        {"IMAGE1F.MAG", {}, "IMAGE1F~.px"},
        {"pics\\image0.mag", {}, "image0~.px"},
        {"pics/imagea", {}, "imagea~.px"},
        {"images.mag", {}, "images.px"},
        {"image.mag", {}, "image.px"},
        {"image1x.mag", {}, "image1x.px"},
        // The layer beside the decoded background.
        {"A.MKI", {"W\\A.px"}, "A~.px"},
        {"other/A.MAG", {"W\\A.px"}, "A~.px"},
        {"A~.MAG", {"W\\A~.px"}, "A~~.px"},
        {"image0.x", {"W\\image0~.px"}, "image0~~.px"},
        {"B.MAG", {"W\\A.px"}, "B.px"},
    };
    work_place place;
    name_directory(&place, "W");
    for (const auto &c : cases)
        EXPECT_EQ(decoded_work_name(place, c.argument, c.taken), std::string("W\\") + c.file)
            << c.argument;
}

TEST(InputAmongOutputs, FindsAnInputThatAPictureOfTheRunWouldReplace)
{
    std::string run_file;
    const std::vector<std::string> inputs = {"back.mag", "image2.mag", "quoralen.da2"};
    // Three frame files: the pictures 0 and 1 only.
    EXPECT_EQ(input_among_outputs(3, inputs, &run_file), nullptr);
    const std::string *taken = input_among_outputs(4, inputs, &run_file);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, "image2.mag");
    EXPECT_EQ(run_file, "image2.mag");
    // Work file names no longer meet an input.
    EXPECT_EQ(input_among_outputs(4, {"image0.px", "image1.px"}, &run_file), nullptr);
}

// The workers of a run: QUORALEN_JOBS when it says, else one for every
// core the process may use, but none without a frame of its own.
TEST(FrameWorkers, TheCoresButNoMoreThanTheFramesUnlessTheRunIsTold)
{
    const int cores = std::min(host_cpu_count(), 64);
    const char *told = std::getenv("QUORALEN_JOBS");
    const std::string kept = told != nullptr ? told : "";
    const struct {
        const char *jobs;   // null: not set
        int64_t frames;
        int workers;
    } cases[] = {
        {nullptr, -1, cores},
        {nullptr, 0, 1},
        {nullptr, 1, 1},
        {nullptr, 2, std::min(cores, 2)},
        {nullptr, 3, std::min(cores, 3)},
        {nullptr, 1000, cores},
        {"", 1, 1},
        {"x", 1000, cores},
        {"8", 1, 8},
        {"64", -1, 64},
        {"65", 2, std::min(cores, 2)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.jobs != nullptr ? c.jobs : "(not set)") + ", " +
                     std::to_string(c.frames) + " frames");
        if (c.jobs != nullptr)
            setenv("QUORALEN_JOBS", c.jobs, 1);
        else
            unsetenv("QUORALEN_JOBS");
        EXPECT_EQ(frame_workers(c.frames), c.workers);
    }
    if (told != nullptr)
        setenv("QUORALEN_JOBS", kept.c_str(), 1);
    else
        unsetenv("QUORALEN_JOBS");
}

TEST(RequiredTempSpace, CountsPixelsHeadersAndTheFixedPart)
{
    struct { int64_t mask_bytes, required; } cases[] = {
        {0, 1568008},
        {32000, 2336012},
        {32001, 2336036},
        {64000, 3104016},
        // Past 2^31: the figure stays positive and exact.
        {100000000, 2401580508LL},
        {32766LL * 32000, 25165987072LL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(required_temp_space(c.mask_bytes), c.required) << c.mask_bytes;
}

class CheckTempSpace : public ProgramRunTest {};

TEST_F(CheckTempSpace, AsksForRoomByTheSizeOfTheMaskDataFile)
{
    std::string prefix = path("absent") + "\\";
    struct { size_t mask_bytes; long long required; } cases[] = {
        {0, 1568008}, {32000, 2336012}, {32001, 2336036},
    };
    for (const auto &c : cases) {
        put("mask.da2", std::string(c.mask_bytes, '\x55'));
        testing::internal::CaptureStdout();
        int answer = check_temp_space(prefix, path("mask.da2").c_str());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(out, work_space_lines(prefix, c.required, 10, "0"));
    }
}

TEST_F(CheckTempSpace, UsesADirectoryWithRoom)
{
    put("mask.da2", std::string(32000, '\x55'));
    std::string prefix = dir + "\\";
    testing::internal::CaptureStdout();
    int answer = check_temp_space(prefix, path("mask.da2").c_str());
    std::string out = testing::internal::GetCapturedStdout();
    long long free_bytes = 0;
    ASSERT_TRUE(output_matches(out, work_space_lines(prefix, 2336012, 10), 10, &free_bytes))
        << out;
    ASSERT_GT(free_bytes, 2336012) << "the test needs a few MB free";
    EXPECT_EQ(answer, 1);
}

// ---------------------------------------------------------------------------
// synthesize over raw pictures written directly

static const size_t FRAME_PIXEL_BYTES = 640 * 400 * 3;

// Raw picture data of `pixels` pixels whose pixel p is (tag, p / 256, p).
static std::string numbered_pixels(size_t pixels, char tag)
{
    std::string bytes;
    for (size_t p = 0; p < pixels; ++p) {
        bytes.push_back(tag);
        bytes.push_back(static_cast<char>(p >> 8));
        bytes.push_back(static_cast<char>(p));
    }
    return bytes;
}

class Synthesize : public ProgramRunTest {
protected:
    void SetUp() override
    {
        ProgramRunTest::SetUp();
        prefix = dir + "\\";
        name_directory(&place, dir);
        back_pixels = numbered_pixels(640 * 400, 'B');
        layer_pixels = numbered_pixels(640 * 400, 'L');
        put("back.px", FRAME_HEADER + back_pixels);
        put("layer.px", FRAME_HEADER + layer_pixels);
    }
    // A synthesis, as the first of its directory: frame work files are only
    // ever new files.
    int16_t run(const std::string &mask, std::string *printed)
    {
        for (const std::string &name : list_dir(dir))
            if (name.rfind("image", 0) == 0)
                unlink(path(name).c_str());
        put("mask.da2", mask);
        testing::internal::CaptureStdout();
        int16_t count = synthesize(path("back.px").c_str(), path("layer.px").c_str(), place,
                                   path("mask.da2").c_str());
        *printed = testing::internal::GetCapturedStdout();
        return count;
    }
    work_place place;
    std::string prefix, back_pixels, layer_pixels;
};

TEST_F(Synthesize, AnEmptyMaskDataFileGivesOneFrameOfItsHeaderOnly)
{
    std::string printed;
    EXPECT_EQ(run("", &printed), 1);
    EXPECT_EQ(printed, bar_line(1, 0) + BAR_CLOSING);
    EXPECT_EQ(read_file(path("image0.px")), FRAME_HEADER);
    EXPECT_EQ(list_dir(dir),
              (std::vector<std::string>{"back.px", "image0.px", "layer.px", "mask.da2"}));
}

TEST_F(Synthesize, EveryMaskBitChoosesThePixelOfOneInput)
{
    // The first bytes cover the single-bit cases; the rest mixes patterns.
    std::string mask = std::string("\xFF\x00\x80\x01", 4);
    for (size_t i = mask.size(); i < 32000; ++i)
        mask.push_back(static_cast<char>((i * 37) ^ (i >> 5)));
    std::string printed;
    EXPECT_EQ(run(mask, &printed), 2);
    EXPECT_EQ(printed, bar_line(1, 10) + bar_line(2, 0) + BAR_CLOSING);
    std::string frame = read_file(path("image0.px"));
    ASSERT_EQ(frame.size(), 768004u);
    EXPECT_TRUE(frame == composite(mask, back_pixels, layer_pixels));
    // 0xFF: eight pixels of the layer; 0x00: eight of the background; 0x80:
    // the first from the layer; 0x01: only the eighth.
    EXPECT_EQ(frame.substr(4, 24), layer_pixels.substr(0, 24));
    EXPECT_EQ(frame.substr(28, 24), back_pixels.substr(24, 24));
    EXPECT_EQ(frame.substr(52, 24), layer_pixels.substr(48, 3) + back_pixels.substr(51, 21));
    EXPECT_EQ(frame.substr(76, 24), back_pixels.substr(72, 21) + layer_pixels.substr(93, 3));
    EXPECT_EQ(read_file(path("image1.px")), FRAME_HEADER);
}

// Runs of mask bytes that take all eight pixels from one input (a wipe's
// plain areas), of every length from one to a band and more, between mixed
// bytes, at the start and the end of a band and of the frame.
TEST_F(Synthesize, RunsOfWholeMaskBytesChooseThePixelsOfOneInput)
{
    std::string mask;
    for (size_t length = 1; mask.size() < 32000; length = length % 4000 + 1 + length / 3) {
        mask.append(length, static_cast<char>(length % 2 == 0 ? 0xFF : 0x00));
        if (length % 3 == 0)
            mask.append(length / 3 + 1, static_cast<char>(length % 2 == 0 ? 0x00 : 0xFF));
        mask.push_back(static_cast<char>(0x5A + length));
    }
    mask.resize(32000);
    mask.replace(0, 5, std::string(5, '\xFF'));
    mask.replace(3195, 10, std::string(10, '\0'));
    mask.replace(31990, 10, std::string(10, '\xFF'));
    std::string printed;
    EXPECT_EQ(run(mask, &printed), 2);
    std::string frame = read_file(path("image0.px"));
    ASSERT_EQ(frame.size(), 768004u);
    EXPECT_TRUE(frame == composite(mask, back_pixels, layer_pixels));
}

TEST_F(Synthesize, EveryFrameStartsAgainAtTheFirstPixelOfBothInputs)
{
    std::string frame_mask;
    for (size_t i = 0; i < 32000; ++i)
        frame_mask.push_back(static_cast<char>(i % 251));
    // Two equal frames, then one byte of a third.
    std::string printed;
    EXPECT_EQ(run(frame_mask + frame_mask + "\x0F", &printed), 3);
    EXPECT_EQ(printed, bar_line(1, 10) + bar_line(2, 10) + bar_line(3, 1) + BAR_CLOSING);
    std::string first = read_file(path("image0.px"));
    EXPECT_TRUE(first == composite(frame_mask, back_pixels, layer_pixels));
    EXPECT_TRUE(read_file(path("image1.px")) == first);
    // The begun frame: its header and the 8 pixels of the one mask byte.
    std::string third = read_file(path("image2.px"));
    EXPECT_EQ(third.size(), 28u);
    EXPECT_EQ(third, composite("\x0F", back_pixels, layer_pixels));
}

TEST_F(Synthesize, TheBarGrowsByOneMarkForEveryBandOfMaskBytes)
{
    struct { size_t bytes; int marks; } cases[] = {
        {1, 1}, {3200, 1}, {3201, 2}, {28801, 10}, {31999, 10},
    };
    for (const auto &c : cases) {
        std::string printed;
        EXPECT_EQ(run(std::string(c.bytes, '\x00'), &printed), 1);
        EXPECT_EQ(printed, bar_line(1, c.marks) + BAR_CLOSING) << c.bytes;
        EXPECT_EQ(read_file(path("image0.px")).size(), 4 + c.bytes * 24);
    }
}

TEST_F(Synthesize, AShortInputGivesFFPastItsEnd)
{
    // 320 x 200: 64000 pixels fill the first 100 rows of 640, in order.
    std::string small = numbered_pixels(320 * 200, 'S');
    put("back.px", std::string("\x01\x40\x00\xC8", 4) + small);
    std::string mask(32000, '\x00');
    std::string printed;
    EXPECT_EQ(run(mask, &printed), 2);
    std::string frame = read_file(path("image0.px"));
    EXPECT_EQ(frame.substr(4, small.size()), small);
    EXPECT_EQ(frame.substr(4 + small.size()), std::string(FRAME_PIXEL_BYTES - small.size(), '\xFF'));
}

TEST_F(Synthesize, ALargerInputGivesItsFirstRowsOnly)
{
    // 640 x 480: rows 400 on are never read.
    std::string big = numbered_pixels(640 * 480, 'G');
    put("layer.px", std::string("\x02\x80\x01\xE0", 4) + big);
    std::string printed;
    EXPECT_EQ(run(std::string(32000, '\xFF'), &printed), 2);
    EXPECT_TRUE(read_file(path("image0.px")) == FRAME_HEADER + big.substr(0, FRAME_PIXEL_BYTES));
}

TEST_F(Synthesize, AMissingMaskDataFileMakesNoFrame)
{
    testing::internal::CaptureStdout();
    int16_t count = synthesize(path("back.px").c_str(), path("layer.px").c_str(), place,
                               path("absent.da2").c_str());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, -1);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"back.px", "layer.px"}));
}

TEST_F(Synthesize, AFrameWorkFileThatCannotBeCreatedEndsTheSynthesis)
{
    make_subdir("image1.px");
    std::string printed;
    EXPECT_EQ(run(std::string(32000 * 2, '\x0F'), &printed), -1);
    EXPECT_EQ(printed, bar_line(1, 10) + "\ncannot open px file:[ " + prefix +
                           "image1.px ]( out_px )\n");
    EXPECT_EQ(read_file(path("image0.px")).size(), 768004u);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"back.px", "image0.px", "image1.px",
                                                       "layer.px", "mask.da2"}));
}

TEST_F(Synthesize, AnInputThatCannotBeOpenedEndsTheSynthesis)
{
    struct { const char *missing, *label; } cases[] = {
        {"back.px", "create_image1"},
        {"layer.px", "create_image2"},
    };
    for (const auto &c : cases) {
        put("back.px", FRAME_HEADER + back_pixels);
        put("layer.px", FRAME_HEADER + layer_pixels);
        std::string gone = path(c.missing);
        std::remove(gone.c_str());
        std::string printed;
        EXPECT_EQ(run(std::string(100, '\x0F'), &printed), -1);
        EXPECT_EQ(printed, "\ncannot open [ " + gone + " ]( " + c.label + " )\n");
        // The new frame work file holds its header only.
        EXPECT_EQ(read_file(path("image0.px")), FRAME_HEADER);
    }
}

TEST_F(Synthesize, AMaskDataFileThatCannotBeReadIsNotTakenForItsEnd)
{
    SKIP_WITHOUT_POSIX("/proc/self/mem");
    // Reading a process's memory at offset 0 fails with an error, not at an end.
    ASSERT_EQ(symlink("/proc/self/mem", path("unreadable.da2").c_str()), 0);
    testing::internal::CaptureStdout();
    int16_t count = synthesize(path("back.px").c_str(), path("layer.px").c_str(), place,
                               path("unreadable.da2").c_str());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, -1);
    EXPECT_EQ(printed, bar_line(1, 0) + "\ncannot read data file:[ " + path("unreadable.da2") +
                           " ]\n");
    EXPECT_EQ(read_file(path("image0.px")), FRAME_HEADER);
}

// A frame that does not reach the disk whole ends the synthesis: the rest
// of the run would encode wrong pictures.  A file-size limit stands for a
// full disk (the host layer ignores SIGXFSZ, so the write fails).
TEST_F(Synthesize, AFrameThatCannotBeWrittenEndsTheSynthesis)
{
    SKIP_WITHOUT_POSIX("a file-size limit");
    put("mask.da2", std::string(32000 * 3, '\x0F'));
    const std::string mask_name = path("mask.da2");
    const std::string back = path("back.px"), layer = path("layer.px");
    testing::internal::CaptureStdout();
    int16_t count = 0;
    {
        struct rlimit old_limit;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        struct rlimit limit = old_limit;
        limit.rlim_cur = 500000;   // two thirds of a frame
        signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        count = synthesize(back.c_str(), layer.c_str(), place, mask_name.c_str());
        setrlimit(RLIMIT_FSIZE, &old_limit);
    }
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, -1);
    EXPECT_EQ(printed, bar_line(1, 10) + "\ncannot write [ " + prefix + "image0.px ]\n");
}
