#include "tests/zindle/support/SessionFixture.h"

#include "zindle/common/OnlineStatus.h"
#include "zindle/common/Settings.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QCoreApplication>
#include <QNetworkConfigurationManager>
#include <QSettings>
#include <QTest>

const QString aliceEmail = QStringLiteral("alice@example.com");
const QString alicePassword = QStringLiteral("alice-demo-pw");

SessionEnvironment::SessionEnvironment()
    : m_defaultTls(QSslConfiguration::defaultConfiguration())
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
    QCoreApplication::setApplicationName(QStringLiteral("Zindle"));
    Settings::instance()->setValue(QStringLiteral("zindleComConnection"), false);
    Settings::instance()->setValue(QStringLiteral("zindleServerHost"), QStringLiteral("localhost"));
}

SessionEnvironment::~SessionEnvironment()
{
    qunsetenv("ZINDLE_XMPP_PORT");
    QSslConfiguration::setDefaultConfiguration(m_defaultTls);
}

void SessionEnvironment::setServicePort(quint16 port)
{
    qputenv("ZINDLE_XMPP_PORT", QByteArray::number(port));
}

void SessionEnvironment::trustOnly(const QList<QSslCertificate> &authorities)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(tls);
}

ConnectivityManager::Timings SessionEnvironment::shortTimings()
{
    ConnectivityManager::Timings timings;
    timings.probeMs = 300;
    timings.reconnectMs = 100;
    timings.firstDelayMs = 100;
    timings.minDelayMs = 50;
    timings.delaySpanMs = 50;
    return timings;
}

std::unique_ptr<ServerConnection> SessionEnvironment::makeSession()
{
    auto session = std::make_unique<ServerConnection>(shortTimings(), [] { return quint32(0); });
    // The machine's own network reports (a late end of the first bearer scan on a busy host, say)
    // would start probes and reconnects in the middle of a test; tests announce network changes
    // themselves through the session's OnlineStatus.
    OnlineStatus *onlineStatus = session->onlineStatus();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QObject::disconnect(onlineStatus->findChild<QNetworkConfigurationManager *>(), nullptr, onlineStatus, nullptr);
    QT_WARNING_POP
    return session;
}

bool waitForSignIn(ServerConnection &session, int timeoutMs)
{
    return QTest::qWaitFor([&] { return session.client()->isAuthenticated(); }, timeoutMs);
}

bool waitForState(ServerConnection &session, ServerConnection::ConnectionState state, int timeoutMs)
{
    return QTest::qWaitFor([&] { return session.connectionState() == state; }, timeoutMs);
}

bool signInAndLoad(ServerConnection &session, const QString &email, const QString &password)
{
    session.setUser(email);
    session.setPassword(password);
    return waitForState(session, ServerConnection::LoadedState);
}

ConnectionAttempts::ConnectionAttempts(ServerConnection &session)
    : connection(QObject::connect(session.client(), &QXmppClient::stateChanged, [this](QXmppClient::State state) {
        // The client repeats a state; an attempt is a change into connecting.
        if (state == QXmppClient::ConnectingState && previous != QXmppClient::ConnectingState)
            ++count;
        previous = state;
    }))
{
}

ConnectionAttempts::~ConnectionAttempts()
{
    QObject::disconnect(connection);
}
