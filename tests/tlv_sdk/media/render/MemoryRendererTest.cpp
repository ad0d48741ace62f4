// Drawing a sink's frame into a target: centred crop to the target's shape, scaling, mirroring,
// the filter choice, I420 and RGB24 frames, rectangles of a drawing surface.
#include "tlv_sdk/src/client/core/media/render/MemoryRenderer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <vector>

#include "tests/tlv_sdk/media/render/TestPictures.h"
#include "tests/tlv_sdk/media/x11/WaitFor.h"
#include "tlv_sdk/src/client/core/media/render/RendererController.h"

namespace tlv::render {
namespace {

using media::video::Frame;

struct Drawing {
    std::shared_ptr<media::RendererController> controller;
    std::shared_ptr<VideoSinkRenderer> sink;
    std::shared_ptr<MemoryRenderer> renderer;
    std::int32_t rendererId = -1;
};

// A sink showing `frame` to a memory renderer with a canvas of canvasWidth x canvasHeight.
Drawing showing(const std::shared_ptr<Frame>& frame, int canvasWidth, int canvasHeight, const std::string& filter = "",
                int mirror = 0, int windowMode = 1) {
    Drawing drawing;
    drawing.controller = media::RendererController::create(
        [&](const std::shared_ptr<VideoSinkRenderer>& sink, const std::string& name, int mirrored, int mode) {
            drawing.renderer = std::make_shared<MemoryRenderer>(sink, name, mirrored, mode, canvasWidth, canvasHeight);
            return drawing.renderer;
        });
    drawing.sink = drawing.controller->createSink();
    drawing.rendererId = drawing.controller->startRender(drawing.sink->id(), filter, mirror, windowMode, [] {});
    drawing.sink->onFrame(*frame);
    return drawing;
}

// The same, drawn once.
Drawing draw(const std::shared_ptr<Frame>& frame, int canvasWidth, int canvasHeight, const std::string& filter = "",
             int mirror = 0, int windowMode = 1, std::int32_t top = 0, std::int32_t left = 0, std::int32_t bottom = 0,
             std::int32_t right = 0) {
    Drawing drawing = showing(frame, canvasWidth, canvasHeight, filter, mirror, windowMode);
    EXPECT_TRUE(drawing.controller->draw(drawing.rendererId, 0, top, left, bottom, right));
    return drawing;
}

// A rectangle reaching beyond the surface, and where the whole picture of its size, drawn onto
// a surface that holds it all, shows what the surface shows.
struct ClippedCase {
    const char* name;
    std::int32_t top, left, bottom, right;
    std::int32_t wholeTop, wholeLeft;
};

struct CropCase {
    int frameWidth;
    int frameHeight;
    int targetWidth;
    int targetHeight;
    int firstSourceColumn;  // the source column shown at the target's left edge
};

class CropScaleTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(CropScaleTest, ShowsTheCentreOfTheFrameAtTheTargetsShape) {
    const CropCase c = GetParam();
    const auto drawing = draw(test::positionCodedFrame(c.frameWidth, c.frameHeight), c.targetWidth, c.targetHeight);
    const auto& canvas = *drawing.renderer;
    if (c.targetWidth == c.frameWidth / 2) {
        // Halved: every target pixel comes from around twice its position.
        EXPECT_NEAR(canvas.pixel(100, 50) & 0xff, 200, 2);
        EXPECT_NEAR((canvas.pixel(100, 50) >> 8) & 0xff, 100, 2);
        return;
    }
    // Unscaled crops: exact source pixels.
    for (const int y : {0, c.targetHeight / 2, c.targetHeight - 1}) {
        EXPECT_EQ(canvas.pixel(0, y), test::positionColour(c.firstSourceColumn, y)) << "row " << y;
        EXPECT_EQ(canvas.pixel(c.targetWidth - 1, y),
                  test::positionColour(c.firstSourceColumn + c.targetWidth - 1, y))
            << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, CropScaleTest,
                         ::testing::Values(CropCase{640, 480, 320, 240, 0},   // scaled, not cropped
                                           CropCase{640, 480, 480, 480, 80},  // 160 columns cropped
                                           CropCase{640, 360, 360, 360, 140}  // 280 columns cropped
                                           ),
                         [](const ::testing::TestParamInfo<CropCase>& info) {
                             const CropCase& c = info.param;
                             return std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight) + "_into_" +
                                    std::to_string(c.targetWidth) + "x" + std::to_string(c.targetHeight);
                         });

// Only the part of a picture that lands on the surface is made; it is the same, pixel for pixel,
// as that part of the whole picture, mirrored or not, with either filter.
TEST(MemoryRendererTest, APictureReachingBeyondTheSurfaceShowsItsPartOnTheSurface) {
    const auto frame = test::positionCodedFrame(64, 48);
    constexpr int kWidth = 100;
    constexpr int kHeight = 60;
    const ClippedCase cases[] = {
        {"over the top left corner", -20, -40, 80, 110, 30, 25},
        {"over the bottom right corner", 10, 30, 110, 180, 0, 0},
        {"over every edge", -70, -90, 130, 210, 0, 0},
        {"over the left edge only", 5, -33, 55, 67, 5, 10},
    };
    for (const ClippedCase& c : cases) {
        for (const std::string filter : {"", "bicubic"}) {
            for (const int mirror : {0, 1}) {
                const auto clipped = draw(frame, kWidth, kHeight, filter, mirror, 0, c.top, c.left, c.bottom, c.right);
                const std::int32_t width = c.right - c.left;
                const std::int32_t height = c.bottom - c.top;
                const auto whole = draw(frame, c.wholeLeft + width, c.wholeTop + height, filter, mirror, 0, c.wholeTop,
                                        c.wholeLeft, c.wholeTop + height, c.wholeLeft + width);
                int differing = 0;
                for (int y = std::max(c.top, 0); y < std::min(c.bottom, kHeight); ++y) {
                    for (int x = std::max(c.left, 0); x < std::min(c.right, kWidth); ++x) {
                        differing += clipped.renderer->pixel(x, y) !=
                                     whole.renderer->pixel(x - c.left + c.wholeLeft, y - c.top + c.wholeTop);
                    }
                }
                EXPECT_EQ(differing, 0) << c.name << " filter \"" << filter << "\" mirror " << mirror;
                // Outside the rectangle nothing is drawn.
                if (c.top > 0) {
                    EXPECT_EQ(clipped.renderer->pixel(std::max(c.left, 0), c.top - 1), 0u) << c.name;
                }
            }
        }
    }
}

// A rectangle wholly beside the surface shows nothing, and is no failure.
TEST(MemoryRendererTest, ARectangleBesideTheSurfaceDrawsNothing) {
    for (const auto& r : {TargetRect{0, 16, 8, 20}, TargetRect{8, 0, 16, 16}, TargetRect{-9, -9, 0, 0}}) {
        const auto drawing = draw(test::positionCodedFrame(4, 4), 16, 8, "", 0, 0, r.top, r.left, r.bottom, r.right);
        EXPECT_EQ(drawing.renderer->canvas(), std::vector<std::uint8_t>(16 * 8 * 4, 0))
            << r.top << " " << r.left << " " << r.bottom << " " << r.right;
    }
}

// The thinnest rectangles crop the frame to its middle row or column, which fills them.
TEST(MemoryRendererTest, TheThinnestRectanglesShowTheFramesMiddleRowOrColumn) {
    const auto frame = test::positionCodedFrame(640, 480);
    const auto row = draw(frame, 64, 1, "", 0, 0, 0, 0, 1, kLargestTargetSide);
    for (const int x : {0, 63}) {
        EXPECT_NEAR(int(row.renderer->pixel(x, 0) >> 8 & 0xff), 239, 1) << "column " << x;
    }
    const auto column = draw(frame, 1, 64, "", 0, 0, 0, 0, kLargestTargetSide, 1);
    for (const int y : {0, 63}) {
        EXPECT_NEAR(int(column.renderer->pixel(0, y) & 0xff), 319 & 0xff, 1) << "row " << y;
        EXPECT_EQ(column.renderer->pixel(0, y) >> 20 & 0xf, 1u) << "row " << y;
    }
}

TEST(MemoryRendererTest, MirroringPutsTheFirstColumnAtTheRightEdge) {
    const auto drawing = draw(test::positionCodedFrame(64, 48), 64, 48, "", 1);
    EXPECT_EQ(drawing.renderer->pixel(63, 0), test::positionColour(0, 0));
    EXPECT_EQ(drawing.renderer->pixel(0, 47), test::positionColour(63, 47));
}

TEST(MemoryRendererTest, OnlyTheExactNameBicubicSelectsBoxFiltering) {
    // Thin lines on every fourth column, shrunk to a quarter: box filtering averages the four
    // columns to dark grey, bilinear sampling between two of them misses the line.
    auto frame = std::make_shared<Frame>();
    frame->reset(Frame::RGB24, 64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* pixel = frame->planes[0] + y * frame->strides[0] + 3 * x;
            pixel[0] = pixel[1] = pixel[2] = x % 4 == 0 ? 255 : 0;
        }
    }
    const auto box = draw(frame, 16, 16, "bicubic");
    EXPECT_NEAR(box.renderer->pixel(5, 5) & 0xff, 64, 2);
    for (const std::string name : {"Bicubic", "bicubic ", "bilinear", ""}) {
        const auto other = draw(frame, 16, 16, name);
        EXPECT_NEAR(other.renderer->pixel(5, 5) & 0xff, 0, 2) << '"' << name << '"';
    }
}

TEST(MemoryRendererTest, DrawsI420FramesTheRightWayUp) {
    const auto drawing = draw(test::colourBarsFrame(160, 32), 160, 32);
    for (int bar = 0; bar < 8; ++bar) {
        for (const int y : {1, 30}) {
            const std::uint32_t shown = drawing.renderer->pixel(bar * 20 + 10, y);
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(int(shown >> (8 * channel)) & 0xff, int(test::kBarColours[bar] >> (8 * channel)) & 0xff, 12)
                    << "bar " << bar << " row " << y << " channel " << channel;
            }
        }
    }
}

