/*
 * Runs the TURN link over UDP against a real coturn process, with an echo peer behind the relay.
 * The fixture stacks the link on a socket and records what reaches the top: connected reports,
 * errors and packets. Tests start the server, build the stack, connect, and then run the loop
 * until the recorder shows a result. The last test needs no server: it feeds connect events to a
 * link whose packets are counted and dropped.
 */
#include "tlv_sdk/src/client/core/comm/links/TurnLinkElement.h"
#include "tlv_sdk/src/client/core/comm/links/TurnLinkStack.h"
#include "tlv_sdk/src/client/core/comm/links/UdpSocket.h"
#include "tlv_sdk/src/common/mediapath/ice/AsioLinkOwner.h"
#include "tlv_sdk/src/common/mediapath/timer/AsioDeadlineTimer.h"
#include "tests/tlv_sdk/links/ElementRecorder.h"
#include "tests/tlv_sdk/links/IoLoop.h"
#include "tests/tlv_sdk/links/TurnServer.h"
#include "tests/tlv_sdk/links/UdpEcho.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tlv::comm::NetworkingElement;
using tlv::comm::TurnLinkElement;
using tlv::comm::UdpSocket;
using tlv::test::runUntil;
using tlv::test::UdpEcho;
namespace asio = boost::asio;
using udp = asio::ip::udp;

// Retransmissions cover coturn's last moments of start-up.
constexpr tlv::comm::RetransmissionParams kParams{300, 5, 10};

// Retransmissions in real time, refresh waits at the given scale.
class RefreshScaledOwner : public tlv::netio::AsioLinkOwner {
public:
    RefreshScaledOwner(asio::io_context& io, tlv::netio::TimeScale refreshScale)
        : AsioLinkOwner(io), refreshScale_(refreshScale) {}
    // The link obtains its timers from its owner, so overriding this factory is enough to shrink
    // the refresh waits without touching the link.
    std::unique_ptr<tlv::netio::DeadlineTimer> createDeadlineTimer() override {
        return std::make_unique<tlv::netio::AsioDeadlineTimer>(ioContext(), refreshScale_);
    }

private:
    const tlv::netio::TimeScale refreshScale_;
};

// The server, owner, socket and link are created on demand, because tests differ in server
// options, credentials and time scale, and some need no server.
class TurnLinkTest : public ::testing::Test {
protected:
    void startServer(int staleNonceSeconds = 0) {
        server = std::make_unique<TurnServer>(staleNonceSeconds);
        ASSERT_TRUE(server->start()) << server->output().toStdString();
    }
    void build(const std::string& password, tlv::netio::TimeScale refreshScale = {},
               const std::string& user = TurnServer::kUser) {
        // The link keeps using the owner it is given, so the owner is made before it and must
        // outlive it.
        owner = std::make_unique<RefreshScaledOwner>(io, refreshScale);
        socket = std::make_unique<UdpSocket>(io, pool);
        turn = std::make_unique<TurnLinkElement>(*owner, pool);
        turn->configure({user, password}, echo.endpoint(), kParams);
        tlv::comm::stackTurnOnSocket(*socket, *turn);
        // Attached to the link, not to the socket, so the recorder sees relayed payloads and link
        // errors.
        recorded.attach(*turn);
    }
    void connect() { socket->resolveAndConnect("127.0.0.1", server->port()); }
    void sendText(const std::string& text) { turn->send(tlv::test::textPacket(*pool, text)); }
    // Closes from the top down. The null checks cover a test that stopped before build(), and the
    // direct call made between credential cases.
    void TearDown() override {
        if (turn)
            turn->close();
        if (socket)
            socket->close();
    }

    // Members are destroyed in reverse order, so the loop and the pool outlive the link, the
    // socket and the owner.
    asio::io_context io;
    std::shared_ptr<tlv::netio::PacketPool> pool = std::make_shared<tlv::netio::PacketPool>(1792);
    UdpEcho echo{io, udp::endpoint(asio::ip::address_v4::loopback(), 0)};
    std::unique_ptr<TurnServer> server;
    std::unique_ptr<tlv::netio::LinkOwner> owner;
    std::unique_ptr<UdpSocket> socket;
    std::unique_ptr<TurnLinkElement> turn;
    tlv::test::ElementRecorder recorded;
    // Short names for the recorder's fields; they must be declared after it.
    int& connected = recorded.connected;
    std::vector<int>& errors = recorded.errors;
    std::vector<std::string>& packets = recorded.packets;
};

