#include "tests/tlv_sdk/links/TurnServer.h"

#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/netio/LoopbackPeers.h"

#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace {

// True once a STUN Binding request to the UDP listener is answered; false when `givenUp` says so.
bool answersBindingRequests(quint16 port, const std::function<bool()> &givenUp)
{
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0)
        return false;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const unsigned char request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!answered && !givenUp() && std::chrono::steady_clock::now() < deadline) {
        sendto(probe, request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&server), sizeof server);
        pollfd waiting{probe, POLLIN, 0};
        if (poll(&waiting, 1, 100) > 0) {
            unsigned char answer[512];
            // A refused probe (listener not up yet) reads as an error; try again.
            answered = recv(probe, answer, sizeof answer, 0) > 0;
        }
    }
    close(probe);
    return answered;
}

// True once the TLS listener takes TCP connections; false when `givenUp` says so.
bool acceptsConnections(quint16 port, const std::function<bool()> &givenUp)
{
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!givenUp() && std::chrono::steady_clock::now() < deadline) {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        const bool connected = ::connect(probe, reinterpret_cast<const sockaddr *>(&server), sizeof server) == 0;
        close(probe);
        if (connected)
            return true;
        poll(nullptr, 0, 100);
    }
    return false;
}

}  // namespace

TurnServer::TurnServer(int staleNonceSeconds, const TestCa *authority)
    : m_staleNonceSeconds(staleNonceSeconds), m_authority(authority)
{
}

bool TurnServer::start()
{
    // A port chosen free can be taken by a test running beside before coturn binds it; coturn
    // then tries that bind again for ever, so the start is given up and made on other ports.
    constexpr int kPortsTried = 5;
    for (int attempt = 0; attempt < kPortsTried; ++attempt) {
        m_port = attempt == 0 && m_firstPort != 0 ? m_firstPort : freeLoopbackPort();
        m_tlsPort = m_authority ? freeLoopbackPort() : 0;
        if (startOnPorts())
            return true;
        if (!portTaken())
            return false;
    }
    return false;
}

bool TurnServer::portTaken() const
{
    return output().contains(QStringLiteral("Address already in use"));
}

bool TurnServer::startOnPorts()
{
    QStringList arguments{"-n",
                          "--listening-ip=127.0.0.1",
                          "--relay-ip=127.0.0.1",
                          QStringLiteral("--listening-port=%1").arg(m_port),
                          "--lt-cred-mech",
                          QStringLiteral("--user=%1:%2").arg(kUser, kPassword),
                          QStringLiteral("--realm=%1").arg(kRealm),
                          "--allow-loopback-peers",
                          // Relayed ports stay below the kernel's ephemeral range, where the listeners come from.
                          "--min-port=20000",
                          "--max-port=29999",
                          "--no-cli",
                          "--no-dtls",
                          "--log-file=stdout",
                          "--pidfile=" + m_directory.filePath("turnserver.pid"),
                          "--userdb=" + m_directory.filePath("turndb")};
    if (m_authority) {
        arguments << QStringLiteral("--tls-listening-port=%1").arg(m_tlsPort)
                  << "--cert=" + m_authority->serverCertificatePath() << "--pkey=" + m_authority->serverKeyPath();
    } else {
        arguments << "--no-tls";
    }
    if (!m_extraListeningAddress.isEmpty())
        arguments << "--listening-ip=" + m_extraListeningAddress;
    if (m_staleNonceSeconds > 0)
        arguments << QStringLiteral("--stale-nonce=%1").arg(m_staleNonceSeconds);
    m_process = std::make_unique<PeerProcess>("turnserver", arguments);
    const auto givenUp = [this] { return portTaken(); };
    return !m_process->start("Relay ports initialization done").isEmpty() && answersBindingRequests(m_port, givenUp) &&
           (!m_authority || acceptsConnections(m_tlsPort, givenUp));
}
