// Blending the pointer image into bottom-up RGB24 frames at the frame's edges.
#include "tlv_sdk/src/client/core/media/screen/PointerPainter.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/tlv_sdk/media/screen/FrameLog.h"

namespace tlv::media {
namespace {

using video::Frame;

// Both ends of the expected area are inclusive: a 16-wide image at x = 5 covers columns 5 to 20,
// since 5 + 16 - 1 = 20.
struct BlendCase {
    const char* name;
    // Where the image's top-left corner is asked to go. In the case at (-7, -30) the whole image
    // is expected in columns and rows 0 to 15, so a negative position counts as 0 and crops
    // nothing.
    int x;
    int y;
    int firstColumn;  // the painted area, in frame coordinates from the top-left corner
    int lastColumn;
    int firstRow;
    int lastRow;
};

class BlendPointerTest : public ::testing::TestWithParam<BlendCase> {};

TEST_P(BlendPointerTest, PaintsOnlyWhatFallsOnTheFrame) {
    const BlendCase c = GetParam();
    Frame frame;
    frame.reset(Frame::RGB24, 40, 30);
    std::fill(frame.planes[0], frame.planes[0] + frame.size, 0);
    // Opaque white, 16 x 16.
    const std::vector<unsigned long> white(16 * 16, 0xffffffffu);
    blendPointer(frame, white.data(), 16, 16, c.x, c.y);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            // Checking the whole frame also catches stray writes, such as columns cut off at the
            // right edge turning up at the start of another row.
            const bool inside = x >= c.firstColumn && x <= c.lastColumn && y >= c.firstRow && y <= c.lastRow;
            ASSERT_EQ(test::pixelAt(frame, x, y), inside ? 0xffffffu : 0u) << "at " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, BlendPointerTest,
                         ::testing::Values(BlendCase{"Inside", 5, 6, 5, 20, 6, 21},
                                           BlendCase{"FourColumnsFromTheRightEdge", 36, 2, 36, 39, 2, 17},
                                           BlendCase{"BelowTheBottomEdge", 2, 28, 2, 17, 28, 29},
                                           BlendCase{"LeftOfAndAboveTheFrame", -7, -30, 0, 15, 0, 15}),
                         [](const ::testing::TestParamInfo<BlendCase>& info) { return info.param.name; });

TEST(BlendPointerTest, BlendsByThePremultipliedAlpha) {
    Frame frame;
    frame.reset(Frame::RGB24, 2, 2);
    std::fill(frame.planes[0], frame.planes[0] + frame.size, 200);
    // Half-transparent black, and a transparent pixel.
    const unsigned long image[2] = {0x80000000u, 0x00000000u};
    // The image is one row high, so the frame's lower row has to keep its 200 (0xc8).
    blendPointer(frame, image, 2, 1, 0, 0);
    // Alpha 0x80 is 128, which leaves 255 - 128 = 127 parts of the background; 99.6 truncates to
    // 99, or 0x63.
    EXPECT_EQ(test::pixelAt(frame, 0, 0), 0x636363u);  // 200 * 127 / 255
    EXPECT_EQ(test::pixelAt(frame, 1, 0), 0xc8c8c8u);
    EXPECT_EQ(test::pixelAt(frame, 0, 1), 0xc8c8c8u);
}

}  // namespace
}  // namespace tlv::media
