#include "tlv_sdk/src/client/core/media/x11/XConnection.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include <xcb/xcb.h>

// Last: Xlibint.h's macros (min, max...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlibint.h>

namespace tlv::media::x11 {
namespace {

// Whether a request of each engine connection failed since its last check.
struct FailedRequests {
    std::mutex lock;
    std::map<Display*, bool> failed;
};

FailedRequests& failedRequests() {
    static FailedRequests requests;
    return requests;
}

// Xlib offers an error to a connection's own hook only while it waits for a reply; an error it
// reads at any other moment (a flush when a large image fills its buffer) goes straight to the
// process-wide handler. With the event queue left to XCB, Xlib reads nothing outside a reply wait:
// errors of its requests come either to this hook, which takes them, or to XCB's queue, which
// the checks below empty. The host's handler, whichever it is and whenever it was set, neither
// sees the engine's errors nor decides what becomes of them.
int takeError(Display* display, xError*, XExtCodes*, int* result) {
    FailedRequests& requests = failedRequests();
    std::lock_guard<std::mutex> guard(requests.lock);
    if (const auto entry = requests.failed.find(display); entry != requests.failed.end()) {
        entry->second = true;
    }
    *result = 0;
    return 1;
}

}  // namespace

std::unique_ptr<XConnection> XConnection::open() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return nullptr;
    }
    // The hook is kept with a slot of the connection's own, freed when the connection closes.
    XExtCodes* const hook = XAddExtension(display);
    if (!hook) {
        XCloseDisplay(display);
        return nullptr;
    }
    XESetError(display, hook->extension, takeError);
    XSetEventQueueOwner(display, XCBOwnsEventQueue);
    // A request of XCB's own takes the socket back from Xlib, which holds it since it opened the
    // display: Xlib takes it again for its next request, now asking XCB to keep that request's
    // errors for its reply wait rather than queue them as events.
    xcb_connection_t* const xcb = XGetXCBConnection(display);
    std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
    return std::unique_ptr<XConnection>(new XConnection(display));
}

XConnection::XConnection(Display* display) : display_(display) {
    std::lock_guard<std::mutex> guard(failedRequests().lock);
    failedRequests().failed[display_] = false;
}

XConnection::~XConnection() {
    {
        // Before closing: a connection opened meanwhile on another thread may get the same address.
        std::lock_guard<std::mutex> guard(failedRequests().lock);
        failedRequests().failed.erase(display_);
    }
    XCloseDisplay(display_);
}

unsigned long XConnection::root() const {
    return DefaultRootWindow(display_);
}

bool XConnection::succeeded() {
    XSync(display_, False);
    return succeededSoFar();
}

bool XConnection::succeededSoFar() {
    // XCB's queue holds errors of requests whose errors Xlib did not ask it to keep, and events
    // no one here reads.
    bool queuedError = false;
    xcb_connection_t* const xcb = XGetXCBConnection(display_);
    while (xcb_generic_event_t* const event = xcb_poll_for_queued_event(xcb)) {
        queuedError = queuedError || event->response_type == 0;
        std::free(event);
    }
    std::lock_guard<std::mutex> guard(failedRequests().lock);
    bool& failed = failedRequests().failed[display_];
    const bool ok = !failed && !queuedError;
    failed = false;
    return ok;
}

}  // namespace tlv::media::x11
