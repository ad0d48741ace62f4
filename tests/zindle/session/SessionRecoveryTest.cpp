#include "tests/service/ChatService.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/session/TcpRelay.h"
#include "zindle/common/XmppClientSocket.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using State = ServerConnection::ConnectionState;

// A session that reaches a private chat service through a relay, so that the test can stop,
// restart (on a new port, with a new CA) or silence the service behind a fixed address.
class SessionRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_service.start()) << m_service.errorText().toStdString();
        ASSERT_TRUE(m_relay.listen());
        m_relay.setTarget(m_service.port());
        m_environment.setServicePort(m_relay.port());
    }

    bool restartService()
    {
        if (!m_service.start())
            return false;
        m_relay.setTarget(m_service.port());
        return true;
    }

    ChatService m_service;
    TcpRelay m_relay;
    SessionEnvironment m_environment;
};

TEST_F(SessionRecoveryTest, StoppedServiceIsRetriedAfterTheBackOffAndSignedInAgainOnRestart)
{
    m_environment.trustOnly(m_service.caCertificates());
    auto session = SessionEnvironment::makeSession();
    ASSERT_TRUE(signInAndLoad(*session, aliceEmail, alicePassword));
    QSignalSpy online(session.get(), &ServerConnection::onlineChanged);
    QSignalSpy delayTimedOut(session->connectivityManager(), &ConnectivityManager::delayTimedOut);
    const ConnectionAttempts attempts(*session);

    m_service.stop();
    ASSERT_TRUE(online.wait(10000));
    EXPECT_EQ(online.at(0).at(0).toBool(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempts.count >= 1; }, 10000));
    EXPECT_GE(delayTimedOut.count(), 1);
    EXPECT_FALSE(session->isConnected());

    // The restarted service has a CA of its own, which the client's socket is told to trust
    // (in the program the authorities are set once, before any session exists).
    ASSERT_TRUE(restartService());
    QSslSocket *socket = XmppClientSocket::of(*session->client());
    ASSERT_NE(socket, nullptr);
    QSslConfiguration tls = socket->sslConfiguration();
    tls.setCaCertificates(m_service.caCertificates());
    socket->setSslConfiguration(tls);

    ASSERT_TRUE(waitForState(*session, State::LoadedState, 20000));
    EXPECT_EQ(online.last().at(0).toBool(), true);
}

TEST_F(SessionRecoveryTest, AcceptedCertificateIsTrustedForThatServiceOnly)
{
    m_environment.trustOnly({});
    auto session = SessionEnvironment::makeSession();
    QSignalSpy sslErrors(session.get(), &ServerConnection::sslErrors);
    const ConnectionAttempts attempts(*session);

    auto failedAfterWarning = [&] {
        return !sslErrors.isEmpty() && session->client()->state() == QXmppClient::DisconnectedState;
    };

    session->setUser(aliceEmail);
    session->setPassword(alicePassword);
    ASSERT_TRUE(QTest::qWaitFor(failedAfterWarning, 10000));
    EXPECT_EQ(sslErrors.at(0).at(1).toString(), QStringLiteral("localhost"));
    EXPECT_FALSE(sslErrors.at(0).at(2).toBool());
    QTest::qWait(500);
    EXPECT_EQ(attempts.count, 1); // no retry: the user decides
    EXPECT_FALSE(session->client()->isAuthenticated());

    // The user accepts what was shown.
    session->reconnect();
    ASSERT_TRUE(waitForSignIn(*session));
    EXPECT_TRUE(sslErrors.last().at(2).toBool());

    // Another certificate for the same host is not covered by that acceptance.
    m_service.stop();
    sslErrors.clear();
    ASSERT_TRUE(restartService());
    ASSERT_TRUE(QTest::qWaitFor(failedAfterWarning, 20000));
    EXPECT_FALSE(sslErrors.last().at(2).toBool());
    const int attemptsAfterWarning = attempts.count;
    QTest::qWait(500);
    EXPECT_EQ(attempts.count, attemptsAfterWarning);
    EXPECT_FALSE(session->client()->isAuthenticated());
}

} // namespace
