// SPDX-License-Identifier: MIT
// Pictures larger than the original writer's 64 KB blocks through png2mag:
// the file decodes back to the PNG's pixels in the library's reader, in the
// separate reference decoder and through mag2png.
#include <gtest/gtest.h>

#include <vector>

#include "picture_fixtures.h"
#include "png_test_support.h"
#include "reference_decoder.h"
#include "test_support.h"

namespace {

const std::string MAG2PNG = MAG2PNG_PATH;
const std::string PNG2MAG = PNG2MAG_PATH;

class LargePicture : public ScratchDirTest {};

// Exactly `colours` colours: bands of repeated blocks (copies from every
// position) broken by a scatter of new pixels.
std::string large_raw(int width, int height, int colours)
{
    return make_raw(width, height, [=](int x, int y) {
        const int n = y * width + x;
        int i = n < colours ? n : ((x / 6) * 5 + (y / 3) * 7) % colours;
        if (n >= colours && (x * 31 + y * 17) % 23 == 0)
            i = (x ^ y) % colours;
        const uint8_t v = static_cast<uint8_t>(i);
        return rgb{v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v * 3)};
    });
}

TEST_F(LargePicture, DecodesBackToThePngPixels)
{
    const struct {
        int width, height, colours;
    } cases[] = {
        {640, 820, 2},      // 16 colours; once refused as too large
        {768, 512, 256},
        {1280, 800, 256},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string raw = large_raw(c.width, c.height, c.colours);
        put("pic.png", rgb_png(c.width, c.height, raw.substr(4)));
        const program_run to_mag = run(PNG2MAG, {"pic.png"});
        ASSERT_EQ(to_mag.status, 0) << to_mag.err;
        EXPECT_EQ(to_mag.err, "");
        const std::string mag = file("pic.mag");

        EXPECT_TRUE(same_bytes(decode_mag(mag), raw));
        reference_picture reference;
        const char *refused = reference_decode(std::vector<uint8_t>(mag.begin(), mag.end()),
                                               &reference);
        ASSERT_EQ(refused, nullptr) << refused;
        EXPECT_EQ(reference.colours, c.colours <= 16 ? 16 : 256);
        EXPECT_TRUE(same_bytes(std::string(reference.raw.begin(), reference.raw.end()), raw));

        const program_run to_png = run(MAG2PNG, {"-o", "back.png", "pic.mag"});
        ASSERT_EQ(to_png.status, 0) << to_png.err;
        EXPECT_TRUE(same_bytes(png_as_raw(dir + "/back.png"), raw));
        remove_all_files();
    }
}

}  // namespace
