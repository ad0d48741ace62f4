#include "tlv_sdk/src/client/core/media/x11/XConnection.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace tlv::media::x11 {
namespace {

// Xlib has one error handler per process: ours records errors of the engine's connections and
// hands every other one to the handler it replaced.
struct ErrorTrap {
    std::mutex lock;
    std::map<Display*, bool> failed;
    XErrorHandler previous = nullptr;
};

ErrorTrap& errorTrap() {
    static ErrorTrap trap;
    return trap;
}

int recordError(Display* display, XErrorEvent* event) {
    ErrorTrap& trap = errorTrap();
    {
        std::lock_guard<std::mutex> guard(trap.lock);
        if (auto entry = trap.failed.find(display); entry != trap.failed.end()) {
            entry->second = true;
            return 0;
        }
    }
    return trap.previous ? trap.previous(display, event) : 0;
}

void installErrorTrap() {
    static std::once_flag installed;
    std::call_once(installed, [] { errorTrap().previous = XSetErrorHandler(recordError); });
}

}  // namespace

std::unique_ptr<XConnection> XConnection::open() {
    installErrorTrap();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return nullptr;
    }
    return std::unique_ptr<XConnection>(new XConnection(display));
}

XConnection::XConnection(Display* display) : display_(display) {
    std::lock_guard<std::mutex> guard(errorTrap().lock);
    errorTrap().failed[display_] = false;
}

XConnection::~XConnection() {
    XCloseDisplay(display_);
    std::lock_guard<std::mutex> guard(errorTrap().lock);
    errorTrap().failed.erase(display_);
}

unsigned long XConnection::root() const {
    return DefaultRootWindow(display_);
}

bool XConnection::succeeded() {
    XSync(display_, False);
    return succeededSoFar();
}

bool XConnection::succeededSoFar() {
    std::lock_guard<std::mutex> guard(errorTrap().lock);
    bool& failed = errorTrap().failed[display_];
    const bool ok = !failed;
    failed = false;
    return ok;
}

}  // namespace tlv::media::x11
