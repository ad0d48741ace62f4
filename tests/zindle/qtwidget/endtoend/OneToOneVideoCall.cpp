/*
 * Keys and clicks go into both programs through xdotool, and progress is read back from their
 * output, windows and pixels. start() goes strictly in order: each step waits for evidence of the
 * one before, and the first that fails ends it with a reason. It leaves both call windows and the
 * ring and answer times in members. hangUp() clicks in the caller's window kept there, so it needs
 * a start() that returned empty.
 */
#include "tests/zindle/qtwidget/endtoend/OneToOneVideoCall.h"

#include "tests/support/TestPaths.h"
#include "tests/zindle/qtwidget/endtoend/CallWindowOnScreen.h"
#include "tests/zindle/qtwidget/endtoend/ScreenPictures.h"
#include "tests/support/TestDeadline.h"

#include <QIcon>
#include <QTest>

namespace {

// The one-to-one page's button that starts a video call, drawn from the client's theme icon at
// a push button's icon size.
QImage videoCallIcon()
{
    return QIcon(QString::fromStdString(test_paths::built("zindle/common/theme_icons/video/start_video.png")))
        .pixmap(QSize(16, 16))
        .toImage();
}

// The ring window's size, and where its middle button (answer with video) lies.
const QSize ringWindowSize(300, 400);
// Relative to the ring window: 150 is half its width of 300, and 361 lies 39 pixels above its
// bottom edge.
const QPoint answerWithVideo(150, 361);

} // namespace

QString OneToOneVideoCall::start(std::chrono::milliseconds ringsFor)
{
    CallingClient &caller = *m_caller.client;
    CallingClient &callee = *m_callee.client;
    const Xdotool::Window callerMain = caller.mainWindow();
    // Listed before Ctrl+N, so that the join dialog can be told from the windows already open; its
    // size is not checked.
    const QList<Xdotool::Window> shown = caller.windows();
    // The callee's window may have been mapped last, over the caller's: the page is read from the screen.
    if (!Xdotool::raise(callerMain) || !Xdotool::focus(callerMain) || !Xdotool::key(QStringLiteral("ctrl+n")))
        return QStringLiteral("the caller's main window took no keys");
    const Xdotool::Window joinDialog = caller.waitForWindow([](const QSize &) { return true; }, shown);
    if (joinDialog == 0)
        return QStringLiteral("no join dialog");
    if (!Xdotool::focus(joinDialog) || !Xdotool::type(m_callee.name) || !Xdotool::key(QStringLiteral("Return")))
        return QStringLiteral("the join dialog took no keys");
    if (!caller.waitForOutput(QStringLiteral("join 1-1 \"%1\"").arg(m_callee.jid)))
        return QStringLiteral("the conversation did not open");

    QPoint videoButton;
    // Declared outside the wait so that the last picture looked at can still be kept when the
    // button is not found.
    QImage page;
    const bool buttonShown = QTest::qWaitFor(
        [&] {
            page = ScreenPictures::grab(callerMain);
            videoButton = ScreenPictures::findIcon(page, videoCallIcon());
            // A null point is (0, 0), which no match gives: the centre of a 16 x 16 icon is at
            // least (8, 8).
            return !videoButton.isNull();
        },
        testTimeLeftMs());
    if (!buttonShown) {
        ScreenPictures::keep(page, m_caller.name.toLower() + QStringLiteral("_without_call_button"));
        return QStringLiteral("no video call button on the caller's page (kept as %1_without_call_button)")
            .arg(m_caller.name.toLower());
    }
    if (!Xdotool::click(callerMain, videoButton)
        || !caller.waitForOutput(QStringLiteral("calling \"%1\"").arg(m_callee.jid)))
        return QStringLiteral("the camera button did not call");

    const Xdotool::Window ring =
        callee.waitForWindow([](const QSize &size) { return size == ringWindowSize; }, {callee.mainWindow()});
    if (ring == 0)
        return QStringLiteral("the callee's program did not ring");
    m_ringShownAt = std::chrono::steady_clock::now();
    if (ringsFor.count() > 0)
        QTest::qWait(static_cast<int>(ringsFor.count()));
    // Read after the ringing time, so that answerClickTook() covers the click alone and not
    // `ringsFor`.
    const auto clicking = std::chrono::steady_clock::now();
    if (!Xdotool::click(ring, answerWithVideo))
        return QStringLiteral("the ring window took no click");
    m_answeredAt = std::chrono::steady_clock::now();
    m_answerClickTook = m_answeredAt - clicking;

    // Both windows are waited for before either is checked, so one side's failure does not keep
    // the other's window from being stored.
    m_callerWindow = caller.waitForCallWindow();
    m_calleeWindow = callee.waitForCallWindow();
    if (m_callerWindow == 0)
        return QStringLiteral("the caller has no call window");
    if (m_calleeWindow == 0)
        return QStringLiteral("the callee has no call window");
    return {};
}

QString OneToOneVideoCall::hangUp()
{
    if (!CallWindowOnScreen::hangUp(m_callerWindow, testTimeLeftMs()))
        return QStringLiteral("no hang-up button");
    // Each side logs its own state for the same hang-up, so the two outputs are searched for
    // different words.
    if (!m_caller.client->waitForOutput(QStringLiteral("Emitting state \"MeHungUp\"")))
        return QStringLiteral("the caller's call did not end");
    if (!m_callee.client->waitForOutput(QStringLiteral("Emitting state \"TheyHungUp\"")))
        return QStringLiteral("the callee's call did not end");
    return {};
}
