// Drawing a sink into a real X11 window on a display of the test's own; the window's
// content is read back from the server and kept as a screenshot.
#include "tlv_sdk/src/client/core/media/render/X11WindowRenderer.h"

#include <gtest/gtest.h>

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

TEST_F(X11WindowRendererTest, AWindowThatWentAwayDoesNotSpoilTheNextDrawing) {
    const auto gone = windows->create("gone", 50, 50, 0x404040, false, 0, 0);
    const auto window = windows->create("preview", 160, 40, 0x404040, false, 100, 100);
    XDestroyWindow(windows->display(), gone);
    XSync(windows->display(), False);
    const auto rendererId = startRendering("", 0, 1, test::colourBarsFrame(160, 40));
    EXPECT_TRUE(controller->draw(rendererId, gone, 0, 0, 0, 0));
    EXPECT_TRUE(controller->draw(rendererId, window, 0, 0, 0, 0));

    const WindowContent content(windows->display(), window, 160, 40);
    ASSERT_NE(content.image, nullptr);
    expectColourNear(content.at(10, 20), test::kBarColours[0], "first bar");
    expectColourNear(content.at(150, 20), test::kBarColours[7], "last bar");
}

}  // namespace
}  // namespace tlv::render
