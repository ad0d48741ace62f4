#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include "tests/tlv_sdk/media/x11/WaitFor.h"

namespace tlv::test {
namespace {

void stop(std::unique_ptr<GuardedProcess>& process) {
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

}  // namespace

XvfbDisplay::XvfbDisplay(int width, int height, bool withWindowManager)
    : server_(std::make_unique<GuardedProcess>()) {
    // Xvfb writes the display number it picked to the given descriptor once it accepts clients.
    server_->start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                    QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height)});
    if (!server_->waitForStarted(10000) || !server_->waitForReadyRead(20000)) {
        failure_ = "Xvfb did not start";
        return;
    }
    const QByteArray display = ":" + server_->readLine().trimmed();
    qputenv("DISPLAY", display);
    if (!withWindowManager) {
        return;
    }
    windowManager_ = std::make_unique<GuardedProcess>();
    windowManager_->setProcessChannelMode(QProcess::ForwardedChannels);
    windowManager_->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!windowManager_->waitForStarted(10000) || !waitForWindowManager()) {
        failure_ = "openbox did not start";
    }
}

XvfbDisplay::~XvfbDisplay() {
    stop(windowManager_);
    stop(server_);
    qunsetenv("DISPLAY");
}

bool XvfbDisplay::waitForWindowManager() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    // A window manager following EWMH announces itself on the root window.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool announced = waitFor([&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &remaining, &data);
        if (data) {
            XFree(data);
        }
        return count == 1;
    });
    XCloseDisplay(display);
    return announced;
}

}  // namespace tlv::test
