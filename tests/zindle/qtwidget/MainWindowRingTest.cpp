/*
 * Checks how the main window presents an incoming call and what it does when the ring is answered,
 * replaced, hung up or left alone. Bob and Carol send real call signals through the service to
 * Alice's session, which raises the signals that make her window open, reuse or drop its
 * notification. Answers are triggered by emitting the notification's own signals and are read back
 * from the fake call manager. Missed calls are read from the rendered text of the caller's chat
 * page.
 */
#include "zindle/qtwidget/ZinMainWindow.h"

#include "tests/zindle/qtwidget/FakeCallManager.h"
#include "tests/zindle/qtwidget/SignedInWindow.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/qtwidget/tabcontent/OneOnOneView.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"
#include "zindle/common/CallNotificationWindow.h"

#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>

#include <gtest/gtest.h>

namespace {

using Result = CallNotificationWindow::Result;

// Alice's window rings when Bob or Carol, real second clients, call her.
class MainWindowRingTest : public SignedInWindow
{
protected:
    // Both callers must be online before a test body starts. A failed ASSERT in SetUp makes gtest
    // skip the body.
    void SetUp() override
    {
        SignedInWindow::SetUp();
        ASSERT_TRUE(bob.connectAndWait());
        ASSERT_TRUE(carol.connectAndWait());
    }

    // The caller sends the call element and the ring window shows that caller.
    void call(XmppTestClient &caller)
    {
        // The spy exists before the signal is sent, so the ringing cannot slip past it. When the
        // wait succeeds, Alice's session has reported the call, and the tests can look at the
        // window at once.
        QSignalSpy rung(alice.get(), &ServerConnection::oneToOneRinging);
        send(caller, QStringLiteral("call"));
        ASSERT_TRUE(rung.wait(10000));
    }

    void hangUp(XmppTestClient &caller)
    {
        // Waiting for the session's signal matters most when nothing should change: a ring that is
        // still there has then really survived the hang-up.
        QSignalSpy hungUp(alice.get(), &ServerConnection::theyHungUp);
        send(caller, QStringLiteral("hangup"));
        ASSERT_TRUE(hungUp.wait(10000));
    }

    static void send(XmppTestClient &caller, const QString &action)
    {
        caller.client->sendPacket(callSignal(aliceBareJid, action));
    }

    // deleteLater() only posts an event. Sending the posted deletions here makes the result
    // independent of when the event loop would next get to them. The pointer comes by reference
    // and turns null when the ring is destroyed.
    static bool deletedLater(const QPointer<CallNotificationWindow> &ring)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ring.isNull();
    }

