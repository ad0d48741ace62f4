#pragma once

#include "tests/tlv_sdk/netio/PeerProcess.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

#include <string>

class TestCa;

// coturn on loopback for one test: a UDP listener on a free port (and a TLS one when given a
// certificate authority), long-term credentials for one user, loopback peers allowed.
// Stopped when the object goes away.
class TurnServer
{
public:
    static constexpr const char *kUser = "media-user";
    static constexpr const char *kPassword = "relay-secret-7";
    static constexpr const char *kRealm = "relay.test";

    // staleNonceSeconds > 0 makes every nonce expire that soon.
    explicit TurnServer(int staleNonceSeconds = 0, const TestCa *authority = nullptr);
    // Before start: listen on this address too (the relayed side stays on loopback).
    void listenAlsoOn(const QString &address) { m_extraListeningAddress = address; }
    // Before start: try this listening port first (otherwise a free one).
    void tryPortFirst(quint16 port) { m_firstPort = port; }
    bool start();
    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; }
    QString output() const { return m_process ? m_process->output() : QString(); }

private:
    bool startOnPorts();
    bool portTaken() const;

    QTemporaryDir m_directory;
    quint16 m_firstPort = 0;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QString m_extraListeningAddress;
    int m_staleNonceSeconds;
    const TestCa *m_authority;
    std::unique_ptr<PeerProcess> m_process;
};
