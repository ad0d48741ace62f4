/*
 * Runs whole client sessions against the suite's chat service and checks what they announce:
 * connection states, login errors, log text, profiles and presence. The fixture points the
 * environment at the service and then makes a session; a test signs it in, usually waits for
 * LoadedState, and then disturbs it. Tests that loop over cases make a new session each round, so
 * their recorders have to be set up again each time. Where something must not happen, the test
 * first waits a fixed time or counts connection attempts.
 */
#include "zindle/common/conversations/ChatRoom.h"
#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/support/MessageLog.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/OnlineStatus.h"
#include "zindle/common/ProfileManager.h"
#include "tests/zindle/support/SessionFixture.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "tests/zindle/session/TcpRelay.h"
#include "zindle/common/TolvioController.h"
#include "zindle/common/Utils.h"
#include "zindle/common/XmppClientSocket.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/xmpp/ZinDiscoveryManager.h"
#include "zindle/xmpp/ZinPresence.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sessions against the suite's chat service, trusted through the service's CA.
class ServerConnectionTest : public ChatServiceTest
{
protected:
    void SetUp() override
    {
        ChatServiceTest::SetUp();
        m_environment.setServicePort(service().port());
        m_environment.trustOnly(service().caCertificates());
        // Made after trustOnly, because a socket keeps the authorities it was made with. The port
        // may still change until sign-in, which the silent link test makes use of.
        m_session = SessionEnvironment::makeSession();
    }

    // Collects the states the session announces, in order, in m_states.
    void recordStates()
    {
        // The session is also the context object, so the connection ends with it. A test that
        // replaces m_session has to call this again.
        QObject::connect(m_session.get(), &ServerConnection::connectionStateChanged, m_session.get(),
                         [this] { m_states << m_session->connectionState(); });
    }

    // Declared before the session and therefore destroyed after it.
    SessionEnvironment m_environment;
    std::unique_ptr<ServerConnection> m_session;
    // Stays empty until a test calls recordStates().
    QList<ServerConnection::ConnectionState> m_states;
};

using State = ServerConnection::ConnectionState;

// Each round reports some steps early by hand, lets the service's answers come in, then reports
// all four steps once more. In the third round the room list is thus reported by hand twice
// besides the service's own answer, and still counts once.
TEST_F(ServerConnectionTest, SignInIsLoadedOnceWhateverOrderTheStepsFinishIn)
{
    // Some steps reported before the service's own answers (roster, room list, start-up
    // data) arrive, or none: the session is connected with the start-up data and loaded once.
    const QList<QList<ServerConnection::LoadingStep>> earlyReports{
        {}, {ServerConnection::RosterReceivedStep}, {ServerConnection::RoomListStep, ServerConnection::RosterReceivedStep}};
    for (const auto &early : earlyReports) {
        SCOPED_TRACE(early.size());
        m_session = SessionEnvironment::makeSession();
        // Cleared after the old session is destroyed, so nothing it announced up to then counts
        // for this round.
        m_states.clear();
        recordStates();
        // The reports carry the live attempt's number, so they are taken as its own and not
        // dropped as stale.
        QObject::connect(m_session->client(), &QXmppClient::connected, m_session.get(), [&] {
            for (auto step : early)
                m_session->incrementLoadingCounter(step, m_session->connectionAttempt());
        });

        // Setting the second of the two credentials starts the attempt; no initiateConnection() is
        // needed.
        m_session->setUser(aliceEmail);
        m_session->setPassword(alicePassword);
        ASSERT_TRUE(waitForState(*m_session, State::LoadedState));
        QTest::qWait(100); // late step reports must change nothing
        for (auto step : {ServerConnection::StartupIqStep, ServerConnection::RosterReceivedStep,
                          ServerConnection::UserProfileStep, ServerConnection::RoomListStep})
            m_session->incrementLoadingCounter(step, m_session->connectionAttempt());
        // The whole list is compared, so a second LoadedState or a detour through
        // DisconnectedState fails as well.
        EXPECT_EQ(m_states, QList<State>({State::ConnectingState, State::ConnectedState, State::LoadedState}));
        EXPECT_TRUE(m_session->isConnected());
        EXPECT_EQ(m_session->fullName(), QStringLiteral("Alice Archer"));
    }
}

