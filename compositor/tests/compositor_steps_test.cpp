// The compositor's own steps: the names of its files, the work-space figure
// and the synthesis of the frames from two raw pictures and the mask data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "compositor.h"
#include "frame_model.h"
#include "run_checks.h"
#include "test_support.h"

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
    for (const auto &c : cases) {
        EXPECT_EQ(frame_work_name(0, "D:\\WORK\\", c.index), c.frame);
        EXPECT_EQ(frame_work_name(1, "D:\\WORK\\", c.index),
                  std::string("D:\\WORK\\") + c.frame);
        EXPECT_EQ(output_picture_name(c.index), c.picture);
    }
}

TEST(DecodedWorkName, ReplacesTheExtensionOfPrefixAndArgument)
{
    struct { int use_temp; const char *argument, *name; } cases[] = {
        {0, "A.MAG", "A.px"},
        {1, "A.MAG", "D:\\WORK\\A.px"},
        {0, "PIC", "PIC.px"},
        {0, "DIR.X\\PIC", "DIR.X\\PIC.px"},
        {1, "PIC\\A.MAG", "D:\\WORK\\PIC\\A.px"},
        {0, "A.B.MAG", "A.B.px"},
        // Names that a frame work file of the run would take are marked.
        {0, "image1.mag", "image1~.px"},
        {1, "IMAGE1F.MAG", "D:\\WORK\\IMAGE1F~.px"},
        {0, "pics\\image0.mag", "pics\\image0~.px"},
        {0, "pics/imagea", "pics/imagea~.px"},
        {0, "images.mag", "images.px"},
        {0, "image.mag", "image.px"},
        {0, "image1x.mag", "image1x.px"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decoded_work_name(c.use_temp, "D:\\WORK\\", c.argument, {}), c.name)
            << c.argument;
}

TEST(DecodedWorkName, NamesNoneOfTheFilesToKeep)
{
    struct { const char *argument; std::vector<std::string> keep; const char *name; } cases[] = {
        // The layer beside the decoded background.
        {"A.MKI", {"A.MAG", "A.MKI", "quoralen.da2", "A.px"}, "A~.px"},
        {"B.MAG", {"A.MAG", "B.MAG", "quoralen.da2", "A.px"}, "B.px"},
        {"A~.MAG", {"A.MAG", "A~.MAG", "quoralen.da2", "A.px"}, "A~.px"},
        {"image0.x", {"image0.mag", "image0.x", "quoralen.da2", "image0~.px"}, "image0~~.px"},
        // An input whose extension is "px" is not its own work file, nor is
        // the other input or the mask data file.
        {"B.px", {"A.MAG", "B.px", "quoralen.da2"}, "B~.px"},
        {"A.MAG", {"A.MAG", "A.px", "quoralen.da2"}, "A~.px"},
        {"A.MAG", {"A.MAG", "B.MAG", "A.px"}, "A~.px"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decoded_work_name(0, "", c.argument, c.keep), c.name) << c.argument;
}

class DecodedWorkFile : public ProgramRunTest {};

TEST_F(DecodedWorkFile, NamesNoneOfTheFilesToKeepUnderAnotherSpelling)
{
    put("A.px", "decoded background");
    std::string layer = dir + "/./A.MKI";
    EXPECT_EQ(decoded_work_name(0, "", layer.c_str(), {path("A.px")}), dir + "/./A~.px");
    // Under a prefix that names the input's own directory.
    put("B.px", "an input");
    EXPECT_EQ(decoded_work_name(1, dir + "\\", "B.px", {path("B.px")}), dir + "\\B~.px");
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
        back_pixels = numbered_pixels(640 * 400, 'B');
        layer_pixels = numbered_pixels(640 * 400, 'L');
        put("back.px", FRAME_HEADER + back_pixels);
        put("layer.px", FRAME_HEADER + layer_pixels);
    }
    int16_t run(const std::string &mask, std::string *printed)
    {
        put("mask.da2", mask);
        testing::internal::CaptureStdout();
        int16_t count = synthesize(path("back.px").c_str(), path("layer.px").c_str(), 1,
                                   prefix, path("mask.da2").c_str());
        *printed = testing::internal::GetCapturedStdout();
        return count;
    }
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

TEST_F(Synthesize, AMissingMaskDataFileDeletesTheDecodedPictures)
{
    testing::internal::CaptureStdout();
    int16_t count = synthesize(path("back.px").c_str(), path("layer.px").c_str(), 1,
                               prefix, path("absent.da2").c_str());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, -1);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(list_dir(dir).empty());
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
    // Reading a process's memory at offset 0 fails with an error, not at an end.
    ASSERT_EQ(symlink("/proc/self/mem", path("unreadable.da2").c_str()), 0);
    testing::internal::CaptureStdout();
    int16_t count = synthesize(path("back.px").c_str(), path("layer.px").c_str(), 1,
                               prefix, path("unreadable.da2").c_str());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, -1);
    EXPECT_EQ(printed, bar_line(1, 0) + "\ncannot read data file:[ " + path("unreadable.da2") +
                           " ]\n");
    EXPECT_EQ(read_file(path("image0.px")), FRAME_HEADER);
}
