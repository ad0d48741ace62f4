#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tlv_sdk/src/client/core/media/screen/ImageReader.h"
#include "tlv_sdk/src/client/core/media/x11/XConnection.h"

namespace tlv::media {

// Why a window gave no picture.
struct WindowState : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct WindowClosed : WindowState {
    WindowClosed() : WindowState("window closed") {}
};
struct WindowInvisible : WindowState {
    WindowInvisible() : WindowState("window not shown") {}
};
// Resized while its picture was being read.
struct WindowResized : WindowState {
    WindowResized() : WindowState("window resized") {}
};

// One picture of a source: top-down rows of 4 bytes per pixel (blue, green, red, unused),
// valid until the next grab, and where its top-left corner lies on the screen.
struct GrabbedPicture {
    const std::uint8_t* pixels = nullptr;
    std::int32_t stride = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t screenX = 0;
    std::int32_t screenY = 0;
};

// Takes pictures of one source: the screen ("desktop_...") or the content of one window
// ("window_<id>"), which is read from its off-screen copy so that windows over it do not show.
class SourceGrabber {
public:
    SourceGrabber(x11::XConnection& connection, const std::string& sourceId);
    ~SourceGrabber();

    SourceGrabber(const SourceGrabber&) = delete;
    SourceGrabber& operator=(const SourceGrabber&) = delete;

    // Throws WindowClosed, WindowInvisible or WindowResized for a window source; false
    // (logged) when the picture could not be read.
    bool grab(GrabbedPicture& picture);

private:
    bool grabDesktop(GrabbedPicture& picture);
    bool grabWindow(GrabbedPicture& picture);
    bool readWindowContent(int width, int height, XImage*& image);
    // Throws what became of the window when it is no longer shown at width x height.
    void checkWindowUnchanged(int width, int height);
    bool fill(XImage* image, GrabbedPicture& picture);

    x11::XConnection& connection_;
    ImageReader reader_;
    const Window window_;  // 0 for the desktop
    const bool composite_;
    bool redirected_ = false;
};

}  // namespace tlv::media