// Loads a session, lets the server end it, and then replays reports under the old attempt's
// number, first while disconnected and then during the next attempt.
TEST_F(ServerConnectionTest, ReportsOfAnEndedAttemptChangeNothing)
{
    const QList<ServerConnection::LoadingStep> allSteps{ServerConnection::StartupIqStep,
        ServerConnection::RosterReceivedStep, ServerConnection::UserProfileStep, ServerConnection::RoomListStep};
    ZinDiscoveryManager *discovery = m_session->client()->zinDiscoveryManager();
    QSignalSpy ownProfile(m_session->profiles(), &ProfileManager::myProfileChanged);
    ASSERT_TRUE(signInAndLoad(*m_session, aliceEmail, alicePassword));
    // wait() notices only signals emitted after it is called, and the profile may have come during
    // loading, so the spy's list is looked at first.
    ASSERT_TRUE(!ownProfile.isEmpty() || ownProfile.wait(10000));
    // Read while the attempt is live, to be used as the outdated number further down.
    const quint64 ended = m_session->connectionAttempt();
    // No reconnect follows a plan change.
    m_session->sendPacket(testControl(service().domain(), QStringLiteral("<end-stream condition='plan-change'/>")));
    // The stream's end and then the server's closing of the socket are both reported.
    const QSslSocket *socket = XmppClientSocket::of(*m_session->client());
    // Recording starts only when both ends are through; a state announced by the second one would
    // otherwise land in m_states and break the check that it is empty.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return m_session->client()->state() == QXmppClient::DisconnectedState
            && (!socket || socket->state() == QAbstractSocket::UnconnectedState);
    }, 10000));
    recordStates();

    // The own profile's photo download ends after the stream did, a room list comes late,
    // and every step is reported for the ended attempt.
    ownProfile.clear();
    // The profile is cached since sign-in, so no stream is needed to answer. It may announce
    // itself within this call, which is why the spy is again looked at before waiting.
    m_session->profiles()->requestProfile(QStringLiteral("100_1@localhost"));
    ASSERT_TRUE(!ownProfile.isEmpty() || ownProfile.wait(10000));
    emit discovery->itemsReceived(ZinDiscoveryIq());
    for (auto step : allSteps)
        m_session->incrementLoadingCounter(step, ended);
    EXPECT_TRUE(m_states.isEmpty());
    EXPECT_FALSE(m_session->isConnected());

    // The next attempt goes ahead, and the ended attempt's reports do not count for it: with
    // its own start-up data and roster in, only its own room list may make it loaded.
    m_session->initiateConnection();
    ASSERT_TRUE(waitForState(*m_session, State::ConnectingState));
    // From here to the check of ConnectingState the test runs no event loop, so the service's real
    // answers cannot slip in between.
    const quint64 current = m_session->connectionAttempt();
    m_session->incrementLoadingCounter(ServerConnection::StartupIqStep, current);
    m_session->incrementLoadingCounter(ServerConnection::RosterReceivedStep, current);
    for (auto step : allSteps)
        m_session->incrementLoadingCounter(step, ended);
    // Unlike the step reports, this signal carries no attempt number. The list answers no request
    // of the current attempt, and since start-up data and roster are already in, counting it would
    // load the session at once.
    emit discovery->itemsReceived(ZinDiscoveryIq());
    EXPECT_EQ(m_session->connectionState(), State::ConnectingState);
    ASSERT_TRUE(waitForState(*m_session, State::LoadedState));
    // The first state recorded since the old stream ended is the new attempt's, so the late
    // reports announced nothing in between.
    EXPECT_EQ(m_states.first(), State::ConnectingState);
}

// Goes through the credentials one at a time: a repeated address gives no second signal, and an
// address alone does not connect.
TEST_F(ServerConnectionTest, SetUserAndPasswordConnectOnlyWhenBothAreNewAndSet)
{
    QSignalSpy userChanged(m_session.get(), &ServerConnection::userChanged);
    m_session->setUser(aliceEmail);
    m_session->setUser(aliceEmail);
    EXPECT_EQ(userChanged.count(), 1);
    m_session->initiateConnection();
    EXPECT_EQ(m_session->client()->state(), QXmppClient::DisconnectedState); // no password yet
    EXPECT_EQ(m_session->connectionState(), State::DisconnectedState);

    // Counting starts before the password is set, so the 1 expected below is the attempt
    // setPassword() starts. Either later call would raise it if it were not ignored.
    const ConnectionAttempts attempts(*m_session);
    m_session->setPassword(alicePassword);
    m_session->initiateConnection(); // already connecting: ignored
    ASSERT_TRUE(waitForSignIn(*m_session));
    m_session->initiateConnection(); // signed in: ignored
    EXPECT_EQ(attempts.count, 1);
    EXPECT_FALSE(m_session->osVersion().isEmpty());
}

