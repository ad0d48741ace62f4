#include "zindle/qtwidget/ZinMainWindow.h"

#include "tests/zindle/qtwidget/FakeCallManager.h"
#include "tests/zindle/qtwidget/SignedInWindow.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/conversations/OneToOneManager.h"
#include "zindle/common/CallNotificationWindow.h"

#include <QSignalSpy>
#include <QTest>
#include <QXmppElement.h>
#include <QXmppMessage.h>

#include <gtest/gtest.h>

namespace {

using Result = CallNotificationWindow::Result;

// Alice's window rings when Bob or Carol, real second clients, call her.
class MainWindowRingTest : public SignedInWindow
{
protected:
    void SetUp() override
    {
        SignedInWindow::SetUp();
        ASSERT_TRUE(bob.connectAndWait());
        ASSERT_TRUE(carol.connectAndWait());
    }

    // The caller sends the call element and the ring window shows that caller.
    void call(XmppTestClient &caller)
    {
        QXmppElement callElement;
        callElement.setTagName(QStringLiteral("call"));
        QXmppElement x;
        x.setTagName(QStringLiteral("x"));
        x.setAttribute(QStringLiteral("xmlns"), OneToOneManager::callNamespace());
        x.appendChild(callElement);
        QXmppMessage message(QString(), aliceBareJid, QString());
        message.setType(QXmppMessage::Chat);
        message.setExtensions({x});
        QSignalSpy rung(alice.get(), &ServerConnection::oneToOneRinging);
        caller.client->sendPacket(message);
        ASSERT_TRUE(rung.wait(10000));
    }

    static bool deletedLater(const QPointer<CallNotificationWindow> &ring)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ring.isNull();
    }

    XmppTestClient bob{service(), QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw")};
    XmppTestClient carol{service(), QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw")};
};

TEST_F(MainWindowRingTest, EachAnswerGoesToTheCallerAndEndsTheRing)
{
    const struct {
        Result result;
        std::string answer;
    } answers[] = {
        {CallNotificationWindow::AcceptAudio, "accept audio 100_2@localhost"},
        {CallNotificationWindow::AcceptVideo, "accept video 100_2@localhost"},
        {CallNotificationWindow::DeclineCall, "reject 100_2@localhost"},
    };
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.answer);
        calls->answers.clear();
        call(bob);
        QPointer<CallNotificationWindow> ring = window->callNotification();
        ASSERT_FALSE(ring.isNull());
        EXPECT_TRUE(ring->isVisible());
        EXPECT_EQ(ring->theirName(), QStringLiteral("Bob Baker"));
        EXPECT_TRUE(ring->statusString().isEmpty());
        emit ring->notificationResult(answer.result);
        EXPECT_EQ(calls->answered(), answer.answer);
        EXPECT_TRUE(deletedLater(ring));
    }
}

TEST_F(MainWindowRingTest, TheCallersPhotoFollowsWhenItArrives)
{
    call(bob);
    CallNotificationWindow *ring = window->callNotification();
    ASSERT_NE(ring, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ring->image().isNull(); }, 10000));
    EXPECT_EQ(ring->image().size(), QSize(8, 6));
}

TEST_F(MainWindowRingTest, ARingFromThePeerOfTheCurrentCallIsIgnoredAnotherWarnsThatItEndsTheCall)
{
    calls->active = true;
    calls->activeJid = bobBareJid;
    calls->state = CallManager::InCall;
    call(bob);
    EXPECT_EQ(window->callNotification(), nullptr);

    call(carol);
    ASSERT_NE(window->callNotification(), nullptr);
    EXPECT_EQ(window->callNotification()->theirName(), QStringLiteral("Carol Cook"));
    EXPECT_EQ(window->callNotification()->statusString(), QStringLiteral("Answering will end your current call."));
}

TEST_F(MainWindowRingTest, ASecondRingReusesTheWindowAndOnlyItsCallerIsAnswered)
{
    call(bob);
    QPointer<CallNotificationWindow> ring = window->callNotification();
    ASSERT_FALSE(ring.isNull());
    call(carol);
    ASSERT_EQ(window->callNotification(), ring.data());
    EXPECT_EQ(ring->theirName(), QStringLiteral("Carol Cook"));

    emit ring->notificationResult(CallNotificationWindow::AcceptAudio);
    EXPECT_EQ(calls->answered(), "accept audio 100_3@localhost");
    EXPECT_TRUE(deletedLater(ring));
}

} // namespace
