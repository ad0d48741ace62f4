/*
 * Sends the close request over a short-lived X connection of its own, apart from Qt's, so it
 * reaches the window from outside through the X server. Both overloads only resolve the native
 * window id and share one sender.
 */
#include "tests/zindle/qtwidget/UserClose.h"

#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>

namespace {

bool sendDeleteWindow(WId window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    // Closing the display also flushes its queue, so the event still goes out.
    XCloseDisplay(display);
    return sent;
}

} // namespace

bool closeAsTheUser(QWidget *window)
{
    return sendDeleteWindow(window->winId());
}

bool closeAsTheUser(QWindow *window)
{
    return sendDeleteWindow(window->winId());
}
