/*
 * Exercises the presence selector against a chat service and checks each change in up to three
 * places: the widget, the session and what a second client receives. The fixture signs Alice in
 * before it attaches the widget; tests that need an outside view then call watchFromBob(). Changes
 * enter through choose(), through direct calls such as statusChange() and goIdle(), or through a
 * fake call manager. They travel from the widget to the session and over the service to Bob, whose
 * latest view bobSees() polls.
 */
#include "zindle/qtwidget/PresenceWidget.h"

#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/qtwidget/FakeCallManager.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Settings.h"
#include "zindle/qtwidget/dialogs/SetStatusDialog.h"
#include "zindle/xmpp/ZinPresence.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString bobEmail = QStringLiteral("bob@example.com");
const QString bobPassword = QStringLiteral("bob-demo-pw");

// Alice signed in with the selector on her session; Bob, a second client, watches her presence.
class PresenceWidgetTest : public ChatServiceTest
{
protected:
    // The order matters: the service must run before its port and certificates can be read, both
    // must be set before the session is made, and the session must be loaded before the widget
    // gets it. If the sign-in fails, gtest does not run the test body.
    void SetUp() override
    {
        ChatServiceTest::SetUp();
        m_environment.setServicePort(service().port());
        m_environment.trustOnly(service().caCertificates());
        m_session = SessionEnvironment::makeSession();
        ASSERT_TRUE(signInAndLoad(*m_session, aliceEmail, alicePassword));
        m_presence.setServerConnection(m_session.get());
        // isVisible() is false for every child of a hidden window, so the checks on list and
        // editor need the widget shown.
        m_presence.show();
    }

    void watchFromBob()
    {
        m_bob = std::make_unique<XmppTestClient>(service(), bobEmail, bobPassword);
        // Connected before Bob signs in, so that Alice's first presence is not missed.
        QObject::connect(m_bob->client.get(), &QXmppClient::presenceReceived, m_bob->client.get(),
                         [this](const QXmppPresence &presence) {
                             // A sender reads like "100_1@host/resource". The prefix picks out
                             // Alice whatever her resource and leaves out Bob's own presence.
                             if (presence.from().startsWith(QStringLiteral("100_1@")))
                                 m_seenByBob = presence;
                         });
        ASSERT_TRUE(m_bob->connectAndWait());
    }

    // Waits until Bob sees Alice with that status and text.
    bool bobSees(QXmppPresence::AvailableStatusType status, const QString &text)
    {
        // Only the latest presence is kept, so a short-lived state may go unseen. Status and text
        // must match within the same presence.
        return waitUntil([&] {
            return m_seenByBob.type() == QXmppPresence::Available && m_seenByBob.availableStatusType() == status
                && m_seenByBob.statusText() == text;
        });
    }

    // Emits the signal a user's pick would cause, but does not move the list's current row. Rows 0
    // to 2 are the states available, away and do not disturb; 3 opens the settings and 4 logs out.
    void choose(int row) { emit m_presence.statusList()->activated(row); }

    SessionEnvironment m_environment;
    // Declared before m_presence, so it outlives the widget that points to it.
    std::unique_ptr<ServerConnection> m_session;
    PresenceWidget m_presence;
    std::unique_ptr<XmppTestClient> m_bob;
    // Starts as unavailable, so bobSees() cannot succeed before something has arrived.
    QXmppPresence m_seenByBob{QXmppPresence::Unavailable};
};

TEST_F(PresenceWidgetTest, AStateChosenWhileConnectedIsSetAndThenTheStatusEditorAsksForText)
{
    watchFromBob();
    // The first text holds markup that must arrive unchanged; the last is empty, so confirming an
    // empty editor is covered too.
    const struct {
        int row;
        QXmppPresence::AvailableStatusType status;
        QString text;
    } choices[] = {
        {1, QXmppPresence::Away, QStringLiteral("back at <b>two</b>")},
        {2, QXmppPresence::DND, QStringLiteral("writing")},
        {0, QXmppPresence::Online, QString()},
    };
    for (const auto &choice : choices) {
        SCOPED_TRACE(choice.row);
        choose(choice.row);
        EXPECT_EQ(m_session->presenceStatus(), choice.status);
        EXPECT_TRUE(m_presence.statusEditor()->isVisible());
        EXPECT_FALSE(m_presence.statusList()->isVisible());
        // The new state goes out at once with an empty text, before anything is typed. After "back
        // at <b>two</b>", choosing row 2 must therefore first show Bob do not disturb with no
        // text.
        ASSERT_TRUE(bobSees(choice.status, QString()));

        QLineEdit *input = m_presence.statusEditor()->messageInput();
        input->setText(choice.text);
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_TRUE(m_presence.statusList()->isVisible());
        EXPECT_FALSE(m_presence.statusEditor()->isVisible());
        EXPECT_EQ(m_session->statusString(), choice.text);
        EXPECT_TRUE(bobSees(choice.status, choice.text));
    }
}