TEST_F(ServerConnectionTest, WrongCredentialsFailWithTheMessageAndNoRetry)
{
    // A wrong password for a known address and an unknown address with a valid password must end
    // in the same message.
    for (const auto &credentials : {qMakePair(aliceEmail, QStringLiteral("wrong")),
                                    qMakePair(QStringLiteral("nobody@example.com"), alicePassword)}) {
        SCOPED_TRACE(credentials.first.toStdString());
        m_session = SessionEnvironment::makeSession();
        QSignalSpy failure(m_session.get(), &ServerConnection::authorizationFailure);
        QSignalSpy loginError(m_session.get(), &ServerConnection::loginError);
        const ConnectionAttempts attempts(*m_session);
        m_session->setUser(credentials.first);
        m_session->setPassword(credentials.second);

        ASSERT_TRUE(failure.wait(10000));
        // Stops the test here if there is no error, as the next line reads the first entry.
        ASSERT_EQ(loginError.count(), 1);
        EXPECT_EQ(loginError.at(0).at(0).toString(), QStringLiteral("The password or email address is incorrect."));
        QTest::qWait(500); // several back-off cycles of the short timers
        EXPECT_EQ(attempts.count, 1);
        EXPECT_FALSE(m_session->isConnected());

        // After the failure a new attempt is the user's to start.
        m_session->initiateConnection();
        // Both counts run on from the first attempt, so 2 means one more failure and one more
        // attempt.
        ASSERT_TRUE(QTest::qWaitFor([&] { return failure.count() == 2; }, 10000));
        EXPECT_EQ(attempts.count, 2);
    }
}

// Nothing listens on the server's port: the message names the server that cannot be reached.
TEST(UnreachableServerTest, LoginErrorNamesTheServer)
{
    // Listening without naming a port lets the system pick a free one. It has to be read before
    // close(), after which serverPort() returns 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    SessionEnvironment environment;
    environment.setServicePort(port);
    std::unique_ptr<ServerConnection> session = SessionEnvironment::makeSession();
    QSignalSpy loginError(session.get(), &ServerConnection::loginError);
    session->setUser(aliceEmail);
    session->setPassword(alicePassword);
    ASSERT_TRUE(loginError.wait(10000));
    EXPECT_EQ(loginError.at(0).at(0).toString(),
              QStringLiteral("Cannot reach the server localhost:%1. Verify your Internet and connection settings.")
                  .arg(port));
}

TEST_F(ServerConnectionTest, PlanChangeIsFlaggedWithoutReconnecting)
{
    ASSERT_TRUE(signInAndLoad(*m_session, aliceEmail, alicePassword));
    QList<bool> flags;
    // The flag is read as each signal arrives; read afterwards, both entries would show the final
    // value.
    QObject::connect(m_session.get(), &ServerConnection::planHasChanged, m_session.get(),
                     [&] { flags << m_session->planChanged(); });
    QSignalSpy online(m_session.get(), &ServerConnection::onlineChanged);
    const ConnectionAttempts attempts(*m_session);

    m_session->sendPacket(testControl(service().domain(), QStringLiteral("<end-stream condition='plan-change'/>")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return flags.size() == 2; }, 10000));
    // The signal comes twice, first with the flag cleared and then with it set.
    EXPECT_EQ(flags, QList<bool>({false, true}));
    EXPECT_TRUE(m_session->planChanged());
    QTest::qWait(500);
    EXPECT_FALSE(m_session->isConnected());
    // Counts only the emissions whose argument is false: the session went offline exactly once.
    EXPECT_EQ(online.count(QList<QVariant>{false}), 1);
    // The counter was made after sign-in, so even one reconnect would show.
    EXPECT_EQ(attempts.count, 0);
}

