/*
 * Takes pictures of the desktop or of one window, as decided once from the source id at
 * construction. For a window, each grab checks its state, reads its content and, if that fails,
 * looks again to tell a closed, hidden or resized window from a plain read failure. Both paths end
 * in fill, which accepts a single pixel layout and points the picture at the reader's image
 * without copying it. X errors are collected after the requests that may raise them, so that one
 * request's failure is not blamed on another.
 */
#include "tlv_sdk/src/client/core/media/screen/SourceGrabber.h"

#include <X11/extensions/Xcomposite.h>

#include "tlv_sdk/src/client/core/media/screen/WindowList.h"
#include "tlv_sdk/src/common/Log.h"

namespace tlv::media {
namespace {

// Version 0.1 fails, 0.2 passes by its minor number and 1.0 by its major one.
bool hasComposite(Display* display) {
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 2;
    // Window pixmaps need version 0.2.
    return XCompositeQueryExtension(display, &eventBase, &errorBase) &&
           XCompositeQueryVersion(display, &major, &minor) && (major > 0 || minor >= 2);
}

bool isDesktopSource(const std::string& sourceId) {
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    return sourceId.rfind("desktop_", 0) == 0;
}

}  // namespace

// composite_ is computed from window_, so window_ must stay declared before it. The desktop never
// needs the extension.
SourceGrabber::SourceGrabber(x11::XConnection& connection, const std::string& sourceId)
    : connection_(connection),
      reader_(connection),
      window_(isDesktopSource(sourceId) ? 0 : windowOfSource(sourceId)),
      composite_(window_ != 0 && hasComposite(connection.display())) {}

SourceGrabber::~SourceGrabber() {
    if (redirected_) {
        XCompositeUnredirectWindow(connection_.display(), window_, CompositeRedirectAutomatic);
        // The window may be closed by now; the error this causes is taken up here and ignored.
        connection_.succeeded();
    }
}

bool SourceGrabber::grab(GrabbedPicture& picture) {
    return window_ == 0 ? grabDesktop(picture) : grabWindow(picture);
}

bool SourceGrabber::grabDesktop(GrabbedPicture& picture) {
    Display* display = connection_.display();
    const int screen = DefaultScreen(display);
    XImage* image = reader_.read(connection_.root(), DisplayWidth(display, screen), DisplayHeight(display, screen));
    // The root window starts at the screen's origin.
    picture.screenX = picture.screenY = 0;
    return fill(image, picture);
}

bool SourceGrabber::grabWindow(GrabbedPicture& picture) {
    Display* display = connection_.display();
    XWindowAttributes attributes;
    // The error check runs in any case: a failed request's error must not linger for the next check.
    const bool exists = window_ != 0 && XGetWindowAttributes(display, window_, &attributes);
    if (!connection_.succeededSoFar() || !exists) {
        throw WindowClosed();
    }
    // A window that is itself mapped but has an unmapped ancestor also counts as not viewable.
    if (attributes.map_state != IsViewable) {
        throw WindowInvisible();
    }
    XImage* image = nullptr;
    if (!readWindowContent(attributes.width, attributes.height, image)) {
        // A window closed, hidden or resized since its size was read cannot be read at that size.
        checkWindowUnchanged(attributes.width, attributes.height);
        // Reached only when the window is still shown at the same size, so the read itself failed
        // and the caller gets false instead of an exception.
        TLV_LOG_ERROR("PrintWindow failed");
        return false;
    }
    Window child;
    picture.screenX = picture.screenY = 0;
    // The position in the attributes is relative to the parent, often a window manager's frame, so
    // the window's origin is translated to the root instead.
    XTranslateCoordinates(display, window_, connection_.root(), 0, 0, &picture.screenX, &picture.screenY, &child);
    return fill(image, picture);
}

// Returns quietly when nothing changed. The order matters: a closed window has no attributes to
// compare, and a hidden one is reported as hidden even if its size changed too.
void SourceGrabber::checkWindowUnchanged(int width, int height) {
    XWindowAttributes attributes;
    const bool exists = XGetWindowAttributes(connection_.display(), window_, &attributes);
    if (!connection_.succeededSoFar() || !exists) {
        throw WindowClosed();
    }
    if (attributes.map_state != IsViewable) {
        throw WindowInvisible();
    }
    if (attributes.width != width || attributes.height != height) {
        throw WindowResized();
    }
}

// Tries the off-screen pixmap first and the window itself second; a failure at any step of the
// first way falls through to the second.
bool SourceGrabber::readWindowContent(int width, int height, XImage*& image) {
    Display* display = connection_.display();
    if (composite_) {
        // Kept off-screen for as long as it is captured, so covered parts are still drawn.
        if (!redirected_) {
            XCompositeRedirectWindow(display, window_, CompositeRedirectAutomatic);
            // If this fails the flag stays false, so the next grab tries again.
            redirected_ = connection_.succeeded();
        }
        if (redirected_) {
            // A window's pixmap changes with every resize or remapping: name it anew each time.
            const Pixmap pixmap = XCompositeNameWindowPixmap(display, window_);
            // Xlib hands out the pixmap id without waiting for the server, so only this check
            // tells whether it names anything.
            if (connection_.succeeded()) {
                image = reader_.read(pixmap, width, height);
                // The pixels have already been copied into the reader's image, so the pixmap is no
                // longer needed.
                XFreePixmap(display, pixmap);
                connection_.succeeded();
                if (image) {
                    return true;
                }
            }
        }
    }
    // Without an off-screen copy, whatever covers the window shows in the picture.
    image = reader_.read(window_, width, height);
    return image != nullptr;
}

bool SourceGrabber::fill(XImage* image, GrabbedPicture& picture) {
    if (!image) {
        return false;
    }
    // Images of pixmaps carry no colour masks: they have the screen's visual.
    const Visual* visual = DefaultVisual(connection_.display(), DefaultScreen(connection_.display()));
    // One nonzero mask is enough to take all three from the image.
    const bool masksGiven = image->red_mask != 0 || image->green_mask != 0 || image->blue_mask != 0;
    const unsigned long red = masksGiven ? image->red_mask : visual->red_mask;
    const unsigned long green = masksGiven ? image->green_mask : visual->green_mask;
    const unsigned long blue = masksGiven ? image->blue_mask : visual->blue_mask;
    // With the low byte first, these masks put blue, green, red and an unused byte in memory:
    // 0x00112233 is stored as 33 22 11 00.
    if (image->bits_per_pixel != 32 || red != 0xff0000 || green != 0xff00 || blue != 0xff ||
        image->byte_order != LSBFirst) {
        TLV_LOG_ERROR("unsupported pixel layout: " << image->bits_per_pixel << " bits, masks " << std::hex << red
                                                   << " " << green << " " << blue);
        return false;
    }
    picture.pixels = reinterpret_cast<const std::uint8_t*>(image->data);
    picture.stride = image->bytes_per_line;
    picture.width = image->width;
    picture.height = image->height;
    return true;
}

}  // namespace tlv::media