TEST_F(PresenceWidgetTest, WhileOfflineAStateStartsAConnectionInstead)
{
    // The service ends the stream for a plan change, after which the session does not reconnect.
    m_session->sendPacket(testControl(service().domain(), QStringLiteral("<end-stream condition='plan-change'/>")));
    // The widget's offline behaviour depends on a real disconnect, so the test waits until the
    // client reports one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_session->client()->state() == QXmppClient::DisconnectedState; }, 10000));
    m_presence.onOnlineChanged(false);
    EXPECT_EQ(m_presence.statusList()->currentText(), QStringLiteral("Offline"));

    // Created only now, so that the sign-in in SetUp() is not counted.
    const ConnectionAttempts attempts(*m_session);
    choose(2);
    EXPECT_EQ(attempts.count, 1);
    EXPECT_FALSE(m_presence.statusEditor()->isVisible());
    // The choice only triggers the connection; do not disturb is not applied to the session.
    EXPECT_NE(m_session->presenceStatus(), QXmppPresence::DND);

    ASSERT_TRUE(waitForState(*m_session, ServerConnection::LoadedState));
    m_presence.onOnlineChanged(true);
    EXPECT_EQ(m_presence.statusList()->itemText(4), QStringLiteral("Log out"));
    // Back online the list shows available, so the row picked while offline was not kept for
    // later.
    EXPECT_EQ(m_presence.statusList()->currentIndex(), 0);
}

TEST_F(PresenceWidgetTest, IdleOnlyFromAvailableAndSinceTheIdleTime)
{
    watchFromBob();
    // Counted in minutes, as the factor of 60 in the checks below shows.
    Settings::instance()->setIdleTime(7);

    // Away or do-not-disturb: idleness changes nothing.
    for (auto status : {QXmppPresence::Away, QXmppPresence::DND}) {
        m_presence.statusChange(status, QString());
        m_presence.goIdle();
        EXPECT_EQ(m_session->presenceStatus(), status);
        // An invalid time means that the presence carries no idle mark.
        EXPECT_FALSE(ZinPresence(m_session->client()->clientPresence()).idleSince().isValid());
    }

    m_presence.statusChange(QXmppPresence::Online, QString());
    // The times before and after enclose the moment goIdle() reads the clock.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    m_presence.goIdle();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // Idleness has no row of its own: it borrows the away row and renames it until activity
    // returns.
    EXPECT_EQ(m_presence.statusList()->currentIndex(), 1);
    EXPECT_EQ(m_presence.statusList()->currentText(), QStringLiteral("Idle"));
    EXPECT_EQ(m_session->presenceStatus(), QXmppPresence::Away);
    const QDateTime since = ZinPresence(m_session->client()->clientPresence()).idleSince();
    // Seven minutes are 420 seconds. If goIdle() runs at 12:00:00, the idle time must be about
    // 11:53:00, so the distance is at least 419 from the earlier reading and at most 421 from the
    // later one. The spare second absorbs rounding.
    EXPECT_GE(since.secsTo(before), 7 * 60 - 1);
    EXPECT_LE(since.secsTo(after), 7 * 60 + 1);
    EXPECT_TRUE(bobSees(QXmppPresence::Away, QString()));

    m_presence.goActive();
    EXPECT_EQ(m_presence.statusList()->itemText(1), QStringLiteral("Away"));
    EXPECT_EQ(m_presence.statusList()->currentIndex(), 0);
    EXPECT_EQ(m_session->presenceStatus(), QXmppPresence::Online);
    EXPECT_TRUE(bobSees(QXmppPresence::Online, QString()));

    // Activity without idleness first changes nothing.
    m_presence.statusChange(QXmppPresence::Away, QStringLiteral("out"));
    // goActive() ends only an idleness that goIdle() began; an away state the user chose stays.
    m_presence.goActive();
    EXPECT_EQ(m_session->presenceStatus(), QXmppPresence::Away);
}