TEST(MemoryRendererTest, OutsideWindowModeDrawsIntoTheGivenRectangle) {
    // Rectangle (top 2, left 3, bottom 6, right 9) of a 16 x 8 surface.
    const auto drawing = draw(test::positionCodedFrame(6, 4), 16, 8, "", 0, 0, 2, 3, 6, 9);
    EXPECT_EQ(drawing.renderer->pixel(3, 2), test::positionColour(0, 0));
    EXPECT_EQ(drawing.renderer->pixel(8, 5), test::positionColour(5, 3));
    EXPECT_EQ(drawing.renderer->pixel(2, 2), 0u);
    EXPECT_EQ(drawing.renderer->pixel(9, 5), 0u);
    EXPECT_EQ(drawing.renderer->pixel(3, 6), 0u);
}

TEST(MemoryRendererTest, WindowModeIgnoresTheRectangle) {
    const auto drawing = draw(test::positionCodedFrame(16, 8), 16, 8, "", 0, 1, 2, 3, 6, 9);
    EXPECT_EQ(drawing.renderer->pixel(0, 0), test::positionColour(0, 0));
    EXPECT_EQ(drawing.renderer->pixel(15, 7), test::positionColour(15, 7));
}

TEST(MemoryRendererTest, FramesOfOtherFormatsDrawNothing) {
    // Drawn into the left half first; a YUY2 frame must not bring that picture back on the right.
    auto drawing = draw(test::positionCodedFrame(4, 4), 8, 4, "", 0, 0, 0, 0, 4, 4);
    auto packed = std::make_shared<Frame>();
    packed->reset(Frame::YUY2, 4, 4);
    drawing.sink->onFrame(*packed);
    EXPECT_TRUE(drawing.controller->draw(drawing.rendererId, 0, 0, 4, 4, 8));
    EXPECT_EQ(drawing.renderer->pixel(0, 0), test::positionColour(0, 0));
    EXPECT_EQ(drawing.renderer->pixel(4, 0), 0u);
    EXPECT_EQ(drawing.renderer->pixel(7, 3), 0u);
}

