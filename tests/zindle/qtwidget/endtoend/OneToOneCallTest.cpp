// Two real zindle programs on the test's own X display, Alice's and Bob's, each signed in to the
// local chat service, call each other through the local media service with the engine's
// synthetic cameras, driven as people would: Alice opens her conversation with Bob (Ctrl+N, his
// name, Return) and presses its camera button; Bob answers his ring with video; each call window
// shows the other's camera picture, kept as test-output/one_to_one_call_{alice,bob}.png; Alice's
// hang-up button ends the call in both windows and both engines leave the call's scope, asked for
// nothing there afterwards. The programs' output (with their engines' logs) is kept beside the
// pictures as one_to_one_call_{alice,bob}.log.
#include "tests/support/TestPaths.h"
#include "tests/zindle/qtwidget/endtoend/CallWindowOnScreen.h"
#include "tests/zindle/qtwidget/endtoend/ProgramCallTest.h"
#include "tests/zindle/qtwidget/endtoend/ScreenPictures.h"
#include "tests/zindle/qtwidget/endtoend/Xdotool.h"

#include <QIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString aliceJid = QStringLiteral("100_1@localhost");
const QString bobJid = QStringLiteral("100_2@localhost");

// The client's note of the engine's news that the peer's camera joined the call.
QString peersCameraArrived(const QString &peer)
{
    return QStringLiteral("\"%1\" true true false TolvioController::WebcamStream").arg(peer);
}

// The one-to-one page's button that starts a video call, drawn from the client's theme icon at
// a push button's icon size.
QImage videoCallIcon()
{
    return QIcon(QString::fromStdString(test_paths::built("zindle/common/theme_icons/video/start_video.png")))
        .pixmap(QSize(16, 16))
        .toImage();
}

class OneToOneCallTest : public ProgramCallTest
{
protected:
    OneToOneCallTest() : ProgramCallTest(QStringLiteral("one_to_one_call_")) {}

    QList<Participant> participants() override
    {
        return {{QStringLiteral("alice"), &alice}, {QStringLiteral("bob"), &bob}};
    }

    // Side by side below the preview's corner of the 1024 x 768 display.
    CallingClient alice{QStringLiteral("alice@example.com"), QStringLiteral("alice-demo-pw"), QRect(0, 220, 500, 376)};
    CallingClient bob{QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"), QRect(512, 220, 500, 376)};
};

TEST_F(OneToOneCallTest, VideoCallShowsEachTheOthersCameraAndTheHangUpEndsItForBoth)
{
    bob.start(services);
    alice.start(services);
    ASSERT_NE(bob.waitForMainWindow(), 0u) << "Bob did not sign in";
    const Xdotool::Window aliceMain = alice.waitForMainWindow();
    ASSERT_NE(aliceMain, 0u) << "Alice did not sign in";

    // Alice opens her conversation with Bob.
    const QList<Xdotool::Window> shown = alice.windows();
    // Bob's window may have been mapped last, over hers: her page is read from the screen.
    ASSERT_TRUE(Xdotool::raise(aliceMain));
    ASSERT_TRUE(Xdotool::focus(aliceMain));
    ASSERT_TRUE(Xdotool::key(QStringLiteral("ctrl+n")));
    const Xdotool::Window joinDialog = alice.waitForWindow([](const QSize &) { return true; }, shown);
    ASSERT_NE(joinDialog, 0u) << "no join dialog";
    ASSERT_TRUE(Xdotool::focus(joinDialog));
    ASSERT_TRUE(Xdotool::type(QStringLiteral("Bob")));
    ASSERT_TRUE(Xdotool::key(QStringLiteral("Return")));
    ASSERT_TRUE(alice.waitForOutput(QStringLiteral("join 1-1 \"%1\"").arg(bobJid)));

    // Its camera button calls Bob.
    QPoint videoButton;
    QImage alicePage;
    const bool buttonShown = QTest::qWaitFor(
        [&] {
            alicePage = ScreenPictures::grab(aliceMain);
            videoButton = ScreenPictures::findIcon(alicePage, videoCallIcon());
            return !videoButton.isNull();
        },
        testTimeLeftMs());
    if (!buttonShown)
        ScreenPictures::keep(alicePage, QStringLiteral("one_to_one_alice_without_call_button"));
    ASSERT_TRUE(buttonShown) << "no video call button on Alice's page (kept as one_to_one_alice_without_call_button)";
    ASSERT_TRUE(Xdotool::click(aliceMain, videoButton));
    ASSERT_TRUE(alice.waitForOutput(QStringLiteral("calling \"%1\"").arg(bobJid)));

    // Bob answers with video: the middle of the ring window's three buttons at its bottom.
    const Xdotool::Window ring =
        bob.waitForWindow([](const QSize &size) { return size == QSize(300, 400); }, {bob.mainWindow()});
    ASSERT_NE(ring, 0u) << "Bob's client did not ring";
    ASSERT_TRUE(Xdotool::click(ring, QPoint(150, 361)));

    const Xdotool::Window aliceCall = alice.waitForCallWindow();
    const Xdotool::Window bobCall = bob.waitForCallWindow();
    ASSERT_NE(aliceCall, 0u) << "Alice has no call window";
    ASSERT_NE(bobCall, 0u) << "Bob has no call window";
    // Each shows the other's camera picture in its focused video, which holds remote video only.
    EXPECT_TRUE(alice.waitForOutput(peersCameraArrived(bobJid)));
    EXPECT_TRUE(bob.waitForOutput(peersCameraArrived(aliceJid)));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return CallWindowOnScreen::showsCameraPicture(aliceCall) && CallWindowOnScreen::showsCameraPicture(bobCall);
        },
        testTimeLeftMs()))
        << "the call windows do not both show the other's camera";
    ScreenPictures::keep(ScreenPictures::grab(aliceCall), QStringLiteral("one_to_one_call_alice"));
    ScreenPictures::keep(ScreenPictures::grab(bobCall), QStringLiteral("one_to_one_call_bob"));

    // Alice hangs up: the call ends in both windows.
    ASSERT_TRUE(CallWindowOnScreen::hangUp(aliceCall, testTimeLeftMs())) << "no hang-up button";
    EXPECT_TRUE(alice.waitForOutput(QStringLiteral("Emitting state \"MeHungUp\"")));
    EXPECT_TRUE(bob.waitForOutput(QStringLiteral("Emitting state \"TheyHungUp\"")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !CallWindowOnScreen::showsCameraPicture(aliceCall)
                   && !CallWindowOnScreen::showsCameraPicture(bobCall);
        },
        testTimeLeftMs()))
        << "a call window still shows a camera";

    // Both engines left the call's scope, and were asked for nothing there afterwards.
    EXPECT_TRUE(alice.waitForOutput(QStringLiteral("disconnected successfully")));
    EXPECT_TRUE(bob.waitForOutput(QStringLiteral("disconnected successfully")));
    alice.stop();
    bob.stop();
    for (CallingClient *client : {&alice, &bob})
        EXPECT_FALSE(client->program().output().contains(QStringLiteral("doesn't exist. Existing scopes")));
}

} // namespace
