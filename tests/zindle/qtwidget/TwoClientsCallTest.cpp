// A one-to-one call between two signed-in clients, each a main window with its call flow over the
// real media engine, through the local chat service (signalling, credentials, streamer resolver)
// and the local media service; the callee answers its ring window. Both call windows are kept
// as screenshots/two_clients_call_{audio,video}_*.png beside the test. A new call goes out from
// the chat's call button beside an ended call's open window, and a hang-up before the call's
// credentials have come stops the peer's ring.
#include "tests/zindle/support/CameraPattern.h"
#include "tests/zindle/support/InProcessCalls.h"
#include "tests/support/TestDeadline.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/CallNotificationWindow.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/qtwidget/CallManager.h"
#include "zindle/qtwidget/CallWindow.h"
#include "zindle/qtwidget/ZinMainWindow.h"
#include "zindle/qtwidget/tabcontent/OneOnOneView.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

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
        const QString failure = services.start();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString() << steps.text();
        steps.reached(QStringLiteral("services started"));
        ASSERT_TRUE(alice.signIn(aliceEmail, alicePassword)) << steps.text();
        steps.reached(QStringLiteral("caller signed in, window up"));
        ASSERT_TRUE(bob.signIn(bobEmail, bobPassword)) << steps.text();
        steps.reached(QStringLiteral("callee signed in, window up"));
    }

    void callAndHangUp(CallNotificationWindow::Result request, const QString &name);
    // Opens the client's chat with the peer and clicks its video-call button, once the button
    // may call (the peer is known to be online).
    void clickVideoCallButton(CallClient &client, const QString &peer)
    {
        client.window->show();
        client.window->onChannelActivated(peer);
        OneOnOneView *page = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                page = qobject_cast<OneOnOneView *>(client.window->conversationPage(peer));
                return page && page->profileForm().videoButton->isVisible()
                       && page->profileForm().presenceLabel->text() != QStringLiteral("Offline");
            },
            testTimeLeftMs()))
            << steps.text();
        QTest::mouseClick(page->profileForm().videoButton, Qt::LeftButton);
        steps.reached(QStringLiteral("video-call button clicked"));
    }

    // Both clients' states and streams, and the media service's output.
    std::string report() const
    {
        return "Alice " + alice.report() + "Bob " + bob.report() + services.media().output().toStdString();
    }

    // First: its clock runs from the set-up's start.
    CallSteps steps;
    InProcessCallServices services;
    CallClient alice;
    CallClient bob;
};

