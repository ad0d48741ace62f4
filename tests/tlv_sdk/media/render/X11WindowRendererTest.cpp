// Drawing a sink into a real X11 window on a display of the test's own; the window's
// content is read back from the server and kept as a screenshot.
#include "tlv_sdk/src/client/core/media/render/X11WindowRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <utility>

#include "tests/tlv_sdk/media/render/TestPictures.h"
#include "tests/tlv_sdk/media/x11/Screenshot.h"
#include "tests/tlv_sdk/media/x11/TestWindows.h"
#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"
#include "tlv_sdk/src/client/core/media/render/RendererController.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tlv::render {
namespace {

// The window's pixels as 0xRRGGBB, read from the server.
struct WindowContent {
    WindowContent(Display* display, test::TestWindows::Window window, int width, int height)
        : image(XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap)) {}
    ~WindowContent() {
        if (image) {
            XDestroyImage(image);
        }
    }
    std::uint32_t at(int x, int y) const { return static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffff; }
    XImage* image;
};

void expectColourNear(std::uint32_t shown, std::uint32_t expected, const std::string& where) {
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(int(shown >> (8 * channel)) & 0xff, int(expected >> (8 * channel)) & 0xff, 12)
            << where << " channel " << channel;
    }
}

// A display of the test's own, with a sink whose window renderers draw into X11 windows.
class X11WindowRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<test::XvfbDisplay>(640, 480, false);
        ASSERT_EQ(server->failure(), "");
        windows = std::make_unique<test::TestWindows>();
        ASSERT_TRUE(windows->opened());
    }

    // A renderer on the sink, which then gets `frame`.
    std::int32_t startRendering(const std::string& filter, int mirror, int windowMode,
                                const std::shared_ptr<media::video::Frame>& frame) {
        const auto rendererId = controller->startRender(sink->id(), filter, mirror, windowMode, [] {});
        sink->onFrame(*frame);
        return rendererId;
    }

    std::unique_ptr<test::XvfbDisplay> server;
    std::unique_ptr<test::TestWindows> windows;
    std::shared_ptr<media::RendererController> controller = media::RendererController::create();
    std::shared_ptr<VideoSinkRenderer> sink = controller->createSink();
};

TEST_F(X11WindowRendererTest, WindowModePaintsTheWholeWindowWithTheFrame) {
    const auto window = windows->create("preview", 320, 180, 0x202020, false, 0, 0);
    const auto rendererId = startRendering("bicubic", 0, 1, test::colourBarsFrame(640, 360));
    EXPECT_TRUE(controller->draw(rendererId, window, 0, 0, 0, 0));

    const WindowContent content(windows->display(), window, 320, 180);
    ASSERT_NE(content.image, nullptr);
    EXPECT_NE(test::keepScreenshot("x11_window_render", reinterpret_cast<const std::uint8_t*>(content.image->data),
                                   320, 180, content.image->bytes_per_line),
              "");
    for (int bar = 0; bar < 8; ++bar) {
        for (const int y : {2, 90, 177}) {
            expectColourNear(content.at(bar * 40 + 20, y), test::kBarColours[bar],
                             "bar " + std::to_string(bar) + " row " + std::to_string(y));
        }
    }
}

TEST_F(X11WindowRendererTest, DrawsMirroredIntoARectangle) {
    const auto window = windows->create("surface", 200, 100, 0x404040, false, 0, 0);
    const auto rendererId = startRendering("", 1, 0, test::colourBarsFrame(160, 40));
    // (top, left, bottom, right)
    EXPECT_TRUE(controller->draw(rendererId, window, 10, 20, 50, 180));

    const WindowContent content(windows->display(), window, 200, 100);
    ASSERT_NE(content.image, nullptr);
    expectColourNear(content.at(25, 30), test::kBarColours[7], "left edge");
    expectColourNear(content.at(175, 30), test::kBarColours[0], "right edge");
    EXPECT_EQ(content.at(10, 30), 0x404040u);
    EXPECT_EQ(content.at(100, 60), 0x404040u);
}

