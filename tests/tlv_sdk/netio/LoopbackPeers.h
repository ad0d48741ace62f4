#pragma once

#include "tests/tlv_sdk/netio/PeerProcess.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

class TestCa;

struct ProxyCredentials
{
    QString username;
    QString password;
};

// A loopback TCP port that was free a moment ago, for peers that cannot report their own.
quint16 freeLoopbackPort();

std::string readTextFile(const QString &path);

// openssl s_server on a free loopback port with the authority's server certificate; echoes
// every line back reversed.
class TlsEchoServer
{
public:
    explicit TlsEchoServer(const TestCa &authority);
    bool start();
    quint16 port() const { return m_port; }

private:
    PeerProcess m_process;
    quint16 m_port = 0;
};

// tinyproxy (HTTP CONNECT) on the loopback port from a throw-away configuration, with Basic
// authentication when credentials are given.
class TinyProxy
{
public:
    TinyProxy(const QString &directory, const std::optional<ProxyCredentials> &credentials, quint16 port);
    bool start();
    quint16 port() const { return m_port; }
    // Its log so far: one "CONNECT host:port" request line per tunnel.
    QString output() const { return m_process ? m_process->output() : QString(); }

private:
    quint16 m_port;
    std::unique_ptr<PeerProcess> m_process;
};

// danted (SOCKS5) on the loopback port from a throw-away configuration. With credentials it
// checks them against a throw-away password file that only danted sees (its own mount namespace).
class DanteProxy
{
public:
    DanteProxy(const QString &directory, const std::optional<ProxyCredentials> &credentials, quint16 port);
    bool start();
    quint16 port() const { return m_port; }
    // Its log so far: one "tcp/connect" line per connection it passes, ending in "-> ... host.port".
    QString output() const { return m_process ? m_process->output() : QString(); }

private:
    quint16 m_port;
    std::unique_ptr<PeerProcess> m_process;
};

// The proxy for one of the engine's proxy types: tinyproxy for "https", danted for "socks".
class ProxyUnderTest
{
public:
    // Starts it on a free loopback port; `firstPort`, when given, is tried first. Neither proxy
    // can report a port of its own choosing, and a test running beside may take the one chosen
    // before the proxy binds it: a start that finds its port taken goes on to another.
    ::testing::AssertionResult start(const QString &directory, const std::string &type,
                                     const std::optional<ProxyCredentials> &required, quint16 firstPort = 0);
    quint16 port() const { return m_port; }
    // True when the proxy's log names a tunnel it opened to the loopback port.
    bool tunnelledTo(quint16 port) const;

private:
    std::unique_ptr<TinyProxy> m_tinyproxy;
    std::unique_ptr<DanteProxy> m_dante;
    quint16 m_port = 0;
};

// Listens on a loopback port and never answers: connections complete, nothing is ever read or sent.
class SilentServer
{
public:
    SilentServer();
    ~SilentServer();
    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};
