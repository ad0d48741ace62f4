#pragma once

#include "tests/tlv_sdk/netio/PeerProcess.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

// coturn on loopback for one test: a UDP listener on a free port, long-term credentials for
// one user, loopback peers allowed. Stopped when the object goes away.
class TurnServer
{
public:
    static constexpr const char *kUser = "media-user";
    static constexpr const char *kPassword = "relay-secret-7";
    static constexpr const char *kRealm = "relay.test";

    // staleNonceSeconds > 0 makes every nonce expire that soon.
    explicit TurnServer(int staleNonceSeconds = 0);
    bool start();
    quint16 port() const { return m_port; }
    QString output() const { return m_process ? m_process->output() : QString(); }

private:
    QTemporaryDir m_directory;
    quint16 m_port = 0;
    int m_staleNonceSeconds;
    std::unique_ptr<PeerProcess> m_process;
};
