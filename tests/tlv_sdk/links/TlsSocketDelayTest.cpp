/*
 * Checks that a delayed TLS connect does nothing until its timer fires, can be called off by
 * closing, and turns a timer error into a socket failure. The timer is fired by hand and the event
 * loop is run only on request, so no test waits for the delay itself. A real loopback listener
 * shows whether a connection was made.
 */
#include "tlv_sdk/src/client/core/comm/links/TlsSocket.h"
#include "tests/tlv_sdk/links/ElementRecorder.h"
#include "tests/tlv_sdk/links/IoLoop.h"
#include "tests/tlv_sdk/mediapath/support/ManualLinkOwner.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

using tlv::comm::TlsSocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A TLS socket with its delay timer fired by hand, towards a loopback listener that notes
// when a connection arrives.
class TlsSocketDelayTest : public ::testing::Test {
protected:
    // The accept is pending before a test starts; its handler runs only while the loop is run.
    TlsSocketDelayTest() {
        recorded.attach(socket);
        acceptor.async_accept(peer, [this](const boost::system::error_code& error) { accepted = !error; });
    }
    ~TlsSocketDelayTest() override { socket.close(); }

    std::uint16_t port() const { return acceptor.local_endpoint().port(); }
    // Usable only once the owner has handed out a timer.
    tlv::test::ManualDeadlineTimer& delay() { return *owner.lastTimer; }
    void runReady() {
        // An io_context that ran out of work stays stopped, and poll() would then return at once
        // without running anything.
        io.restart();
        io.poll();
    }

    // Declared first, hence destroyed last: the owner, the acceptor and the peer socket all refer
    // to it.
    asio::io_context io;
    tlv::test::ManualLinkOwner owner{io};
    std::shared_ptr<tlv::netio::PacketPool> pool = std::make_shared<tlv::netio::PacketPool>(1792);
    TlsSocket socket{owner, pool, tlv::comm::TlsStreamSettings{}};
    // Port 0 lets the system pick a free port, which port() reads back.
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    tcp::socket peer{io};
    bool accepted = false;
    tlv::test::ElementRecorder recorded;
};

TEST_F(TlsSocketDelayTest, ConnectsOnlyWhenTheDelayHasPassed) {
    tlv::test::LogCapture log;
    socket.connectDelayed("127.0.0.1", port(), 60);
    EXPECT_EQ(delay().delays, std::vector<std::int32_t>{60});
    // Gives a connection started too early the chance to show itself before the checks that
    // nothing happened.
    runReady();
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(log.contains(tlv::logging::NOTE, "Connecting to TLS endpoint"));

    delay().fire();
    // Checked before the loop runs again, so firing the timer must itself start the connection.
    EXPECT_TRUE(log.contains(tlv::logging::NOTE, "Connecting to TLS endpoint 127.0.0.1:" + std::to_string(port())));
    ASSERT_TRUE(tlv::test::runUntil(io, [&] { return accepted; }));
    EXPECT_TRUE(recorded.errors.empty());
}

TEST_F(TlsSocketDelayTest, CloseBeforeTheDelayCancelsTheConnectionSilently) {
    socket.connectDelayed("127.0.0.1", port(), 60);
    socket.close();
    EXPECT_FALSE(delay().armed());
    runReady();
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(recorded.errors.empty());
    EXPECT_EQ(recorded.connected, 0);
}

TEST_F(TlsSocketDelayTest, DelayTimerErrorFailsTheSocket) {
    socket.connectDelayed("127.0.0.1", port(), 60);
    delay().failWith(5);
    // The error has to be reported from within the timer callback, as the loop is not run here.
    EXPECT_EQ(recorded.errors, std::vector<int>{tlv::comm::NetworkingElement::GeneralFailure});
    EXPECT_FALSE(accepted);
}

}  // namespace
