/*
 * Runs UdpSocket against real sockets on loopback, covering opening by literal address, host name
 * or endpoint, receiving in both modes, error reports and use after close. The fixture's recorder
 * collects what the socket reports, and the tests read its counts and lists. An io_context on the
 * test's own thread drives the socket and its echo peer, so a reply or an asynchronous error shows
 * up only while runUntil or run_for is running. Recorder callbacks are wired before connecting,
 * because a connect can report before the call returns.
 */
#include "tlv_sdk/src/client/core/comm/links/UdpSocket.h"
#include "tests/tlv_sdk/links/ElementRecorder.h"
#include "tests/tlv_sdk/links/IoLoop.h"
#include "tests/tlv_sdk/links/UdpEcho.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tlv::comm::NetworkingElement;
using tlv::comm::UdpSocket;
using tlv::test::runUntil;
using tlv::test::UdpEcho;
namespace asio = boost::asio;
using udp = asio::ip::udp;

// The send buffer size of this process's socket bound to `local`; -1 when there is none.
int sendBufferOfSocketBoundTo(const udp::endpoint& local) {
    int size = -1;
    DIR* descriptors = opendir("/proc/self/fd");
    // A directory that cannot be opened gives a null entry at once, so the loop is skipped and the
    // result stays -1.
    while (dirent* entry = descriptors ? readdir(descriptors) : nullptr) {
        const int fd = std::atoi(entry->d_name);
        udp::endpoint bound;
        socklen_t length = static_cast<socklen_t>(bound.capacity());
        int value = 0;
        socklen_t valueLength = sizeof value;
        // atoi turns "." and ".." into 0, which would pass for descriptor 0, hence the check on
        // the name. The length check drops sockets whose address is not the size of an IP
        // endpoint, such as Unix ones, before the endpoints are compared.
        if (entry->d_name[0] != '.' && getsockname(fd, bound.data(), &length) == 0 &&
            length == bound.size() && bound == local &&
            getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &value, &valueLength) == 0)
            size = value;
    }
    if (descriptors)
        closedir(descriptors);
    return size;
}

class UdpSocketTest : public ::testing::Test {
protected:
    void wire(UdpSocket& socket) { received.attach(socket); }
    void sendText(UdpSocket& socket, const std::string& text) { socket.send(tlv::test::textPacket(*pool, text)); }

    // Outlives the sockets and echo peers made in a test body, which hold references to it.
    asio::io_context io;
    std::shared_ptr<tlv::netio::PacketPool> pool = std::make_shared<tlv::netio::PacketPool>(1792);
    tlv::test::ElementRecorder received;
};

struct FamilyCase {
    const char* name;
    const char* address;
    bool literal;  // through resolveAndConnect's literal path, else connectTo
};

void PrintTo(const FamilyCase& familyCase, std::ostream* out) {
    *out << familyCase.name;
}

class UdpSocketFamilyTest : public UdpSocketTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(UdpSocketFamilyTest, EchoesOverLoopbackOfTheEndpointsFamily) {
    const auto address = asio::ip::make_address(GetParam().address);
    // Port 0 lets the system choose a free port; echo.endpoint() then tells which one it was.
    UdpEcho echo(io, udp::endpoint(address, 0));
    UdpSocket socket(io, pool);
    wire(socket);
    if (GetParam().literal)
        socket.resolveAndConnect(GetParam().address, echo.endpoint().port());
    else
        socket.connectTo(echo.endpoint(), true);
    // The loop has not run yet, so a literal address has to connect within the call, just as an
    // endpoint does.
    ASSERT_EQ(received.connected, 1);
    EXPECT_EQ(socket.localEndpoint().address().is_v6(), address.is_v6());

    sendText(socket, "ping over loopback");
    ASSERT_TRUE(runUntil(io, [&] { return !received.packets.empty(); }));
    EXPECT_EQ(received.packets.front(), "ping over loopback");
    EXPECT_TRUE(received.errors.empty());
    socket.close();
}