// A window gone, or one that never was, takes no picture: the host hears so, in either mode,
// and the next drawing into a live window shows its picture.
TEST_F(X11WindowRendererTest, DrawingIntoAWindowThatIsGoneFails) {
    const auto window = windows->create("preview", 160, 40, 0x404040, false, 100, 100);
    const auto rendererId = startRendering("", 0, 0, test::colourBarsFrame(160, 40));
    const auto windowModeId = controller->startRender(sink->id(), "", 0, 1, [] {});
    for (int round = 0; round < 3; ++round) {
        const auto destroyed = windows->create("gone", 50, 50, 0x404040, false, 0, 0);
        XDestroyWindow(windows->display(), destroyed);
        XSync(windows->display(), False);
        const struct {
            const char* name;
            DrawTarget target;
        } gone[] = {{"window 0", 0}, {"never created", 0x3ffffff0}, {"destroyed", destroyed}};
        for (const auto& g : gone) {
            EXPECT_FALSE(controller->draw(rendererId, g.target, 0, 0, 40, 160)) << g.name;
            EXPECT_FALSE(controller->draw(windowModeId, g.target, 0, 0, 0, 0)) << g.name << " in window mode";
        }
    }
    EXPECT_TRUE(controller->draw(rendererId, window, 0, 0, 40, 160));

    const WindowContent content(windows->display(), window, 160, 40);
    ASSERT_NE(content.image, nullptr);
    expectColourNear(content.at(10, 20), test::kBarColours[0], "first bar");
    expectColourNear(content.at(150, 20), test::kBarColours[7], "last bar");
}

// A host may draw from its paint thread and another: draws on one renderer take turns over the
// renderer's one display connection and buffers, while frames keep coming.
TEST_F(X11WindowRendererTest, TwoThreadsDrawingOnOneRendererTakeTurns) {
    const auto window = windows->create("preview", 320, 180, 0x202020, false, 0, 0);
    const auto frame = test::colourBarsFrame(640, 360);
    const auto rendererId = startRendering("", 0, 0, frame);
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::atomic<int> drawn{0};
    const auto drawing = [&](std::int32_t bottom, std::int32_t right) {
        while (!stop) {
            if (!controller->draw(rendererId, window, 0, 0, bottom, right)) {
                ++failed;
            }
            ++drawn;
        }
    };
    std::thread feeding([&] {
        while (!stop) {
            sink->onFrame(*frame);
        }
    });
    // Different sizes, so that the two would also resize the buffers under each other.
    std::thread first(drawing, 180, 320);
    std::thread second(drawing, 90, 160);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    stop = true;
    first.join();
    second.join();
    feeding.join();
    EXPECT_EQ(failed, 0) << "of " << drawn;
    EXPECT_GT(drawn, 2);

    ASSERT_TRUE(controller->draw(rendererId, window, 0, 0, 180, 320));
    const WindowContent content(windows->display(), window, 320, 180);
    ASSERT_NE(content.image, nullptr);
    for (int bar = 0; bar < 8; ++bar) {
        expectColourNear(content.at(bar * 40 + 20, 90), test::kBarColours[bar], "bar " + std::to_string(bar));
    }
}

// The process's peak resident size in bytes since the last reset.
std::int64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoll(line.substr(6)) * 1024;
        }
    }
    return -1;
}