TEST_F(ServerConnectionTest, SecretsStayOutOfTheXmppLogInEveryMode)
{
    // A reference to options shared beyond this test, hence the saved values put back at the end.
    LogOptions &options = Utils::logOptions();
    const qint32 savedDestination = options.destination;
    const bool savedVerbose = options.verbose;
    const bool savedStripMessages = options.stripMessages;
    for (const bool verbose : {false, true}) {
        // Set before the session is made, so its whole sign-in is logged under this round's
        // options.
        options.destination = LogOptions::StandardOutput;
        options.verbose = verbose;
        options.stripMessages = !verbose;
        m_session = SessionEnvironment::makeSession();
        MessageLog log;
        ASSERT_TRUE(signInAndLoad(*m_session, aliceEmail, alicePassword));

        // These two hits show that the log was captured and the auth element was in it; without
        // them the absences below would prove nothing.
        EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("[Sent]:")));
        EXPECT_TRUE(log.contains(QtDebugMsg, QStringLiteral("[redacted]</auth>")));
        EXPECT_FALSE(log.contains(QtDebugMsg, alicePassword));
        // The SCRAM client-first message ("n,,n=") in Base64.
        EXPECT_FALSE(log.contains(QtDebugMsg, QStringLiteral("biwsbj1")));
    }
    options.destination = savedDestination;
    options.verbose = savedVerbose;
    options.stripMessages = savedStripMessages;
}

TEST_F(ServerConnectionTest, NetworkOnlineSendsAPingWhoseAnswerKeepsTheSession)
{
    ASSERT_TRUE(signInAndLoad(*m_session, aliceEmail, alicePassword));
    QSignalSpy probeTimedOut(m_session->connectivityManager(), &ConnectivityManager::probeTimedOut);
    QSignalSpy sent(m_session->client()->logger(), &QXmppLogger::message);

    // Emitted by hand in place of a real network change.
    emit m_session->onlineStatus()->onlineStateChanged(true);
    bool pinged = false;
    // No event loop has run since the signal, so the ping must have gone out within it. The
    // logger's second argument is the text.
    for (const QList<QVariant> &message : sent)
        pinged = pinged || message.at(1).toString().contains(QLatin1String("urn:xmpp:ping"));
    EXPECT_TRUE(pinged);
    // Twice the probe's time limit, so an unanswered ping would have timed out by now.
    QTest::qWait(SessionEnvironment::shortTimings().probeMs * 2);
    EXPECT_EQ(probeTimedOut.count(), 0);
    EXPECT_EQ(m_session->connectionState(), State::LoadedState);
}

// Freezes the relay once the session is loaded, so the ping stays unanswered, and thaws it only
// when the session is connecting again.
TEST_F(ServerConnectionTest, SilentLinkIsDroppedAfterTheProbeAndReconnected)
{
    // The service goes silent behind a relay: the link is up but dead.
    TcpRelay relay;
    ASSERT_TRUE(relay.listen());
    relay.setTarget(service().port());
    m_environment.setServicePort(relay.port());
    ServerConnection &session = *m_session;
    ASSERT_TRUE(signInAndLoad(session, aliceEmail, alicePassword));
    QList<State> states;
    QObject::connect(&session, &ServerConnection::connectionStateChanged, &session,
                     [&] { states << session.connectionState(); });
    QSignalSpy probeTimedOut(session.connectivityManager(), &ConnectivityManager::probeTimedOut);

    relay.setFrozen(true);
    emit session.onlineStatus()->onlineStateChanged(true);
    ASSERT_TRUE(probeTimedOut.wait(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.contains(State::ConnectingState); }, 10000));
    // The session gave up the dead link itself before it tried anew.
    EXPECT_EQ(states.first(), State::DisconnectedState);

    relay.setFrozen(false);
    // ConnectingState has been seen since the freeze, so this cannot be met by the earlier load.
    ASSERT_TRUE(waitForState(session, State::LoadedState));
}

