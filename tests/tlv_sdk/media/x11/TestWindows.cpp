/*
 * Creates, paints and observes X11 windows over a single connection opened in the constructor.
 * Xlib buffers requests, so the methods that change something finish with XSync, which returns
 * once the server has processed them. What the window manager does comes later and is polled for
 * by the wait methods. Colours and pictures are set as window backgrounds, which the server
 * repaints itself, so no event loop is needed.
 */
#include "tests/tlv_sdk/media/x11/TestWindows.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "tests/tlv_sdk/media/x11/WaitFor.h"

namespace tlv::test {

bool isListedByWindowManager(Display* display, unsigned long window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so the first 1024 window ids are read.
    XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 1024,
                       False, XA_WINDOW, &type, &format, &count, &remaining, &data);
    bool listed = false;
    for (unsigned long i = 0; data && i < count; ++i) {
        // Xlib hands out 32-bit property items as an array of long, which takes 8 bytes per item
        // on 64-bit Linux.
        listed = listed || reinterpret_cast<const long*>(data)[i] == static_cast<long>(window);
    }
    if (data) {
        XFree(data);
    }
    return listed;
}

// Without a connection display_ stays null; check opened() before calling the other methods, which
// pass it straight to Xlib.
TestWindows::TestWindows()
    : connection_(media::x11::XConnection::open()), display_(connection_ ? connection_->display() : nullptr) {}

TestWindows::Window TestWindows::create(const std::string& title, int width, int height, std::uint32_t colour, bool fixedSize,
                           int x, int y) {
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y,
                                              static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, colour);
    if (!title.empty()) {
        XStoreName(display_, window, title.c_str());
        // XStoreName sets the older WM_NAME; this property carries the title as UTF-8, its length
        // counted in bytes.
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                        XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    }
    XSizeHints hints{};
    hints.flags = PPosition | PSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    if (fixedSize) {
        // Equal minimum and maximum sizes tell the window manager that the window cannot be
        // resized.
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
    }
    // The hints go in before mapping, because a window manager reads them when it handles the map
    // request.
    XSetWMNormalHints(display_, window, &hints);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
}

void TestWindows::addPatch(Window window, int x, int y, int width, int height, std::uint32_t colour) {
    const Window patch = XCreateSimpleWindow(display_, window, x, y, static_cast<unsigned>(width),
                                             static_cast<unsigned>(height), 0, 0, colour);
    XMapWindow(display_, patch);
    XSync(display_, False);
}

void TestWindows::setRootColour(std::uint32_t colour) {
    XSetWindowBackground(display_, DefaultRootWindow(display_), colour);
    // A new background shows only where the server repaints, so the window is cleared to make it
    // visible at once.
    XClearWindow(display_, DefaultRootWindow(display_));
    XSync(display_, False);
}

void TestWindows::setRootPicture(const std::vector<std::uint32_t>& pixels, int width, int height) {
    const Window root = DefaultRootWindow(display_);
    const int screen = DefaultScreen(display_);
    const Pixmap picture = XCreatePixmap(display_, root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                         static_cast<unsigned>(DefaultDepth(display_, screen)));
    // The image wraps the caller's pixels without copying them: rows are width * 4 bytes, so
    // `pixels` must hold width * height entries.
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(DefaultDepth(display_, screen)),
                                 ZPixmap, 0, reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels.data())),
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    const GC gc = XCreateGC(display_, picture, 0, nullptr);
    XPutImage(display_, picture, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(display_, gc);
    // XDestroyImage would otherwise free this memory, which the vector owns.
    image->data = nullptr;  // the caller's pixels
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(display_, root, picture);
    XClearWindow(display_, root);
    // The server keeps the pixmap for as long as the background uses it; only the client's handle
    // is given up.
    XFreePixmap(display_, picture);
    XSync(display_, False);
}

bool TestWindows::waitUntilManaged(Window window) {
    return waitFor([&] { return isListedByWindowManager(display_, window) && isViewable(window); });
}

bool TestWindows::waitUntilViewable(Window window, bool viewable) {
    return waitFor([&] { return isViewable(window) == viewable; });
}

bool TestWindows::isViewable(Window window) {
    XWindowAttributes attributes;
    // A window that is gone yields zero and counts as not viewable, so waiting for `viewable`
    // false succeeds for it too.
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

}  // namespace tlv::test