void resetPeakResidentBytes() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Of the largest rectangle over a small window only what the window shows is made: the
// drawing costs what the window's picture costs, and the window shows the right part of it.
TEST_F(X11WindowRendererTest, TheLargestRectangleOverASmallWindowMakesOnlyWhatTheWindowShows) {
    const auto window = windows->create("small", 320, 240, 0x202020, false, 0, 0);
    const auto rendererId = startRendering("", 0, 0, test::positionCodedFrame(640, 480));
    ASSERT_TRUE(controller->draw(rendererId, window, 0, 0, 240, 320));
    resetPeakResidentBytes();
    const std::int64_t before = peakResidentBytes();
    ASSERT_GT(before, 0);
    EXPECT_TRUE(controller->draw(rendererId, window, 0, 0, kLargestTargetSide, kLargestTargetSide));
    // A whole picture of that size is 1 GiB.
    EXPECT_LT(peakResidentBytes() - before, 64 << 20);

    // The picture is the frame's centre square (columns 80 to 559), 34.13 times enlarged: the
    // window shows its top left corner, about 9 by 7 of the frame's pixels.
    const WindowContent content(windows->display(), window, 320, 240);
    ASSERT_NE(content.image, nullptr);
    constexpr double kScale = 16384.0 / 480;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{319, 0}, std::pair{0, 239}, std::pair{319, 239}}) {
        const std::uint32_t shown = content.at(x, y);
        EXPECT_NEAR(int(shown & 0xff), 80 + x / kScale, 1.5) << x << "," << y;
        EXPECT_NEAR(int(shown >> 8 & 0xff), y / kScale, 1.5) << x << "," << y;
        EXPECT_EQ(shown >> 16, 0u) << x << "," << y;
    }
}

// The host's own X error handler: it counts what reaches it.
int hostErrors = 0;
int countHostError(Display*, XErrorEvent*) {
    ++hostErrors;
    return 0;
}

// A window renderer whose target the host destroys between its measuring and its drawing.
class TargetGoneBeforeDrawing : public X11WindowRenderer {
public:
    TargetGoneBeforeDrawing(std::weak_ptr<VideoSinkRenderer> sink, test::TestWindows& windows, bool& destroy)
        : X11WindowRenderer(std::move(sink), "", 0, 0), windows_(windows), destroy_(destroy) {}

protected:
    bool targetSize(DrawTarget target, std::int32_t& width, std::int32_t& height) override {
        const bool measured = X11WindowRenderer::targetSize(target, width, height);
        if (destroy_) {
            XDestroyWindow(windows_.display(), target);
            XSync(windows_.display(), False);
        }
        return measured;
    }

private:
    test::TestWindows& windows_;
    bool& destroy_;
};

// Whatever error handler the host sets, before the renderer opened its connection or after, a
// window gone between measuring and drawing answers failure, and the host's handler gets none
// of the renderer's errors; it still gets those of the host's own connection.
TEST_F(X11WindowRendererTest, AWindowGoneBeforeTheDrawingFailsWhateverErrorHandlerTheHostSets) {
    Display* const hostConnection = XOpenDisplay(nullptr);
    ASSERT_NE(hostConnection, nullptr);
    for (const bool setBeforeFirstDraw : {true, false}) {
        const std::string when = setBeforeFirstDraw ? "set before the first draw" : "set after the first draw";
        bool destroy = false;
        const auto gonePicture = media::RendererController::create(
            [&](const std::shared_ptr<VideoSinkRenderer>& sink, const std::string&, int, int) {
                return std::make_shared<TargetGoneBeforeDrawing>(sink, *windows, destroy);
            });
        const auto gonePictureSink = gonePicture->createSink();
        const auto rendererId = gonePicture->startRender(gonePictureSink->id(), "", 0, 0, [] {});
        gonePictureSink->onFrame(*test::colourBarsFrame(160, 40));
        hostErrors = 0;
        XErrorHandler previous = setBeforeFirstDraw ? XSetErrorHandler(countHostError) : nullptr;
        EXPECT_TRUE(gonePicture->draw(rendererId, windows->create("first", 160, 40, 0x404040), 0, 0, 40, 160)) << when;
        if (!setBeforeFirstDraw) {
            previous = XSetErrorHandler(countHostError);
        }

        destroy = true;
        EXPECT_FALSE(gonePicture->draw(rendererId, windows->create("gone", 160, 40, 0x404040), 0, 0, 40, 160))
            << when;
        EXPECT_EQ(hostErrors, 0) << when;
        XMapWindow(hostConnection, 0x3ffffff0);
        XSync(hostConnection, False);
        EXPECT_EQ(hostErrors, 1) << when << ": the host's own request";
        XSetErrorHandler(previous);
    }
    XCloseDisplay(hostConnection);
}

}  // namespace
}  // namespace tlv::render