TEST_F(ServerConnectionTest, ConversationsRoomsAndPresenceOfASignedInSession)
{
    ASSERT_TRUE(signInAndLoad(*m_session, aliceEmail, alicePassword));
    // User JIDs join group id and user id: 100_2 is user 2 of group 100.
    const QString bob = QStringLiteral("100_2@") + service().domain();
    EXPECT_EQ(m_session->userId(), QByteArray("1"));
    EXPECT_EQ(m_session->groupId(), QByteArray("100"));
    EXPECT_TRUE(m_session->isMe(QStringLiteral("100_1@localhost/elsewhere")));
    EXPECT_FALSE(m_session->isMe(bob));
    EXPECT_EQ(m_session->userJidsName(bob), QStringLiteral("Bob Baker"));
    EXPECT_TRUE(m_session->isRoomJid(QStringLiteral("100_lobby@conference.localhost")));

    // Room names to JIDs; a name without usable characters or of a listed room makes none.
    EXPECT_EQ(m_session->roomJidForName(QStringLiteral(" Team Room ")),
              QStringLiteral("100_team_room@conference.localhost"));
    // The eight punctuation characters are dropped and the rest is lowercased behind the group id.
    // In the name before, the outer spaces go and the inner one becomes an underscore.
    EXPECT_EQ(m_session->roomJidForName(QStringLiteral("A'b\"c&d/e:f<g>h@I")),
              QStringLiteral("100_abcdefghi@conference.localhost"));
    EXPECT_EQ(m_session->roomJidForName(QStringLiteral("@@@")), QString());
    EXPECT_EQ(m_session->createRoom(QStringLiteral("@@@"), QString()), nullptr);
    // This name would give 100_lobby, a room already listed.
    EXPECT_EQ(m_session->createRoom(QStringLiteral("lobby"), QString()), nullptr);

    // One-to-one: the opening chat state goes out once, the conversation is listed once.
    // (The new conversation's history request goes out as well.)
    int messagesSent = 0;
    // packetSent reports every kind of stanza; the cast yields null for the history request, so
    // only messages count.
    QObject::connect(m_session.get(), &ServerConnection::packetSent, m_session.get(),
                     [&](const QXmppStanza &stanza) { messagesSent += dynamic_cast<const QXmppMessage *>(&stanza) != nullptr; });
    QSignalSpy started(m_session.get(), &ServerConnection::oneToOneStarted);
    // Started with a resource and then without: both calls must reach the same conversation, kept
    // under the bare JID.
    OneToOne *chat = m_session->startOneToOne(bob + QStringLiteral("/phone"));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->jid(), bob);
    EXPECT_FALSE(chat->firstMessagePending());
    EXPECT_EQ(m_session->startOneToOne(bob), chat);
    EXPECT_EQ(messagesSent, 1);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(m_session->tabModel()->conversations().size(), 1);

    ChatRoom *room = m_session->joinRoom(QStringLiteral("100_lobby@conference.localhost"), QStringLiteral("Lobby"),
                                         ZinDiscoveryItem::Public);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->name(), QStringLiteral("Lobby"));
    EXPECT_EQ(m_session->tabModel()->chatRooms(), QList<ChatRoom *>{room});

    // Presence: status with cleared text, then a text, then idle as away.
    QSignalSpy presenceChanged(m_session.get(), &ServerConnection::presenceChanged);
    m_session->setStatusString(QStringLiteral("lunch"));
    m_session->setPresence(QXmppPresence::DND);
    // One signal for the two calls together, and the text set before the status is gone.
    EXPECT_EQ(presenceChanged.count(), 1);
    EXPECT_EQ(m_session->presenceStatus(), QXmppPresence::DND);
    EXPECT_EQ(m_session->statusString(), QString());
    m_session->setStatusString(QStringLiteral("in a meeting"));
    EXPECT_EQ(m_session->statusString(), QStringLiteral("in a meeting"));
    EXPECT_EQ(m_session->presenceStatus(), QXmppPresence::DND);
    const QDateTime since = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    m_session->setIdleSince(since);
    // Idleness replaces the DND set above.
    EXPECT_EQ(m_session->presenceStatus(), QXmppPresence::Away);
    // Read from the client's own presence, to show that the idle time is part of it.
    EXPECT_EQ(ZinPresence(m_session->client()->clientPresence()).idleSince(), since);

    // The media controller is made once, with the account's identifiers.
    TolvioController *controller = m_session->tolvioController();
    EXPECT_EQ(m_session->tolvioController(), controller);
    EXPECT_EQ(controller->xmppClient(), m_session->client());
    EXPECT_EQ(controller->groupId(), QByteArray("100"));
    EXPECT_EQ(controller->domain(), service().domain());
    EXPECT_EQ(controller->mucHost(), QStringLiteral("conference.localhost"));
}

} // namespace
