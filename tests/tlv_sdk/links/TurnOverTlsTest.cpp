/*
 * Runs the TURN link on a TLS socket against a real coturn process whose certificate comes from a
 * test authority. It covers the good path, with data relayed to an echo peer and back, and a
 * connection refused before TLS begins. The fixture builds the socket and the link and records
 * what the link reports; the server is started only by the test that needs it.
 */
#include "tlv_sdk/src/client/core/comm/links/TlsSocket.h"
#include "tlv_sdk/src/client/core/comm/links/TurnLinkElement.h"
#include "tlv_sdk/src/client/core/comm/links/TurnLinkStack.h"
#include "tlv_sdk/src/common/mediapath/ice/AsioLinkOwner.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/links/ElementRecorder.h"
#include "tests/tlv_sdk/links/IoLoop.h"
#include "tests/tlv_sdk/links/TurnServer.h"
#include "tests/tlv_sdk/links/UdpEcho.h"
#include "tests/tlv_sdk/netio/LoopbackPeers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tlv::comm::NetworkingElement;
using tlv::comm::TlsSocket;
using tlv::comm::TurnLinkElement;
using tlv::test::runUntil;
namespace asio = boost::asio;
using udp = asio::ip::udp;

class TurnOverTlsTest : public ::testing::Test {
protected:
    // Called after the authority has made its files, since the CA certificate is read here and
    // handed to the socket as PEM text. The recorder is attached to the link on top, so socket
    // failures count only if they reach it.
    void build() {
        tlv::comm::TlsStreamSettings settings;
        settings.trustedAuthorityPem = readTextFile(authority.caCertificatePath());
        socket = std::make_unique<TlsSocket>(owner, pool, settings);
        turn = std::make_unique<TurnLinkElement>(owner, pool);
        turn->configure({TurnServer::kUser, TurnServer::kPassword}, echo.endpoint(), {300, 5, 10});
        tlv::comm::stackTurnOnSocket(*socket, *turn);
        recorded.attach(*turn);
    }
    // The link is closed before the socket it sends through.
    void TearDown() override {
        if (turn)
            turn->close();
        if (socket)
            socket->close();
    }

    // Declared before the authority, which keeps its files there, so the directory is removed only
    // after the authority is gone.
    QTemporaryDir directory;
    TestCa authority{directory.path(), QStringLiteral("turn")};
    asio::io_context io;
    tlv::netio::AsioLinkOwner owner{io};
    std::shared_ptr<tlv::netio::PacketPool> pool = std::make_shared<tlv::netio::PacketPool>(1792);
    tlv::test::UdpEcho echo{io, udp::endpoint(asio::ip::address_v4::loopback(), 0)};
    std::unique_ptr<TlsSocket> socket;
    std::unique_ptr<TurnLinkElement> turn;
    tlv::test::ElementRecorder recorded;
};

TEST_F(TurnOverTlsTest, BindsTheChannelAndRelaysChannelData) {
    ASSERT_TRUE(authority.isValid());
    // Passing the authority turns on the server's TLS listener; 0 leaves its stale-nonce option
    // unset.
    TurnServer server(0, &authority);
    ASSERT_TRUE(server.start()) << server.output().toStdString();
    build();
    // start() returned only after the TLS port took a connection, so the 10 ms delay does not have
    // to cover the server's start-up.
    socket->connectDelayed("localhost", server.tlsPort(), 10);
    ASSERT_TRUE(runUntil(io, [&] { return recorded.connected > 0 || !recorded.errors.empty(); }));
    ASSERT_TRUE(recorded.errors.empty());

    // Over a stream, ChannelData is padded to a multiple of four. "over tls" has 8 bytes and needs
    // none; "odd" has 3 and gets one, which must not appear in the echo.
    for (const std::string text : {"over tls", "odd"}) {
        recorded.packets.clear();
        turn->send(tlv::test::textPacket(*pool, text));
        ASSERT_TRUE(runUntil(io, [&] { return !recorded.packets.empty(); }));
        EXPECT_EQ(recorded.packets.front(), text);
    }
    EXPECT_EQ(recorded.connected, 1);
}

TEST_F(TurnOverTlsTest, RefusedConnectionFailsTheLink) {
    build();
    // Nothing listens on a port just found free, so the connection is refused. The socket's
    // failure must come out of the link as a single general failure.
    socket->connectDelayed("127.0.0.1", freeLoopbackPort(), 0);
    ASSERT_TRUE(runUntil(io, [&] { return !recorded.errors.empty(); }));
    EXPECT_EQ(recorded.errors, std::vector<int>{NetworkingElement::GeneralFailure});
    EXPECT_EQ(recorded.connected, 0);
}

}  // namespace
