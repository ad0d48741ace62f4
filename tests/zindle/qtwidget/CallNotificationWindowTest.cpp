// The ringing window as a real window on its own X display: its buttons answer, it rings on a
// private sound server while it exists, and it gives up after its ring time. A screenshot
// (screenshots/incoming_call_window.png beside the test) shows the scene.
#include "zindle/common/CallNotificationWindow.h"

#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/zindle/support/MessageLog.h"
#include "tests/zindle/support/SoundPlaying.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Upper limit for each polled wait, not a fixed delay: the waits return as soon as their condition
// holds, so only a failing run spends the full 20 seconds.
constexpr int kWaitMs = 20000;

class CallNotificationWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QSignalSpy stores signal arguments as QVariants, so the enum must be a registered
        // metatype before a spy watches notificationResult.
        qRegisterMetaType<CallNotificationWindow::Result>();
        // A fatal failure here makes gtest skip the test body, so no window is built without a
        // listening sound server.
        ASSERT_TRUE(pulse.waitUntilListening()) << pulse.exitReport();
    }

    // Some stream plays on the private sound server.
    static bool ringing() { return soundPlays(kWaitMs); }

    // Finds the item by its QML objectName and clicks its middle. A failed ASSERT leaves only this
    // helper, so callers still have to check that the click had its effect.
    static void click(CallNotificationWindow &window, const char *button)
    {
        auto *item = window.rootObject()->findChild<QQuickItem *>(QLatin1String(button));
        ASSERT_NE(item, nullptr) << button;
        // Item coordinates are mapped to the scene because the mouse event is sent to the window:
        // an unscaled 60 by 40 button placed at (100, 200) is clicked at (130, 220).
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    static void showAndWait(CallNotificationWindow &window)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // gtest builds a new fixture for each test, so each gets its own daemon. The null sink accepts
    // audio without any sound hardware.
    tlv::test::PulseAudioDaemon pulse{{"module-null-sink"}};
};

TEST_F(CallNotificationWindowTest, EachButtonAnswersWithItsNumberAndTheWindowRingsUntilItIsGone)
{
    const std::pair<const char *, int> buttons[] = {
        {"acceptVideoButton", CallNotificationWindow::AcceptVideo},
        {"acceptAudioButton", CallNotificationWindow::AcceptAudio},
        {"declineButton", CallNotificationWindow::DeclineCall},
    };
    // On the heap so that the test can destroy it midway and then listen for silence.
    auto *window = new CallNotificationWindow;
    ASSERT_EQ(window->status(), QQuickView::Ready);
    showAndWait(*window);
    EXPECT_TRUE(QTest::qWaitFor(ringing, kWaitMs));
    QSignalSpy results(window, &CallNotificationWindow::notificationResult);
    // One window takes all three clicks, so an answer must not close it. takeFirst empties the
    // spy, which keeps the expected count at 1 on each pass.
    for (const auto &[button, result] : buttons) {
        click(*window, button);
        ASSERT_EQ(results.count(), 1) << button;
        EXPECT_EQ(results.takeFirst().at(0).toInt(), result) << button;
    }
    delete window;
    EXPECT_TRUE(QTest::qWaitFor([] { return !ringing(); }, kWaitMs));
}

TEST_F(CallNotificationWindowTest, NobodyAnsweringEndsTheRingAfterTheRingTime)
{
    CallNotificationWindow normal;
    // The timer is reached as a child object of the window. It is already active although this
    // window is never shown.
    const QTimer *ringTimer = normal.findChild<QTimer *>();
    ASSERT_NE(ringTimer, nullptr);
    EXPECT_EQ(ringTimer->interval(), 25000);
    EXPECT_TRUE(ringTimer->isActive());

    // Started before the window is built, so the measured time cannot be shorter than the ring:
    // 300 ms less 5 % is 285.
    QElapsedTimer clock;
    clock.start();
    // Nothing here deletes this window. The QPointer turns null once the window has destroyed
    // itself, which the wait below relies on.
    QPointer<CallNotificationWindow> window = new CallNotificationWindow(300ms);
    // The ring time runs from construction: on a slow machine it may end before the window is
    // even exposed, so the spy comes first and nothing waits on the window itself.
    QSignalSpy timedOut(window.data(), &CallNotificationWindow::timedOut);
    window->show();
    // wait() only notices a new emission, so a timeout that already came during show() has to be
    // caught by the count first.
    ASSERT_TRUE(timedOut.count() == 1 || timedOut.wait(kWaitMs));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), 285);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, kWaitMs));
    EXPECT_EQ(timedOut.count(), 1);
}

