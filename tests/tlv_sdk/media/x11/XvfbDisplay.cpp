#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"

#include <X11/Xlib.h>

#include <chrono>

#include "tests/support/TestDeadline.h"
#include "tests/tlv_sdk/media/x11/TestWindows.h"
#include "tests/tlv_sdk/media/x11/WaitFor.h"
#include "tlv_sdk/src/client/core/media/x11/XConnection.h"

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
    // Without -noreset it restarts whenever its last client leaves, refusing connections meanwhile.
    server_->start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"),
                    QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height)});
    // A loaded machine starts a server slowly: the waits end only with the test's own deadline.
    if (!server_->waitForStarted(testTimeLeftMs()) || !server_->waitForReadyRead(testTimeLeftMs())) {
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
    if (!windowManager_->waitForStarted(testTimeLeftMs()) || !waitForWindowManager()) {
        failure_ = "openbox did not start";
    }
}

XvfbDisplay::~XvfbDisplay() {
    stop(windowManager_);
    stop(server_);
    qunsetenv("DISPLAY");
}

bool XvfbDisplay::waitForWindowManager() {
    const auto connection = media::x11::XConnection::open();
    if (!connection) {
        return false;
    }
    Display* display = connection->display();
    // Until openbox takes over map requests the server maps windows itself, so a shown window
    // proves nothing; while it starts, openbox drops the requests it takes over and the window
    // stays unmapped. It is ready once it lists a probe window as managed, mapped again until it does.
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    bool managed = false;
    while (!managed && testTimeLeftMs() > 0) {
        XMapWindow(display, probe);
        XSync(display, False);
        managed = waitFor([&] { return isListedByWindowManager(display, probe); }, std::chrono::milliseconds(250));
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
    // The next client of the server gets this connection's window ids: a test window with the
    // probe's id, mapped before openbox has let the probe go, would be taken for the probe.
    return managed && waitFor([&] { return !isListedByWindowManager(display, probe); },
                              std::chrono::milliseconds(testTimeLeftMs()));
}

}  // namespace tlv::test
