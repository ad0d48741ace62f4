// Signing in to a service that does not tell the account's hosts ahead of the bind result:
// it tells them later on request (test control), or never.
#include "tests/service/ChatService.h"
#include "tests/support/TestPaths.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using State = ServerConnection::ConnectionState;
using namespace std::chrono_literals;

// Internal to this file through the unnamed namespace, so it does not clash with the constant of
// the same name that ServiceWithApi.cpp defines for other tests.
const QString lobbyJid = QStringLiteral("100_lobby@conference.localhost");

// One service for the suite, whose directory turns the hosts message off.
class ServiceHostsTest : public ::testing::Test
{
public:
    // The result of start() is not looked at here: SetUp() asserts isRunning() before each test
    // and prints the service's error text if it fails.
    static void SetUpTestSuite()
    {
        ChatService::Options options;
        options.directoryFile =
            QString::fromStdString(test_paths::source("tests/zindle/session/hostless-directory.json"));
        s_service = std::make_unique<ChatService>();
        s_service->start(options);
    }

    // Ends the service together with the suite; otherwise the static pointer would keep it until
    // the program's static objects are destroyed.
    static void TearDownTestSuite() { s_service.reset(); }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_service->isRunning()) << s_service->errorText().toStdString();
        // Port and trusted authorities are set before the session is made, so that it starts out
        // with both.
        m_environment.setServicePort(s_service->port());
        m_environment.trustOnly(s_service->caCertificates());
        m_session = SessionEnvironment::makeSession();
        QObject::connect(m_session->client()->logger(), &QXmppLogger::message, m_session.get(),
                         [this](QXmppLogger::MessageType type, const QString &text) {
                             // Received stanzas and other log output are left out, so
                             // sentContains() speaks only of what the client itself sent.
                             if (type == QXmppLogger::SentMessage)
                                 m_sent << text;
                         });
    }

    bool sentContains(const QString &text) const
    {
        for (const QString &stanza : m_sent)
            if (stanza.contains(text))
                return true;
        return false;
    }

    static std::unique_ptr<ChatService> s_service;
    SessionEnvironment m_environment;
    std::unique_ptr<ServerConnection> m_session;
    QStringList m_sent;
};

std::unique_ptr<ChatService> ServiceHostsTest::s_service;

TEST_F(ServiceHostsTest, ServiceThatNeverTellsTheRoomHostFailsTheSignIn)
{
    // Shortens the wait for the hosts, so that the failure arrives well within the ten seconds
    // allowed below.
    m_session->setServiceHostsTimeout(200ms);
    QSignalSpy loginError(m_session.get(), &ServerConnection::loginError);
    const ConnectionAttempts attempts(*m_session);
    // Starts as true on purpose: the later check for false can pass only if the connected handler
    // ran and the lobby was not yet recognised as a room.
    bool roomAtSignIn = true;
    QObject::connect(m_session->client(), &QXmppClient::connected, m_session.get(),
                     [&] { roomAtSignIn = m_session->isRoomJid(lobbyJid); });

    // No separate connect call follows; giving the user and the password is enough to set the
    // sign-in going.
    m_session->setUser(aliceEmail);
    m_session->setPassword(alicePassword);
    ASSERT_TRUE(loginError.wait(10000));
    EXPECT_EQ(loginError.at(0).at(0).toString(),
              QStringLiteral("The server did not finish the sign-in (it named no room host). Please try again later."));
    EXPECT_FALSE(roomAtSignIn);
    EXPECT_FALSE(sentContains(QStringLiteral("disco#items"))); // no room list from ""
    // The error is reported first and the connection may close later, so the disconnection is
    // waited for before retries are counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_session->client()->state() == QXmppClient::DisconnectedState; }, 10000));
    QTest::qWait(500); // several back-off cycles of the short timers
    // The one attempt is the sign-in itself: this failure must not lead to automatic retries.
    EXPECT_EQ(attempts.count, 1);
    EXPECT_FALSE(m_session->isConnected());
}

TEST_F(ServiceHostsTest, HostsToldAfterTheSignInStartTheLoading)
{
    // Asking for the hosts from the connected signal guarantees that they come after the sign-in,
    // never ahead of it.
    QObject::connect(m_session->client(), &QXmppClient::connected, m_session.get(), [&] {
        m_session->sendPacket(testControl(s_service->domain(), QStringLiteral("<send-hosts/>")));
    });

    ASSERT_TRUE(signInAndLoad(*m_session, aliceEmail, alicePassword));
    // The session can only have learnt this address from the late hosts message, so a stanza sent
    // to it shows that the message was used.
    EXPECT_TRUE(sentContains(QStringLiteral("to=\"conference.localhost\"")));
    ASSERT_EQ(m_session->autoJoinChans().size(), 1);
    EXPECT_TRUE(m_session->autoJoinChans().at(0).isRoom);
}

} // namespace
