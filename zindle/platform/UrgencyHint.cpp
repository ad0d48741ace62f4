/*
 * Reads the window's hints, changes the urgency bit alone and writes them back, over a display
 * connection that lives only for the call.
 */
#include "zindle/platform/UrgencyHint.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

void setUrgencyHint(unsigned long window, bool urgent)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XWMHints *hints = XGetWMHints(display, window);
    // A window without hints starts from a zeroed structure.
    if (!hints)
        hints = XAllocWMHints();
    if (hints) {
        if (urgent)
            hints->flags |= XUrgencyHint;
        else
            hints->flags &= ~XUrgencyHint;
        XSetWMHints(display, window, hints);
        XFree(hints);
    }
    XCloseDisplay(display);
}