TEST(MemoryRendererTest, AnEarlierPictureNeverCoversMoreThanItHolds) {
    // A frame without pixels leaves the last picture (4 x 4); the larger rectangle asked for
    // next gets only that much of it.
    auto drawing = draw(test::positionCodedFrame(4, 4), 8, 8, "", 0, 0, 0, 0, 4, 4);
    auto empty = std::make_shared<Frame>();
    empty->reset(Frame::RGB24, 0, 0);
    drawing.sink->onFrame(*empty);
    EXPECT_TRUE(drawing.controller->draw(drawing.rendererId, 0, 2, 2, 8, 8));
    EXPECT_EQ(drawing.renderer->pixel(2, 2), test::positionColour(0, 0));
    EXPECT_EQ(drawing.renderer->pixel(5, 5), test::positionColour(3, 3));
    EXPECT_EQ(drawing.renderer->pixel(6, 6), 0u);
    EXPECT_EQ(drawing.renderer->pixel(7, 2), 0u);
}

// A rectangle without area, or with a side larger than any picture, is refused before any buffer
// is sized for it: sides multiplied in 32 bits wrap round to a small buffer that the scaler
// overruns. The canvas keeps what it had; the largest side is still drawn.
TEST(MemoryRendererTest, RectanglesWithoutAreaOrLargerThanAnyPictureAreRefused) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    auto drawing = draw(test::positionCodedFrame(4, 4), 8, 8, "", 0, 0, 0, 0, 4, 4);
    const std::vector<std::uint8_t> before = drawing.renderer->canvas();
    const struct {
        const char* name;
        std::int32_t top, left, bottom, right;
    } refused[] = {
        {"no area", 0, 0, 0, 0},
        {"no height", 2, 0, 2, 4},
        {"upside down", 4, 0, 0, 4},
        {"negative", 0, 0, -48, -64},
        {"one over the largest side", 0, 0, 1, kLargestTargetSide + 1},
        {"30000 square", 0, 0, 30000, 30000},
        {"46341 square", 0, 0, 46341, 46341},
        {"65536 square", 0, 0, 65536, 65536},
        {"largest int", 0, 0, kMax, kMax},
        {"whole int range", kMin, kMin, kMax, kMax},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(drawing.controller->draw(drawing.rendererId, 0, r.top, r.left, r.bottom, r.right)) << r.name;
    }
    EXPECT_EQ(drawing.renderer->canvas(), before);
    EXPECT_TRUE(drawing.controller->draw(drawing.rendererId, 0, 0, 0, 1, kLargestTargetSide));
}