TEST_F(CallNotificationWindowTest, OnlyChangesAreSignalledAndOnlyNumbersAnswer)
{
    const MessageLog log;
    CallNotificationWindow window;
    QSignalSpy nameChanged(&window, &CallNotificationWindow::theirNameChanged);
    QSignalSpy statusChanged(&window, &CallNotificationWindow::statusStringChanged);
    QSignalSpy imageLoaded(&window, &CallNotificationWindow::imageLoaded);
    QSignalSpy results(&window, &CallNotificationWindow::notificationResult);

    window.setTheirName(QStringLiteral("Bob Baker"));
    window.setTheirName(QStringLiteral("Bob Baker"));
    window.setStatusString(QStringLiteral("Answering will end your current call."));
    window.setStatusString(QStringLiteral("Answering will end your current call."));
    // A null image must not announce a loaded picture.
    window.setImage(QImage());
    EXPECT_EQ(nameChanged.count(), 1);
    ASSERT_EQ(statusChanged.count(), 1);
    EXPECT_EQ(statusChanged.at(0).at(0).toString(), QStringLiteral("Answering will end your current call."));
    EXPECT_EQ(imageLoaded.count(), 0);
    QImage photo(8, 6, QImage::Format_RGB32);
    photo.fill(Qt::green);
    window.setImage(photo);
    EXPECT_EQ(imageLoaded.count(), 1);

    window.onNotificationResult(QStringLiteral("decline"));
    EXPECT_EQ(results.count(), 0);
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("isn't a number")));
    // The text is parsed as a number, and 2 is the value of DeclineCall.
    window.onNotificationResult(QStringLiteral("2"));
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(results.at(0).at(0).value<CallNotificationWindow::Result>(), CallNotificationWindow::DeclineCall);
}

TEST_F(CallNotificationWindowTest, ScreenshotOfTheCallerWithPictureNameAndStatus)
{
    CallNotificationWindow window;
    window.setTheirName(QStringLiteral("Bob <b>Baker</b>"));
    window.setStatusString(QStringLiteral("Answering will end your current call."));
    showAndWait(window);
    // A yellow block covers x 40 to 119 and y 30 to 89 on blue, so the centre (80, 60) is yellow
    // only if the picture is really drawn.
    QImage photo(160, 120, QImage::Format_RGB32);
    photo.fill(QColor(60, 120, 200));
    // The temporary painter ends with this statement, so painting is finished before the image is
    // handed over.
    QPainter(&photo).fillRect(40, 30, 80, 60, QColor(240, 200, 60));
    window.setImage(photo);

    auto *picture = window.rootObject()->findChild<QQuickItem *>(QStringLiteral("callerPicture"));
    auto *name = window.rootObject()->findChild<QQuickItem *>(QStringLiteral("callerName"));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 1 /* Image.Ready */; }, kWaitMs));
    EXPECT_EQ(picture->property("sourceSize").toSize(), QSize(160, 120));
    // Markup in a name is shown as typed.
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Bob <b>Baker</b>"));
    EXPECT_EQ(name->property("textFormat").toInt(), 0 /* Text.PlainText */);

    const QPointF pictureCentre = picture->mapToScene(QPointF(picture->width() / 2, picture->height() / 2));
    QImage shot;
    // A loaded image may not be rendered yet, so frames are grabbed until the centre turns yellow.
    // The last grab stays in shot and is saved even if this check fails.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shot = window.grabWindow();
            return QColor(shot.pixel(pictureCentre.toPoint())) == QColor(240, 200, 60);
        },
        kWaitMs));
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/incoming_call_window.png")));
}

} // namespace