INSTANTIATE_TEST_SUITE_P(Families, UdpSocketFamilyTest,
                         ::testing::Values(FamilyCase{"Ipv4Literal", "127.0.0.1", true},
                                           FamilyCase{"Ipv6Literal", "::1", true},
                                           FamilyCase{"Ipv6Endpoint", "::1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UdpSocketTest, ResolvesAHostNameBeforeOpening) {
    UdpEcho echo(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    UdpSocket socket(io, pool);
    wire(socket);
    socket.resolveAndConnect("localhost", echo.endpoint().port());
    // Either outcome ends the wait, so a failed lookup shows up in the next assertion instead of
    // as a wait for a connect that cannot come.
    ASSERT_TRUE(runUntil(io, [&] { return received.connected + received.errors.size() > 0; }));
    ASSERT_EQ(received.connected, 1);
    sendText(socket, "resolved");
    ASSERT_TRUE(runUntil(io, [&] { return !received.packets.empty(); }));
    socket.close();
}

TEST_F(UdpSocketTest, UnresolvableHostReportsAGeneralFailure) {
    tlv::test::LogCapture log;
    UdpSocket socket(io, pool);
    wire(socket);
    // The .invalid top-level domain is reserved and never resolves, so the port given here is
    // never used.
    socket.resolveAndConnect("no-such-host.invalid", 3478);
    ASSERT_TRUE(runUntil(io, [&] { return !received.errors.empty(); }));
    // Comparing the whole list also catches a failure that is reported twice.
    EXPECT_EQ(received.errors, std::vector<int>{NetworkingElement::GeneralFailure});
    EXPECT_EQ(received.connected, 0);
    EXPECT_TRUE(log.contains(tlv::logging::ERROR, "Failed to resolve hostname : "));
}

// The port is closed while the socket sends to it; later a peer opens on that port again.
TEST_F(UdpSocketTest, PortUnreachableReportsOneAndReceivingGoesOn) {
    udp::endpoint peer;
    {
        // Binding and closing at the end of the block yields a port number that was free a moment
        // ago and that nobody listens on.
        udp::socket probe(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
        peer = probe.local_endpoint();
    }
    UdpSocket socket(io, pool);
    wire(socket);
    socket.connectTo(peer, true);
    sendText(socket, "nobody listens");
    // The system answers a datagram to a closed port with an ICMP message, which a connected UDP
    // socket gets back as an error on a later operation.
    ASSERT_TRUE(runUntil(io, [&] { return !received.errors.empty(); }));
    EXPECT_EQ(received.errors, std::vector<int>{NetworkingElement::RemotePortUnreachable});

    // The peer takes over the same port while the socket stays open. The second text comes back
    // only if the socket kept receiving after the error.
    UdpEcho echo(io, peer);
    sendText(socket, "now somebody does");
    ASSERT_TRUE(runUntil(io, [&] { return !received.packets.empty(); }));
    EXPECT_EQ(received.packets.front(), "now somebody does");
    socket.close();
}

TEST_F(UdpSocketTest, UnconnectedModeReportsTheSender) {
    UdpEcho echo(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    UdpSocket socket(io, pool);
    wire(socket);
    std::vector<udp::endpoint> senders;
    socket.setReceiveFromCallback(
        [&](const std::uint8_t*, unsigned, const udp::endpoint& sender) { senders.push_back(sender); });
    socket.connectTo(echo.endpoint(), false);
    const std::string probe = "stun-ish";
    // With no fixed peer the destination goes with the call, and the reply arrives through the
    // receive-from callback together with its sender.
    socket.sendBytesTo(reinterpret_cast<const std::uint8_t*>(probe.data()), probe.size(), echo.endpoint());
    ASSERT_TRUE(runUntil(io, [&] { return !senders.empty(); }));
    EXPECT_EQ(senders.front(), echo.endpoint());
    // The reply must not be delivered a second time through the ordinary packet path.
    EXPECT_TRUE(received.packets.empty());
    socket.close();
}

// A send buffer of 0 is the minimum on this system, a few kilobytes: a burst of media packets
// would wait for the network card after two or three.
TEST_F(UdpSocketTest, KeepsTheSystemsSendBufferForBursts) {
    UdpEcho echo(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    UdpSocket socket(io, pool);
    socket.connectTo(echo.endpoint(), true);
    // A socket nobody has configured shows the system's default. Both sizes are read with
    // SO_SNDBUF, so any adjustment the kernel makes to the reported value is in both. If the
    // helper finds no socket, its -1 fails the comparison.
    udp::socket plain(io, udp::v4());
    asio::socket_base::send_buffer_size systemDefault;
    plain.get_option(systemDefault);
    EXPECT_GE(sendBufferOfSocketBoundTo(socket.localEndpoint()), systemDefault.value());
    socket.close();
}

TEST_F(UdpSocketTest, SendAfterCloseOnlyLogs) {
    tlv::test::LogCapture log;
    UdpEcho echo(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    UdpSocket socket(io, pool);
    wire(socket);
    socket.connectTo(echo.endpoint(), true);
    socket.close();
    // Closing twice has to be harmless.
    socket.close();
    sendText(socket, "too late");
    EXPECT_TRUE(log.contains(tlv::logging::WARN, "Trying to send packet on stopped UdpSocket"));
    // A context that has stopped returns from run_for at once until it is restarted. The 100 ms
    // give handlers left over from close the chance to run, and none of them may report a packet
    // or an error.
    io.restart();
    io.run_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(received.packets.empty());
    EXPECT_TRUE(received.errors.empty());
}

}  // namespace