// A memory renderer whose drawing stops at the canvas until it is let go.
class HeldRenderer : public MemoryRenderer {
public:
    using MemoryRenderer::MemoryRenderer;

    bool waitUntilHeld() {
        return test::waitFor([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            return held_;
        });
    }
    void letGo() {
        std::lock_guard<std::mutex> lock(mutex_);
        letGo_ = true;
        changed_.notify_all();
    }

protected:
    bool blit(DrawTarget target, const TargetRect& rect, const Frame& picture, bool mirror) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            held_ = true;
            changed_.wait(lock, [this] { return letGo_; });
        }
        return MemoryRenderer::blit(target, rect, picture, mirror);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool letGo_ = false;
};

// Draws on one renderer take turns, but a renderer busy drawing holds up no other.
TEST(MemoryRendererTest, ARendererBusyDrawingHoldsUpNoOther) {
    std::shared_ptr<HeldRenderer> held;
    std::shared_ptr<MemoryRenderer> other;
    const auto controller = media::RendererController::create(
        [&](const std::shared_ptr<VideoSinkRenderer>& sink, const std::string& filter, int mirror, int windowMode) {
            if (!held) {
                return std::static_pointer_cast<MemoryRenderer>(held = std::make_shared<HeldRenderer>(
                                                                    sink, filter, mirror, windowMode, 4, 4));
            }
            return other = std::make_shared<MemoryRenderer>(sink, filter, mirror, windowMode, 4, 4);
        });
    const auto sink = controller->createSink();
    const auto heldId = controller->startRender(sink->id(), "", 0, 1, [] {});
    const auto otherId = controller->startRender(sink->id(), "", 0, 1, [] {});
    sink->onFrame(*test::positionCodedFrame(4, 4));
    auto busy = std::async(std::launch::async, [&] { return controller->draw(heldId, 0, 0, 0, 0, 0); });
    ASSERT_TRUE(held->waitUntilHeld());
    auto meanwhile = std::async(std::launch::async, [&] { return controller->draw(otherId, 0, 0, 0, 0, 0); });
    const bool drawnMeanwhile = test::waitFor(
        [&] { return meanwhile.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    held->letGo();
    ASSERT_TRUE(drawnMeanwhile);
    EXPECT_TRUE(meanwhile.get());
    EXPECT_TRUE(busy.get());
    EXPECT_EQ(other->pixel(3, 3), test::positionColour(3, 3));
    EXPECT_EQ(held->pixel(3, 3), test::positionColour(3, 3));
}

TEST(MemoryRendererTest, AWindowLargerThanAnyPictureIsRefused) {
    const auto largest = showing(test::positionCodedFrame(4, 4), kLargestTargetSide, 1);
    EXPECT_TRUE(largest.controller->draw(largest.rendererId, 0, 0, 0, 0, 0));
    const auto wider = showing(test::positionCodedFrame(4, 4), kLargestTargetSide + 1, 1);
    EXPECT_FALSE(wider.controller->draw(wider.rendererId, 0, 0, 0, 0, 0));
}

}  // namespace
}  // namespace tlv::render