TEST_F(PresenceWidgetTest, ACallSetsDoNotDisturbAndItsEndRestoresUnlessTheUserChangedIt)
{
    watchFromBob();
    FakeCallManager calls;
    m_presence.setCallManager(&calls);
    m_presence.setCallManager(&calls); // a second call does not double the handler
    QSignalSpy presenceChanges(m_session.get(), &ServerConnection::presenceChanged);

    m_presence.statusChange(QXmppPresence::Away, QStringLiteral("T"));
    calls.setActive(true);
    // One change comes from statusChange() and one from the start of the call. A handler connected
    // twice could add a third.
    EXPECT_EQ(presenceChanges.count(), 2);
    EXPECT_EQ(m_session->presenceStatus(), QXmppPresence::DND);
    EXPECT_EQ(m_session->statusString(), QStringLiteral("On a call"));
    EXPECT_EQ(m_presence.statusList()->currentIndex(), 2);
    EXPECT_TRUE(bobSees(QXmppPresence::DND, QStringLiteral("On a call")));
    // The end of the call brings back both state and text from before it, here away with "T".
    calls.setActive(false);
    EXPECT_EQ(m_session->presenceStatus(), QXmppPresence::Away);
    EXPECT_EQ(m_session->statusString(), QStringLiteral("T"));
    EXPECT_TRUE(bobSees(QXmppPresence::Away, QStringLiteral("T")));

    // The user's own change during the call stays.
    calls.setActive(true);
    m_presence.statusChange(QXmppPresence::Online, QStringLiteral("done early"));
    // Do not disturb was replaced during the call, so its end must not bring back the earlier away
    // state.
    calls.setActive(false);
    EXPECT_EQ(m_session->presenceStatus(), QXmppPresence::Online);
    EXPECT_EQ(m_session->statusString(), QStringLiteral("done early"));
}

TEST_F(PresenceWidgetTest, SettingsLogOutAndTheDoNotDisturbSwitch)
{
    QSignalSpy settingsRequested(&m_presence, &PresenceWidget::settingsDialogRequested);
    QSignalSpy signOut(&m_presence, &PresenceWidget::signOut);
    // Despite the signal's name, its argument is true when notifications are allowed, as the last
    // two checks show.
    QSignalSpy notificationsAllowed(&m_presence, &PresenceWidget::doNotDisturbActive);
    // The test makes this connection itself, so that each presence change reaches updateSound().
    QObject::connect(m_session.get(), &ServerConnection::presenceChanged, &m_presence, &PresenceWidget::updateSound);

    m_presence.statusChange(QXmppPresence::DND, QString());
    EXPECT_EQ(m_presence.statusList()->currentIndex(), 2);
    EXPECT_EQ(m_session->statusString(), QString());
    choose(3);
    EXPECT_EQ(settingsRequested.count(), 1);
    // Settings is an action, not a state, so the list keeps showing do not disturb.
    EXPECT_EQ(m_presence.statusList()->currentIndex(), 2);
    EXPECT_EQ(m_session->presenceStatus(), QXmppPresence::DND);
    choose(4);
    EXPECT_EQ(signOut.count(), 1);

    m_presence.statusChange(QXmppPresence::Away, QStringLiteral("later"));
    // A status text takes the place of the state's name in the list.
    EXPECT_EQ(m_presence.statusList()->currentText(), QStringLiteral("later"));
    // One for each statusChange(); opening the settings and logging out added none.
    ASSERT_EQ(notificationsAllowed.count(), 2);
    EXPECT_FALSE(notificationsAllowed.at(0).at(0).toBool()); // do not disturb: not allowed
    EXPECT_TRUE(notificationsAllowed.at(1).at(0).toBool());
}

} // namespace
