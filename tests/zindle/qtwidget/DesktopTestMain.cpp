// Runs each test on an X display of its own (Xvfb) with a tray host (trayer) on it: real windows
// that take the keyboard focus and a notification area, without needing or disturbing the
// display the rest of the suite uses. Listing the tests needs neither.
#include "tests/support/GuardedProcess.h"
#include "tests/support/OwnHome.h"
#include "tests/support/TestDeadline.h"
#include "zindle/common/SoftwareRendering.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Stopped {
    QProcess &process;
    ~Stopped()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
};

bool onlyListing(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    test_paths::runInOwnHome(argv);
    if (onlyListing(argc, argv)) {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }

    QTemporaryDir runtimeDir;
    QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());

    // Xvfb writes the display number it picked to the given descriptor. Keys do not repeat: a
    // typing tool held up between a press and its release would otherwise type the key again.
    GuardedProcess xvfb;
    const Stopped xvfbStopped{xvfb};
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-r"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1024x768x24")});
    // A loaded machine starts servers slowly: the waits end only with the test's own deadline.
    if (!xvfb.waitForStarted(testTimeLeftMs()) || !xvfb.waitForReadyRead(testTimeLeftMs())) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", ":" + xvfb.readLine().trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The windows draw as the program's do.
    SoftwareRendering::choose();
    QApplication app(argc, argv);

    GuardedProcess trayer;
    const Stopped trayerStopped{trayer};
    trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--height"),
                                            QStringLiteral("24"), QStringLiteral("--widthtype"), QStringLiteral("request")});
    if (!trayer.waitForStarted(testTimeLeftMs())
        || !QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, testTimeLeftMs())) {
        fprintf(stderr, "no tray host on the test display\n");
        return 1;
    }

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
