// Two real zindle programs on the test's own X display, Alice's and Bob's, each signed in to the
// local chat service, call each other through the local media service with the engine's
// synthetic cameras, driven as people would: Alice opens her conversation with Bob (Ctrl+N, his
// name, Return) and presses its camera button; Bob answers his ring with video; each call window
// shows the other's camera picture, kept as test-output/one_to_one_call_{alice,bob}.png; Alice's
// hang-up button ends the call in both windows and both engines leave the call's scope, asked for
// nothing there afterwards, and both cameras stop capturing. The programs' output (with their
// engines' logs) is kept beside the pictures as one_to_one_call_{alice,bob}.log.
#include "tests/tlv_sdk/support/ThreadSwitches.h"
#include "tests/zindle/qtwidget/endtoend/CallWindowOnScreen.h"
#include "tests/zindle/qtwidget/endtoend/OneToOneVideoCall.h"
#include "tests/zindle/qtwidget/endtoend/ProgramCallTest.h"
#include "tests/zindle/qtwidget/endtoend/ScreenPictures.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"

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

// The threads of the program's engine that take its camera's pictures.
std::size_t cameraThreads(CallingClient &client)
{
    return tlv::test::ProcessThreads(std::to_string(client.program().processId()))
        .named(tlv::media::kSyntheticCaptureThread)
        .size();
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
    ASSERT_NE(alice.waitForMainWindow(), 0u) << "Alice did not sign in";

    // Alice calls Bob with her conversation's camera button; Bob answers with video.
    OneToOneVideoCall call({&alice, QStringLiteral("Alice"), aliceJid}, {&bob, QStringLiteral("Bob"), bobJid});
    const QString failure = call.start();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const Xdotool::Window aliceCall = call.callerWindow();
    const Xdotool::Window bobCall = call.calleeWindow();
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
    EXPECT_EQ(cameraThreads(alice), 1u);
    EXPECT_EQ(cameraThreads(bob), 1u);

    // Alice hangs up: the call ends in both windows.
    const QString hangUpFailure = call.hangUp();
    ASSERT_TRUE(hangUpFailure.isEmpty()) << hangUpFailure.toStdString();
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
    // Nobody watches either camera any more: neither takes pictures.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cameraThreads(alice) == 0 && cameraThreads(bob) == 0; },
                                testTimeLeftMs()))
        << "a camera still captures after the call";
    alice.stop();
    bob.stop();
    for (CallingClient *client : {&alice, &bob})
        EXPECT_FALSE(client->program().output().contains(QStringLiteral("doesn't exist. Existing scopes")));
}

} // namespace
