#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tlv_sdk/src/client/core/media/x11/XConnection.h"

namespace tlv::test {

// Whether the window manager lists `window` among the windows it manages (_NET_CLIENT_LIST).
bool isListedByWindowManager(Display* display, unsigned long window);

// Plain Xlib windows for the screen tests, on a connection of the test's own to DISPLAY.
// Requests that fail (on a window already gone) are ignored.
// Colours are 0xRRGGBB; windows show them as their background, which the server paints.
class TestWindows {
public:
    using Window = unsigned long;

    TestWindows();

    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

    bool opened() const { return connection_ != nullptr; }
    Display* display() const { return connection_->display(); }

    // A top-level window at (x, y), mapped; empty title: none set.
    Window create(const std::string& title, int width, int height, std::uint32_t colour, bool fixedSize = false,
                  int x = 40, int y = 40);
    // A coloured rectangle inside a window.
    void addPatch(Window window, int x, int y, int width, int height, std::uint32_t colour);
    void setRootColour(std::uint32_t colour);
    // Shows `pixels` (0xRRGGBB, rows top to bottom) as the screen's background.
    void setRootPicture(const std::vector<std::uint32_t>& pixels, int width, int height);

    // Until the window manager lists the window and shows it.
    bool waitUntilManaged(Window window);
    bool waitUntilViewable(Window window, bool viewable);
    bool isViewable(Window window);

private:
    std::unique_ptr<media::x11::XConnection> connection_;
    Display* display_;
};

}  // namespace tlv::test
