#pragma once

#include <memory>

// Xlib's connection type, declared as Xlib does: users of this header need not take in Xlib's
// macros (None, Bool, Status...), which clash with other libraries' names.
typedef struct _XDisplay Display;

namespace tlv::media::x11 {

// One Xlib connection to the display named by DISPLAY, used by one thread at a time.
// Protocol errors of its requests (a window that went away, a failed image read) are taken by
// the connection itself and recorded for the caller: the process-wide Xlib error handler, the
// host's or Xlib's default that ends the process, never sees them, and no handler set before
// or after changes what the checks below answer. Other connections' errors are left to it.
class XConnection {
public:
    // Null when the display cannot be opened.
    static std::unique_ptr<XConnection> open();
    ~XConnection();

    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return display_; }
    unsigned long root() const;  // the default screen's root window

    // Waits until the server has handled every request sent so far; true when none of the
    // requests since the previous check failed.
    bool succeeded();
    // The same without waiting, right after a request whose reply was waited for: its errors
    // and those of earlier requests have arrived already.
    bool succeededSoFar();

private:
    explicit XConnection(Display* display);

    Display* display_;
};

}  // namespace tlv::media::x11
