#pragma once

#include "zindle/common/ConnectivityManager.h"
#include "zindle/common/ServerConnection.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <memory>

// What every session test needs around a ServerConnection: its own settings file pointing at
// the local chat service as the user's own server, the service's port, the authorities TLS
// trusts, and short reconnect timers. Restores the process-wide state afterwards.
class SessionEnvironment
{
public:
    SessionEnvironment();
    ~SessionEnvironment();

    void setServicePort(quint16 port);
    // Replaces the default authorities; takes effect for sessions made afterwards.
    void trustOnly(const QList<QSslCertificate> &authorities);

    static ConnectivityManager::Timings shortTimings();
    // A session with the short timers, deaf to the machine's own network reports, deleted with
    // the returned pointer.
    static std::unique_ptr<ServerConnection> makeSession();

private:
    QTemporaryDir m_dir;
    const QSslConfiguration m_defaultTls;
};

// Waits on paths that should succeed end as soon as they do: the time-outs only bound a failing
// test, and leave room for the sanitizer build on a loaded machine, several times slower.
constexpr int kSessionWaitMs = 30000;

// Waits until the client has signed in (the session is then loading).
bool waitForSignIn(ServerConnection &session, int timeoutMs = kSessionWaitMs);
// Signs in with the account and waits until the session is loaded (the service's start-up
// data, roster and room list have arrived).
bool signInAndLoad(ServerConnection &session, const QString &email, const QString &password);
bool waitForState(ServerConnection &session, ServerConnection::ConnectionState state, int timeoutMs = kSessionWaitMs);

// Counts the client's connection attempts while it lives.
struct ConnectionAttempts {
    explicit ConnectionAttempts(ServerConnection &session);
    ~ConnectionAttempts();
    int count = 0;
    QXmppClient::State previous = QXmppClient::DisconnectedState;
    QMetaObject::Connection connection;
};

extern const QString aliceEmail;
extern const QString alicePassword;