TEST_F(TurnLinkTest, BindsTheChannelOnceAndRelaysChannelDataBothWays) {
    startServer();
    build(TurnServer::kPassword);
    connect();
    // Waiting for an error as well ends the wait as soon as the link fails.
    ASSERT_TRUE(runUntil(io, [&] { return connected > 0 || !errors.empty(); }));
    ASSERT_TRUE(errors.empty());
    EXPECT_EQ(turn->state(), TurnLinkElement::ChannelBound);

    // Odd lengths need padding; the peer must see exactly the payload.
    for (const std::string text : {"hello", "relayed media payload", "abcd"}) {
        // Cleared before sending, so that the wait ends with this payload's echo and not with an
        // earlier one.
        packets.clear();
        sendText(text);
        ASSERT_TRUE(runUntil(io, [&] { return !packets.empty(); }));
        // "hello" has 5 bytes and would take 3 bytes of padding to reach a multiple of four; none
        // of them may come back.
        EXPECT_EQ(packets.front(), text);
    }
    // Relaying data must not report the connection again.
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(TurnLinkTest, BatchIsRelayedInOrderWithoutThePacketTooLargeToFrame) {
    tlv::test::LogCapture log;
    startServer();
    build(TurnServer::kPassword);
    connect();
    ASSERT_TRUE(runUntil(io, [&] { return connected > 0 || !errors.empty(); }));
    ASSERT_TRUE(errors.empty());

    // The largest payload a chunk holds leaves no room for the padding of its frame.
    const std::string tooLarge(pool->chunkSize() - tlv::netio::PacketPool::kHeadroom, 'x');
    // The oversized packet sits in the middle, to show that dropping it neither stops nor reorders
    // those behind it.
    const std::vector<std::string> texts = {"one", "two, padded", tooLarge, "three", "four!"};
    tlv::comm::PacketBatch batch;
    for (const std::string& text : texts)
        batch.push_back(tlv::test::textPacket(*pool, text));
    turn->send(batch);
    // Sending takes every packet out of the batch, the dropped one included.
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(log.contains(tlv::logging::WARN, "Packet too large for TURN ChannelData, dropped"));

    const std::vector<std::string> relayed = {"one", "two, padded", "three", "four!"};
    ASSERT_TRUE(runUntil(io, [&] { return packets.size() >= relayed.size(); }));
    // Compares the whole list, so an oversized packet that slipped through or a changed order
    // would show.
    EXPECT_EQ(packets, relayed);
    EXPECT_TRUE(errors.empty());
}

TEST_F(TurnLinkTest, WrongPasswordFailsTheLink) {
    startServer();
    tlv::test::LogCapture log;
    build("not-the-password");
    connect();
    ASSERT_TRUE(runUntil(io, [&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<int>{NetworkingElement::GeneralFailure});
    EXPECT_EQ(connected, 0);
    // The first 401 is the normal challenge. A wrong password shows when the authenticated
    // Allocate is answered with 401 as well.
    EXPECT_TRUE(log.contains(tlv::logging::ERROR, "Got error from TURN server with code 401")) << log.text();
}

// libnice would read before such a value when hashing it; the link fails before any request.
TEST_F(TurnLinkTest, EmptyOrQuotesOnlyCredentialsFailTheLink) {
    startServer();
    struct Case {
        std::string user;
        std::string password;
    };
    // The NUL case gives its length explicitly, since the literal alone would end at the NUL and
    // be empty.
    for (const Case& c : {Case{TurnServer::kUser, ""}, Case{TurnServer::kUser, "\"\""},
                          Case{TurnServer::kUser, std::string("\0\"", 2)}, Case{"", TurnServer::kPassword},
                          Case{"\"\"", TurnServer::kPassword}}) {
        SCOPED_TRACE("user '" + c.user + "' password '" + c.password + "'");
        tlv::test::LogCapture log;
        // The previous case's link and socket go before build() replaces the owner they were built
        // with. On the first pass both are null and nothing happens.
        TearDown();
        turn.reset();
        socket.reset();
        // The recorder lives across cases, and a leftover error would end the next wait at once.
        errors.clear();
        build(c.password, {}, c.user);
        connect();
        ASSERT_TRUE(runUntil(io, [&] { return !errors.empty(); }));
        EXPECT_EQ(errors, std::vector<int>{NetworkingElement::GeneralFailure});
        EXPECT_EQ(connected, 0);
        EXPECT_TRUE(log.contains(tlv::logging::ERROR, "TURN user name or password is empty or only quotes: refused"));
    }
}

TEST_F(TurnLinkTest, UnresolvableServerFailsTheLink) {
    build(TurnServer::kPassword);
    // The "invalid" top-level domain is reserved and never resolves, so no server is needed.
    socket->resolveAndConnect("turn-server.invalid", 3478);
    ASSERT_TRUE(runUntil(io, [&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<int>{NetworkingElement::GeneralFailure});
    EXPECT_EQ(connected, 0);
}

// coturn grants 600 s, so the allocation and the channel refresh both fall due after 541 s,
// here shrunk to 2.7 s; its nonces last one second, so the first of them meets 438.
TEST_F(TurnLinkTest, RefreshesRecoverFromAStaleNonce) {
    startServer(1);
    tlv::test::LogCapture log;
    // Each millisecond of timer delay becomes 5 microseconds: 541000 ms x 5 us = 2.705 s.
    build(TurnServer::kPassword, tlv::netio::TimeScale(std::chrono::microseconds(5)));
    connect();
    ASSERT_TRUE(runUntil(io, [&] { return connected > 0 || !errors.empty(); }));
    ASSERT_TRUE(errors.empty()) << log.text();
    // Both refreshes must succeed, whichever of them meets the stale nonce.
    ASSERT_TRUE(runUntil(io, [&] {
        return (log.count(tlv::logging::NOTE, "TURN allocation refreshed") >= 1 &&
                log.count(tlv::logging::NOTE, "TURN channel refreshed") >= 1) ||
               !errors.empty();
    })) << log.text();
    EXPECT_TRUE(errors.empty()) << log.text();
    // At least one, as the number of refusals depends on when the refreshes fall within the
    // nonce's one second.
    EXPECT_GE(log.count(tlv::logging::NOTE, "TURN nonce is stale"), 1);
    EXPECT_EQ(connected, 1);

    // The channel must still carry data after the refreshes, not merely be reported as refreshed.
    packets.clear();
    sendText("after refreshes");
    ASSERT_TRUE(runUntil(io, [&] { return !packets.empty(); }));
    EXPECT_EQ(packets.front(), "after refreshes");
}

// A replayed answer belongs to no outstanding transaction and changes nothing.
TEST_F(TurnLinkTest, IgnoresAnswersToNoOutstandingRequest) {
    startServer();
    tlv::test::LogCapture log;
    build(TurnServer::kPassword);
    std::vector<std::vector<std::uint8_t>> answers;
    // Replaces the callback that build() installed, so it has to come after build() and before
    // connect(), and must pass each packet on for the link to come up.
    socket->setPacketCallback([&](const std::uint8_t* bytes, unsigned length) {
        // Copied, because the replay happens long after the callback has returned.
        answers.emplace_back(bytes, bytes + length);
        turn->onSocketPacket(bytes, length);
    });
    connect();
    ASSERT_TRUE(runUntil(io, [&] { return connected > 0 || !errors.empty(); }));
    ASSERT_FALSE(answers.empty());
    for (const auto& answer : answers)
        turn->onSocketPacket(answer.data(), static_cast<unsigned>(answer.size()));
    // One warning for each replayed answer, and none from the bring-up itself.
    EXPECT_EQ(log.count(tlv::logging::WARN, "Unmatched STUN response"), static_cast<int>(answers.size()));
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(errors.empty());
}

}  // namespace

namespace {

// The STUN agent keeps a fixed number of open transactions; a request that replaces an
// unanswered one must not leave it behind, or building requests stops after a few hundred.
TEST(TurnLinkRequestsTest, ReplacedRequestsAreForgotten) {
    asio::io_context io;
    auto pool = std::make_shared<tlv::netio::PacketPool>(1792);
    tlv::netio::AsioLinkOwner owner(io);
    TurnLinkElement turn(owner, pool);
    turn.configure({TurnServer::kUser, TurnServer::kPassword}, udp::endpoint(asio::ip::address_v4::loopback(), 9),
                   kParams);
    int sent = 0;
    std::vector<int> errors;
    // The callback receives the packet and has to give it back to the pool.
    turn.setSendCallback([&](tlv::netio::NetworkPacket packet) {
        ++sent;
        pool->release(packet);
    });
    turn.setErrorCallback([&](int value) { errors.push_back(value); });
    // Nothing is ever answered, so each call replaces an Allocate still outstanding. The loop is
    // not run either, so no retransmission adds to the count and it is exactly 500.
    for (int attempt = 0; attempt < 500; ++attempt)
        turn.onSocketConnected();
    EXPECT_EQ(sent, 500);
    EXPECT_TRUE(errors.empty());
    turn.close();
}

}  // namespace