    // How often the caller's chat page shows the notice.
    int missedCallNotices(const QString &jid, const QString &name) const
    {
        // -1 means that the caller has no one-to-one page, while 0 means that the page is there
        // without a notice. Tests that expect 0 therefore also prove that the page exists.
        auto *page = qobject_cast<OneOnOneView *>(window->conversationPage(jid));
        return page ? page->webView()->webView()->page()->mainFrame()->toPlainText().count(QStringLiteral("Missed call from ") + name)
                    : -1;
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
        // Answers recorded in an earlier round would otherwise still be there when this round's
        // answer is compared.
        calls->answers.clear();
        call(bob);
        // Fetched anew in each round, because the ring of the round before has been deleted.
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

TEST_F(MainWindowRingTest, ClosingTheWindowTakesItsUnansweredRingAlong)
{
    call(bob);
    QPointer<CallNotificationWindow> ring = window->callNotification();
    ASSERT_FALSE(ring.isNull());
    // No deferred deletions are sent before the check: the ring has to die together with the
    // window.
    delete window;
    EXPECT_TRUE(ring.isNull());
}

TEST_F(MainWindowRingTest, TheCallersPhotoFollowsWhenItArrives)
{
    call(bob);
    CallNotificationWindow *ring = window->callNotification();
    ASSERT_NE(ring, nullptr);
    // The ring opens before the photo is there, so its image is polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ring->image().isNull(); }, 10000));
    EXPECT_EQ(ring->image().size(), QSize(8, 6));
}

TEST_F(MainWindowRingTest, ARingFromThePeerOfTheCurrentCallIsIgnoredAnotherWarnsThatItEndsTheCall)
{
    // The fake manager reports a running call with Bob before he rings again.
    calls->active = true;
    calls->activeJid = bobBareJid;
    calls->state = CallWindow::InCall;
    call(bob);
    // call() has already waited for the session's ringing signal, so a missing notification means
    // that the window ignored the ring, not that it is late.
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
    auto *ringTimer = ring->findChild<QTimer *>(QStringLiteral("ringTimer"));
    ASSERT_NE(ringTimer, nullptr);
    // Lets the timer run down by about 1000 ms. A ring window that kept Bob's timer running would
    // have no more than leftForBob remaining after Carol's call, while a restarted timer has more.
    QTest::qWait(1000);
    const int leftForBob = ringTimer->remainingTime();
    call(carol);
    ASSERT_EQ(window->callNotification(), ring.data());
    EXPECT_EQ(ring->theirName(), QStringLiteral("Carol Cook"));
    // Carol has the whole time to answer, not what was left of Bob's.
    EXPECT_GT(ringTimer->remainingTime(), leftForBob);

    emit ring->notificationResult(CallNotificationWindow::AcceptAudio);
    // Bob is 100_2 and Carol 100_3. An answer that still went to the first caller would show up
    // here.
    EXPECT_EQ(calls->answered(), "accept audio 100_3@localhost");
    EXPECT_TRUE(deletedLater(ring));
}

TEST_F(MainWindowRingTest, ACallerWhoHangsUpEndsTheRingAndLeavesTheMissedCallNotice)
{
    auto *bobsPage = qobject_cast<OneOnOneView *>(window->conversationPage(bobBareJid));
    ASSERT_NE(bobsPage, nullptr);
    // The history is awaited first, so that the notice is not held back by a backlog that is still
    // loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobsPage->isInitialBacklogReceived(); }, 10000));
    call(bob);
    QPointer<CallNotificationWindow> ring = window->callNotification();
    ASSERT_FALSE(ring.isNull());

    // Only the ringing caller's hang-up counts.
    hangUp(carol);
    EXPECT_FALSE(ring.isNull());
    hangUp(bob);
    EXPECT_TRUE(ring.isNull());
    EXPECT_EQ(window->pages()->currentWidget(), bobsPage);
    EXPECT_TRUE(QTest::qWaitFor([&] { return missedCallNotices(bobBareJid, QStringLiteral("Bob Baker")) == 1; }));
    // A caller's hang-up needs no reply, so neither an accept nor a reject may have been recorded.
    EXPECT_TRUE(calls->answers.isEmpty());
    // Carol's stray hang-up must not open a chat page for her.
    EXPECT_EQ(window->conversationPage(carolBareJid), nullptr);
}

TEST_F(MainWindowRingTest, AnUnansweredRingLeavesOneNoticeInTheCallersChatOnceItsHistoryIsThere)
{
    // Bob's chat is open from the auto-join list.
    auto *bobsPage = qobject_cast<OneOnOneView *>(window->conversationPage(bobBareJid));
    ASSERT_NE(bobsPage, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobsPage->isInitialBacklogReceived(); }, 10000));
    call(bob);
    // Emitting the signal takes the place of waiting until the ring's timer has run out.
    emit window->callNotification()->timedOut();
    EXPECT_EQ(window->pages()->currentWidget(), bobsPage);
    EXPECT_TRUE(QTest::qWaitFor([&] { return missedCallNotices(bobBareJid, QStringLiteral("Bob Baker")) == 1; }));

    // Carol's is closed; its history comes only after Carol's next message.
    ASSERT_EQ(window->conversationPage(carolBareJid), nullptr);
    // Sent before the call, since the timeout opens Carol's page and the page then needs its
    // history.
    alice->sendPacket(testControl(service().domain(), QStringLiteral("<hold-history/>")));
    call(carol);
    emit window->callNotification()->timedOut();
    auto *carolsPage = qobject_cast<OneOnOneView *>(window->conversationPage(carolBareJid));
    ASSERT_NE(carolsPage, nullptr);
    EXPECT_EQ(window->pages()->currentWidget(), carolsPage);
    // An absence cannot be polled for. The pause gives a history or a notice that comes too early
    // the time to show itself.
    QTest::qWait(300);
    EXPECT_FALSE(carolsPage->isInitialBacklogReceived());
    EXPECT_EQ(missedCallNotices(carolBareJid, QStringLiteral("Carol Cook")), 0);

    // Releases the held history, after which the waiting notice may appear.
    carol.client->sendMessage(aliceBareJid, QStringLiteral("sorry, wrong number"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return carolsPage->isInitialBacklogReceived(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return missedCallNotices(carolBareJid, QStringLiteral("Carol Cook")) == 1; }));
    emit carolsPage->initialBacklogReceived(); // a later history adds no second notice
    // Leaves time for a wrongly added second notice to reach the page before it is counted.
    QTest::qWait(100);
    EXPECT_EQ(missedCallNotices(carolBareJid, QStringLiteral("Carol Cook")), 1);
    EXPECT_EQ(missedCallNotices(bobBareJid, QStringLiteral("Bob Baker")), 1);
}

} // namespace
