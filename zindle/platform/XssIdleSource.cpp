/*
 * Holds its own X display connection from open() until destruction and asks the screen-saver
 * extension anew on each query.
 */
#include "zindle/platform/XssIdleSource.h"

#include <QtDebug>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

std::unique_ptr<XssIdleSource> XssIdleSource::open()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        // No object owns the connection yet, so it is closed by hand.
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<XssIdleSource>(new XssIdleSource(display));
}

XssIdleSource::~XssIdleSource() { XCloseDisplay(m_display); }

bool XssIdleSource::idleMilliseconds(qint64 &milliseconds)
{
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    // The null test comes first, so a failed allocation also counts as no answer and leaves
    // milliseconds unchanged.
    const bool answered = info && XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), info);
    if (answered)
        milliseconds = qint64(info->idle);
    else
        qWarning() << "XScreenSaverQueryInfo() failed";
    XFree(info);
    return answered;
}
