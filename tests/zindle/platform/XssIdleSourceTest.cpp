// The X screen-saver idle time on the test display, reset by synthetic input from xdotool.
#include "zindle/platform/XssIdleSource.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(XssIdleSourceTest, InputResetsTheIdleTime)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/test runs the suite under Xvfb)";
    std::unique_ptr<XssIdleSource> source = XssIdleSource::open();
    ASSERT_TRUE(source) << "the display has no screen-saver extension";

    // Other tests share the display; wait until it has been left alone for a while.
    qint64 idle = 0;
    // The loop also ends on a failed query or after 60 seconds; the assertion below then stops a
    // test that never saw 500 ms of quiet.
    QDeadlineTimer deadline(60000);
    while (source->idleMilliseconds(idle) && idle < 500 && !deadline.hasExpired())
        QThread::msleep(50);
    ASSERT_GE(idle, 500);

    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                                              QStringLiteral("5"), QStringLiteral("5")});
    // False on a timeout and also when xdotool could not be started, so a missing program stops
    // the test here.
    ASSERT_TRUE(xdotool.waitForFinished(30000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();

    qint64 after = 0;
    ASSERT_TRUE(source->idleMilliseconds(after));
    EXPECT_LT(after, idle);
    // With idle at 500 or more this implies the check above. It also means the query must follow
    // the input within half a second.
    EXPECT_LT(after, 500);
}

} // namespace

namespace {

QStringList g_messages;

// A Qt message handler is a plain function that cannot capture, hence the global list. The type is
// ignored, so messages of every level count.
void collect(QtMsgType, const QMessageLogContext &, const QString &message) { g_messages.append(message); }

TEST(IdleSourceTest, WithoutXDisplayNeverIdleAndSaysSoOnce)
{
    qunsetenv("DISPLAY");
    std::unique_ptr<IdleSource> source = IdleSource::forDesktop();
    // Installed after the source is made: only messages raised from here on, during the three
    // queries, are counted.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    qint64 idle = -1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(source->idleMilliseconds(idle));
        EXPECT_EQ(idle, 0);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_messages.size(), 1);
}

} // namespace