// Alice calls Bob with the request; Bob answers alike through his ring window, as its button
// does; both windows reach the call, and Alice's hang-up ends it for both.
void TwoClientsCallTest::callAndHangUp(CallNotificationWindow::Result request, const QString &name)
{
    ASSERT_TRUE(placeAndAnswer(alice, bob, bobJid, request, testTimeLeftMs(), steps)) << steps.text() << report();
    alice.measureStreams();
    bob.measureStreams();
    EXPECT_EQ(alice.callWindow()->theirJid(), bobJid);
    EXPECT_EQ(bob.callWindow()->theirJid(), aliceJid);
    EXPECT_EQ(alice.callWindow()->scope(), bob.callWindow()->scope());
    EXPECT_TRUE(alice.calls->hasActiveCall());
    EXPECT_TRUE(bob.calls->hasActiveCall());
    if (request == CallNotificationWindow::AcceptVideo) {
        // Each shows the other's camera, its pictures coming.
        const QList<WindowArea> cameras{{QStringLiteral("alice's"), alice.callWindow(), middleOf(alice.callWindow())},
                                        {QStringLiteral("bob's"), bob.callWindow(), middleOf(bob.callWindow())}};
        PicturesSeen seen;
        EXPECT_TRUE(waitUntil([&] { return seen.allOf(cameras); }, testTimeLeftMs())) << steps.text() << report();
        steps.reached(QStringLiteral("both show a camera picture"));
        const QStringList still = stillPictures(cameras, CameraPattern::kMovesOfAStream, testTimeLeftMs());
        EXPECT_TRUE(still.isEmpty()) << still.join(QStringLiteral(", ")).toStdString() << "\n"
                                     << steps.text() << report();
        steps.reached(QStringLiteral("both pictures move"));
        EXPECT_EQ(alice.callWindow()->focusedJid(), bobJid);
        EXPECT_EQ(bob.callWindow()->focusedJid(), aliceJid);
    } else {
        EXPECT_FALSE(showsPicture(alice.callWindow()));
        EXPECT_FALSE(showsPicture(bob.callWindow()));
    }
    keepScreenshot(alice.callWindow(), QStringLiteral("two_clients_call_") + name + QStringLiteral("_alice"));
    keepScreenshot(bob.callWindow(), QStringLiteral("two_clients_call_") + name + QStringLiteral("_bob"));

    alice.callWindow()->hangUp();
    steps.reached(QStringLiteral("caller hung up"));
    EXPECT_EQ(alice.callWindow()->callState(), CallWindow::MeHungUp);
    EXPECT_TRUE(waitUntil([&] { return bob.inState(CallWindow::TheyHungUp); }, testTimeLeftMs()))
        << steps.text() << report();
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

// "The call has ended." left open does not keep the chat's button from calling again.
TEST_F(TwoClientsCallTest, ChatsCallButtonCallsAgainBesideTheEndedCallsOpenWindow)
{
    ASSERT_TRUE(placeAndAnswer(alice, bob, bobJid, CallNotificationWindow::AcceptAudio, testTimeLeftMs(), steps))
        << steps.text() << report();
    const QPointer<CallWindow> ended = alice.callWindow();
    ended->hangUp();
    ASSERT_TRUE(waitUntil([&] { return bob.inState(CallWindow::TheyHungUp) && !bob.window->callNotification(); },
                          testTimeLeftMs()))
        << steps.text() << report();
    ASSERT_TRUE(ended->isVisible());

    ASSERT_NO_FATAL_FAILURE(clickVideoCallButton(alice, bobJid));
    EXPECT_TRUE(waitUntil([&] { return bob.window->callNotification() != nullptr; }, testTimeLeftMs()))
        << steps.text() << report();
    EXPECT_FALSE(ended);
    ASSERT_TRUE(alice.callWindow());
    EXPECT_EQ(alice.callWindow()->theirJid(), bobJid);
    EXPECT_EQ(alice.callWindow()->callState(), CallWindow::Calling);
    EXPECT_TRUE(alice.callWindow()->webcamEnabled());
}

// The service keeps the caller's credentials back: the hang-up comes before the call's scope.
TEST_F(TwoClientsCallTest, HangUpBeforeTheCallsCredentialsStopsThePeersRing)
{
    // The ring also goes on its own after a while: only the hang-up says that the caller ended it.
    QSignalSpy hangUps(bob.session.get(), &ServerConnection::theyHungUp);
    alice.session->sendPacket(testControl(services.chat().domain(), QStringLiteral("<ignore-call-credentials/>")));
    alice.calls->placeCall(bobJid, CallNotificationWindow::AcceptAudio);
    ASSERT_TRUE(waitUntil([&] { return bob.window->callNotification() != nullptr; }, testTimeLeftMs()))
        << steps.text() << report();
    steps.reached(QStringLiteral("callee rings"));
    ASSERT_TRUE(alice.callWindow()->scope().isEmpty());

    alice.callWindow()->hangUp();
    EXPECT_TRUE(waitUntil([&] { return !hangUps.isEmpty() && !bob.window->callNotification(); }, testTimeLeftMs()))
        << steps.text() << report();
    ASSERT_EQ(hangUps.count(), 1);
    EXPECT_EQ(hangUps.at(0).at(0).toString(), aliceJid);
    EXPECT_FALSE(bob.callWindow());
}

} // namespace
