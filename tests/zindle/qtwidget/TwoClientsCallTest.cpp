// A one-to-one call between two signed-in clients, each a main window with its call flow over the
// real media engine, through the local chat service (signalling, credentials, streamer resolver)
// and the local media service; the callee answers its ring window. Both call windows are kept
// as screenshots/two_clients_call_{audio,video}_*.png beside the test.
#include "tests/zindle/qtwidget/CallingClients.h"
#include "zindle/common/CallNotificationWindow.h"

#include <gtest/gtest.h>

namespace {

const QString bobEmail = QStringLiteral("bob@example.com");
const QString bobPassword = QStringLiteral("bob-demo-pw");
const QString aliceJid = QStringLiteral("100_1@localhost");
const QString bobJid = QStringLiteral("100_2@localhost");

class TwoClientsCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(services.start());
        ASSERT_TRUE(services.signIn(alice, aliceEmail, alicePassword));
        ASSERT_TRUE(services.signIn(bob, bobEmail, bobPassword));
    }

    void callAndHangUp(CallNotificationWindow::Result request, const QString &name);

    CallServices services;
    CallingClient alice;
    CallingClient bob;
};

// Alice calls Bob with the request; Bob answers alike through his ring window, as its button
// does; both windows reach the call, and Alice's hang-up ends it for both.
void TwoClientsCallTest::callAndHangUp(CallNotificationWindow::Result request, const QString &name)
{
    alice.calls->placeCall(bobJid, request);
    ASSERT_TRUE(waitUntil([&] { return bob.window->callNotification(); }, kCallTimeoutMs));
    bob.window->callNotification()->onNotificationResult(QVariant(int(request)));
    ASSERT_TRUE(waitUntil([&] { return alice.inState(CallWindow::InCall) && bob.inState(CallWindow::InCall); },
                          kCallTimeoutMs))
        << "Alice " << alice.stateText() << ", Bob " << bob.stateText() << "\n"
        << services.mediaOutput().toStdString();
    EXPECT_EQ(alice.callWindow()->theirJid(), bobJid);
    EXPECT_EQ(bob.callWindow()->theirJid(), aliceJid);
    EXPECT_EQ(alice.callWindow()->scope(), bob.callWindow()->scope());
    EXPECT_TRUE(alice.calls->hasActiveCall());
    EXPECT_TRUE(bob.calls->hasActiveCall());
    if (request == CallNotificationWindow::AcceptVideo) {
        // Each shows the other's camera.
        EXPECT_TRUE(waitUntil([&] { return showsPicture(alice.callWindow()) && showsPicture(bob.callWindow()); },
                              kCallTimeoutMs));
        EXPECT_EQ(alice.callWindow()->focusedJid(), bobJid);
        EXPECT_EQ(bob.callWindow()->focusedJid(), aliceJid);
    } else {
        EXPECT_FALSE(showsPicture(alice.callWindow()));
        EXPECT_FALSE(showsPicture(bob.callWindow()));
    }
    keepScreenshot(alice.callWindow(), QStringLiteral("two_clients_call_") + name + QStringLiteral("_alice"));
    keepScreenshot(bob.callWindow(), QStringLiteral("two_clients_call_") + name + QStringLiteral("_bob"));

    alice.callWindow()->hangUp();
    EXPECT_EQ(alice.callWindow()->callState(), CallWindow::MeHungUp);
    EXPECT_TRUE(waitUntil([&] { return bob.inState(CallWindow::TheyHungUp); }, kCallTimeoutMs));
    EXPECT_FALSE(alice.calls->hasActiveCall());
    EXPECT_FALSE(bob.calls->hasActiveCall());
}

TEST_F(TwoClientsCallTest, AudioCallReachesBothWindowsAndTheHangUpEndsItForBoth)
{
    callAndHangUp(CallNotificationWindow::AcceptAudio, QStringLiteral("audio"));
}

TEST_F(TwoClientsCallTest, VideoCallShowsEachTheOthersCamera)
{
    callAndHangUp(CallNotificationWindow::AcceptVideo, QStringLiteral("video"));
}

} // namespace
