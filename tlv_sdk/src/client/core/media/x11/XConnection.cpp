#include "tlv_sdk/src/client/core/media/x11/XConnection.h"

#include <map>
#include <mutex>

// Last: Xlibint.h's macros (min, max...) would break the headers above.
#include <X11/Xlib.h>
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

// Xlib hands an error to a connection's own error hook before the process-wide handler and
// goes no further when the hook takes it: the host's handler, whichever it is and whenever it
// was set, neither sees the engine's errors nor decides what becomes of them.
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
    std::lock_guard<std::mutex> guard(failedRequests().lock);
    bool& failed = failedRequests().failed[display_];
    const bool ok = !failed;
    failed = false;
    return ok;
}

}  // namespace tlv::media::x11
