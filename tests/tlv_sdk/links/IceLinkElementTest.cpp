/*
 * Drives an ICE link element over a loopback UDP socket, over a TURN relay on a local server, and
 * over a scripted lower element without a network. The element sits on a lower one whose connected
 * report starts its checks, and an ICE responder with the mirrored credentials plays the remote
 * side. Progress and failure before selection both arrive through the connected callback, so tests
 * read the state there; errors after selection use the error callback. The network tests run an
 * io_context until such a report comes, while the scripted ones deliver bytes and fire timers
 * themselves.
 */
#include "tlv_sdk/src/client/core/comm/links/IceLinkElement.h"
#include "tlv_sdk/src/client/core/comm/links/IceLinkStack.h"
#include "tlv_sdk/src/client/core/comm/links/TurnLinkStack.h"
#include "tlv_sdk/src/client/core/comm/links/UdpSocket.h"
#include "tlv_sdk/src/common/mediapath/ice/AsioLinkOwner.h"
#include "tlv_sdk/src/common/mediapath/ice/IceConnectivityChecker.h"
#include "tlv_sdk/src/common/mediapath/ice/IceResponder.h"
#include "tests/tlv_sdk/links/ElementRecorder.h"
#include "tests/tlv_sdk/links/IoLoop.h"
#include "tests/tlv_sdk/links/TurnServer.h"
#include "tests/tlv_sdk/mediapath/support/LoopbackUdp.h"
#include "tests/tlv_sdk/mediapath/support/ManualLinkOwner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tlv::comm::IceLinkElement;
using tlv::comm::IceLinkParams;
using tlv::comm::NetworkingElement;
using tlv::comm::UdpSocket;
using tlv::netio::IceCredentials;
using tlv::test::runUntil;
namespace asio = boost::asio;
using udp = asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;

constexpr tlv::comm::RetransmissionParams kUdpLinkParams{300, 4, 10};

// The remote side's set is this one with the two sides swapped, the joined name included. Change
// both together, or the checks no longer authenticate.
IceCredentials localCredentials() {
    return {"alic", "alicePasswordLong22ch", "bobf", "bobPasswordIsLong22chr", "alic:bobf"};
}
IceCredentials remoteCredentials() {
    return {"bobf", "bobPasswordIsLong22chr", "alic", "alicePasswordLong22ch", "bobf:alic"};
}

// With `aggressive` the first passed check selects the link; without it the link stops at
// ChecksPassed until nominate() is called.
IceLinkParams linkParams(const udp::endpoint& remote, bool aggressive,
                         tlv::comm::RetransmissionParams retransmission = kUdpLinkParams) {
    return {remote, std::make_shared<IceCredentials>(localCredentials()), true, aggressive, retransmission};
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The other end of the link on loopback: answers checks like a controlled ICE agent, notes
// which requests nominated the link, and keeps every other datagram.
class RemoteIceEnd {
public:
    explicit RemoteIceEnd(asio::io_context& io) : udp_(io) {
        responder_.setCredentials(remoteCredentials());
        udp_.onDatagram = [this](const std::uint8_t* bytes, std::size_t length, const udp::endpoint& from) {
            // Answers and media go to whoever sent last, which lets the same class serve a direct
            // link and one whose checks arrive from a relay.
            udp_.peer = from;
            // Twenty bytes is a STUN header, and types starting with 0x00 or 0x01 are taken as
            // STUN without a look at the cookie. Text sent here as media must avoid that: "uplink
            // media" is only 12 bytes and starts with 'u'.
            if (length >= 20 && bytes[0] < 2) {
                ++requests;
                // `requests` counts whatever looked like STUN, `nominations` only what the
                // responder answered true for.
                nominations += responder_.handlePacket(bytes, length, [this](const std::uint8_t* answer, std::size_t size) {
                    udp_.send(answer, size);
                }, from) ? 1 : 0;
                return;
            }
            media.emplace_back(reinterpret_cast<const char*>(bytes), length);
        };
    }
    udp::endpoint endpoint() const { return udp_.socket.local_endpoint(); }
    void send(const Bytes& bytes) { udp_.send(bytes.data(), bytes.size()); }
    void stop() { udp_.socket.close(); }

    int requests = 0;
    int nominations = 0;
    std::vector<std::string> media;

private:
    tlv::test::LoopbackUdp udp_;
    tlv::netio::IceResponder responder_{false};
};

// A UDP socket with an ICE element on top, checking towards the remote end.
class IceOverUdpTest : public ::testing::Test {
protected:
    // Everything is stacked and the callbacks are set before the socket connects, because its
    // connected report sets off the checks.
    void build(const udp::endpoint& remoteEndpoint, bool aggressive,
               tlv::comm::RetransmissionParams retransmission = kUdpLinkParams) {
        socket = std::make_shared<UdpSocket>(io, pool);
        ice = std::make_unique<IceLinkElement>(owner, tlv::MEDIA_TRANSPORT_TYPE_UDP_RELAY, pool,
                                               linkParams(remoteEndpoint, aggressive, retransmission));
        tlv::comm::stackIceOnLower(socket, *ice);
        recorded.attach(*ice);
        // Set after attach(), which sets a connected callback too; tests of this fixture count
        // `states` rather than recorded.connected.
        ice->setConnectedCallback([this] { states.push_back(ice->state()); });
        socket->connectTo(remoteEndpoint, true);
    }
    void TearDown() override {
        // Null when a test ended before build().
        if (ice)
            ice->close();
    }

    // Declared first and so destroyed last: the owner and the socket both work on it.
    asio::io_context io;
    tlv::netio::AsioLinkOwner owner{io};
    std::shared_ptr<tlv::netio::PacketPool> pool = std::make_shared<tlv::netio::PacketPool>(1792);
    std::shared_ptr<UdpSocket> socket;
    std::unique_ptr<IceLinkElement> ice;
    tlv::test::ElementRecorder recorded;
    // The element's state at each connected callback.
    std::vector<int> states;
};

TEST_F(IceOverUdpTest, RelayLinkWaitsForItsNominationAndThenCarriesMedia) {
    RemoteIceEnd remote(io);
    build(remote.endpoint(), false);
    ASSERT_TRUE(runUntil(io, [&] { return !states.empty(); }));
    EXPECT_EQ(states, std::vector<int>{IceLinkElement::ChecksPassed});
    // Passing the checks is not enough on this kind of link: so far no request has carried a
    // nomination.
    EXPECT_EQ(remote.nominations, 0);

    ice->nominate();
    // Holds at once, before the loop runs; only the remote end's answer moves the link on to
    // Selected and brings the second callback.
    EXPECT_EQ(ice->state(), IceLinkElement::Nominating);
    ASSERT_TRUE(runUntil(io, [&] { return states.size() == 2; }));
    EXPECT_EQ(states.back(), IceLinkElement::Selected);
    EXPECT_GE(remote.nominations, 1);

    // Media both ways; a datagram shorter than a STUN header is media whatever its first byte.
    ice->send(tlv::test::textPacket(*pool, "uplink media"));
    // Twelve bytes with a request's first byte and the magic cookie at offset 4, so only the
    // length tells it from STUN.
    const Bytes shortLikeStun = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 'r', 't', 'c', 'p'};
    remote.send(shortLikeStun);
    remote.send(bytesOf("downlink media"));
    ASSERT_TRUE(runUntil(io, [&] { return recorded.packets.size() == 2 && !remote.media.empty(); }));
    EXPECT_EQ(remote.media.front(), "uplink media");
    EXPECT_EQ(recorded.packets[0], std::string(shortLikeStun.begin(), shortLikeStun.end()));
    EXPECT_EQ(recorded.packets[1], "downlink media");
    EXPECT_TRUE(recorded.errors.empty());
}

TEST_F(IceOverUdpTest, PeerLinkIsSelectedByItsFirstPassedCheck) {
    RemoteIceEnd remote(io);
    build(remote.endpoint(), true);
    ASSERT_TRUE(runUntil(io, [&] { return !states.empty(); }));
    // The single entry shows that the link went straight to Selected without stopping at
    // ChecksPassed, and the remote end saw no nomination.
    EXPECT_EQ(states, std::vector<int>{IceLinkElement::Selected});
    EXPECT_EQ(remote.nominations, 0);
}

TEST_F(IceOverUdpTest, LinkWithoutAnswersFailsAtTheEndOfItsSchedule) {
    // Bound but never read: the checks vanish without an answer and without a "port unreachable",
    // so only the end of the schedule can fail the link.
    udp::socket silent(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    // A much shorter schedule than kUdpLinkParams, to keep the wait for the failure brief.
    build(silent.local_endpoint(), false, {10, 2, 2});
    ASSERT_TRUE(runUntil(io, [&] { return !states.empty(); }));
    EXPECT_EQ(states, std::vector<int>{IceLinkElement::Failed});
}

struct RelayCase {
    const char* name;
    const char* password;
    int state;  // after the first connected callback
};

// A relay link's checks reach the remote end through coturn as ChannelData; a TURN failure
// fails the link.
TEST(IceOverTurn, ChecksGoThroughTheRelay) {
    const RelayCase cases[] = {
        {"right password", TurnServer::kPassword, IceLinkElement::ChecksPassed},
        {"wrong password", "not-the-password", IceLinkElement::Failed},
    };
    for (const auto& relay : cases) {
        SCOPED_TRACE(relay.name);
        // Each case gets its own server, loop and pool, so a failed login leaves nothing behind
        // for the next.
        TurnServer server;
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        asio::io_context io;
        tlv::netio::AsioLinkOwner owner(io);
        auto pool = std::make_shared<tlv::netio::PacketPool>(1792);
        RemoteIceEnd remote(io);
        UdpSocket socket(io, pool);
        auto turn = std::make_shared<tlv::comm::TurnLinkElement>(owner, pool);
        // Credentials and peer must be in place before the socket connects. From the bottom up the
        // stack is socket, TURN, ICE.
        turn->configure({TurnServer::kUser, relay.password}, remote.endpoint(), {300, 5, 10});
        tlv::comm::stackTurnOnSocket(socket, *turn);
        IceLinkElement ice(owner, tlv::MEDIA_TRANSPORT_TYPE_UDP_RELAY, pool, linkParams(remote.endpoint(), false));
        tlv::comm::stackIceOnLower(turn, ice);
        std::vector<int> states;
        ice.setConnectedCallback([&] { states.push_back(ice.state()); });

        socket.resolveAndConnect("127.0.0.1", server.port());
        EXPECT_TRUE(runUntil(io, [&] { return !states.empty(); }));
        EXPECT_EQ(states, std::vector<int>{relay.state});
        // Compared both ways: with the right password checks must have arrived, with the wrong one
        // none may have.
        EXPECT_EQ(remote.requests > 0, relay.state == IceLinkElement::ChecksPassed);
        // Closed from the top down while `states` still exists; it is declared after the element
        // and so is destroyed before it, yet the callback writes to it.
        ice.close();
        socket.close();
    }
}

// Every check towards a closed port comes back as "port unreachable"; the first one closes the
// link, so its owner hears of the failure once and nothing is left running.
TEST(IceOverUdpUnreachable, UnreachablePortFailsTheLinkOnce) {
    asio::io_context io;
    tlv::netio::AsioLinkOwner owner(io);
    auto pool = std::make_shared<tlv::netio::PacketPool>(1792);
    udp::endpoint closedPort;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, which
        // leaves an address where nobody listens.
        udp::socket probe(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
        closedPort = probe.local_endpoint();
    }
    auto socket = std::make_shared<UdpSocket>(io, pool);
    IceLinkElement ice(owner, tlv::MEDIA_TRANSPORT_TYPE_UDP_RELAY, pool, linkParams(closedPort, false, {20, 3, 2}));
    tlv::comm::stackIceOnLower(socket, ice);
    std::vector<int> states;
    ice.setConnectedCallback([&] { states.push_back(ice.state()); });
    socket->connectTo(closedPort, true);

    io.run();  // returns once nothing is left to do: the checks' schedule would keep it busy
    // A second entry would mean that a later error, or the end of the schedule, had reported the
    // same failure again.
    EXPECT_EQ(states, std::vector<int>{IceLinkElement::Failed});
    EXPECT_EQ(ice.management().state(), tlv::comm::IceLinkState::Idle);
}

// Below the ICE element without a network: records what goes down, reports on demand.
class ScriptedLower : public NetworkingElement {
public:
    explicit ScriptedLower(std::shared_ptr<tlv::netio::PacketPool> pool) : pool_(std::move(pool)) {}
    // Takes the packet over: its bytes are copied so that tests can read them later, and the chunk
    // goes back to the pool.
    void send(tlv::netio::NetworkPacket packet) {
        sent.emplace_back(packet.data, packet.data + packet.length);
        pool_->release(packet);
    }
    // Only counts, so a test can go on delivering packets after the link was closed.
    void close() override { ++closes; }
    // This and the next two raise the base class's upward reports at the moment a test chooses.
    void connect() { notifyConnected(); }
    void deliver(const Bytes& bytes) { passUp(bytes.data(), static_cast<unsigned>(bytes.size())); }
    void fail(int value) { reportError(value); }

    std::vector<Bytes> sent;
    int closes = 0;

private:
    std::shared_ptr<tlv::netio::PacketPool> pool_;
};

// The element over a scripted lower element, its consent timer fired by hand, the remote
// side's answers made by a responder.
class IceLinkElementTest : public ::testing::Test {
protected:
    IceLinkElementTest() {
        responder.setCredentials(remoteCredentials());
        tlv::comm::stackIceOnLower(lower, ice);
        recorded.attach(ice);
    }
    // Relies on the responder calling back before handlePacket() returns. The reply stays empty
    // when the responder sends nothing.
    Bytes answer(const Bytes& request) {
        Bytes reply;
        responder.handlePacket(request.data(), request.size(),
                               [&reply](const std::uint8_t* bytes, std::size_t length) { reply.assign(bytes, bytes + length); },
                               remoteEndpoint);
        return reply;
    }
    // Checked, selected and handed over to consent freshness, whose first request is out.
    void selectAndStartConsent() {
        lower->connect();
        // The first check goes down during connect() itself, with no loop run in between. A failed
        // ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(lower->sent.size(), 1u);
        lower->deliver(answer(lower->sent.back()));
        ASSERT_EQ(ice.state(), IceLinkElement::Selected);
        ice.management().startConsentFreshness();
        // An io_context that ran out of work counts as stopped, and poll() would return at once
        // without the restart.
        io.restart();
        io.poll();
    }

    asio::io_context io;
    tlv::test::ManualLinkOwner owner{io};
    std::shared_ptr<tlv::netio::PacketPool> pool = std::make_shared<tlv::netio::PacketPool>(1792);
    const udp::endpoint remoteEndpoint{asio::ip::address_v4::loopback(), 5004};
    std::shared_ptr<ScriptedLower> lower = std::make_shared<ScriptedLower>(pool);
    // Built from the owner, pool and endpoint above, so it must stay declared after them. Being
    // aggressive, it is selected by one answered check.
    IceLinkElement ice{owner, tlv::MEDIA_TRANSPORT_TYPE_UDP_P2P, pool, linkParams(remoteEndpoint, true)};
    tlv::netio::IceResponder responder{false};
    tlv::test::ElementRecorder recorded;
};

// Once the link is in use every error becomes 2005 for its owner; the link stays as it is.
TEST_F(IceLinkElementTest, ErrorsOfTheSelectedLinkReport2005) {
    // The causes are only stored here and run after consent freshness has started, so
    // owner.lastTimer is looked up when it is needed. Losing consent takes the full number of
    // firings without an answer.
    const std::pair<const char*, std::function<void()>> causes[] = {
        {"lower element failure", [this] { lower->fail(NetworkingElement::GeneralFailure); }},
        {"remote port unreachable", [this] { lower->fail(NetworkingElement::RemotePortUnreachable); }},
        {"consent lost",
         [this] {
             for (int resend = 0; resend < tlv::comm::IceLinkManagement::kMaxUnansweredConsentChecks; ++resend)
                 owner.lastTimer->fire();
         }},
    };
    selectAndStartConsent();
    for (const auto& [name, cause] : causes) {
        SCOPED_TRACE(name);
        // One link goes through all the causes in turn, which works only because each leaves it
        // Selected.
        recorded.errors.clear();
        const int connectedBefore = recorded.connected;
        cause();
        EXPECT_EQ(recorded.errors, std::vector<int>{IceLinkElement::kSelectedLinkFailed});
        EXPECT_EQ(ice.state(), IceLinkElement::Selected);
        EXPECT_EQ(recorded.connected, connectedBefore);
        EXPECT_EQ(lower->closes, 0);
    }
}

TEST_F(IceLinkElementTest, LowerFailureBeforeSelectionFailsTheLinkWithoutClosingIt) {
    lower->connect();
    // The first check is still unanswered. The failure therefore arrives as a connected callback
    // with the state Failed, not as an error, and the lower element is left open.
    lower->fail(NetworkingElement::GeneralFailure);
    EXPECT_EQ(ice.state(), IceLinkElement::Failed);
    EXPECT_EQ(recorded.connected, 1);
    EXPECT_TRUE(recorded.errors.empty());
    EXPECT_EQ(lower->closes, 0);
}

struct Classification {
    const char* name;
    Bytes packet;
    bool media;
};

// The length must be at least 1, as the first byte is always written. The 0x55 filler cannot pass
// for the cookie, which is put in only when eight bytes or more are there.
Bytes stunHeaderWith(std::uint8_t firstByte, std::size_t length, bool cookie) {
    Bytes packet(length, 0x55);
    packet[0] = firstByte;
    const std::uint8_t magic[] = {0x21, 0x12, 0xA4, 0x42};
    if (cookie && length >= 8)
        std::memcpy(packet.data() + 4, magic, sizeof magic);
    return packet;
}

// Only a whole STUN header with the magic cookie goes to the ICE management.
TEST_F(IceLinkElementTest, SeparatesStunFromMedia) {
    // The first four packets each miss one condition: the length by a single byte, the length by
    // far, the first byte, the cookie. Only the last meets them all.
    const Classification cases[] = {
        {"19 bytes starting 0x00 with cookie", stunHeaderWith(0x00, 19, true), true},
        {"12 bytes starting 0x01 with cookie", stunHeaderWith(0x01, 12, true), true},
        {"20 bytes starting 0x02 with cookie", stunHeaderWith(0x02, 20, true), true},
        {"20 bytes starting 0x00 without cookie", stunHeaderWith(0x00, 20, false), true},
        {"20 bytes starting 0x01 with cookie", stunHeaderWith(0x01, 20, true), false},
    };
    lower->connect();
    for (const auto& packet : cases) {
        SCOPED_TRACE(packet.name);
        recorded.packets.clear();
        lower->deliver(packet.packet);
        // What counts as STUN is not handed up, even when it answers no check that was sent.
        EXPECT_EQ(recorded.packets.size(), packet.media ? 1u : 0u);
    }
}

// A closed link answers no check any more, but what is not STUN still goes up.
TEST_F(IceLinkElementTest, ClosedLinkIgnoresStunAndStillHandsUpMedia) {
    lower->connect();
    ice.close();
    // Closing the element closes the one below it, once.
    EXPECT_EQ(lower->closes, 1);
    // Counts the element's own first check, sent by connect(), so that only later packets would
    // show.
    const std::size_t sentBefore = lower->sent.size();

    tlv::netio::IceConnectivityChecker remoteChecker(remoteCredentials(), false);
    Bytes check;
    // A well-formed check with the right credentials, which an open link would answer; the silence
    // comes from the closing alone.
    remoteChecker.createCheck(check);
    lower->deliver(check);
    lower->deliver(bytesOf("late media"));
    EXPECT_EQ(lower->sent.size(), sentBefore);
    EXPECT_EQ(recorded.packets, std::vector<std::string>{"late media"});

    // Neither call may restart a closed link, and the poll gives anything they left to the loop a
    // chance to run.
    ice.nominate();
    ice.management().startConsentFreshness();
    io.restart();
    io.poll();
    EXPECT_EQ(lower->sent.size(), sentBefore);
}

TEST_F(IceLinkElementTest, AnswersTheRemoteSidesChecks) {
    lower->connect();
    tlv::netio::IceConnectivityChecker remoteChecker(remoteCredentials(), false);
    Bytes check;
    remoteChecker.createCheck(check);
    lower->deliver(check);
    // The element's own first check from connect(), then its answer to the remote side's.
    ASSERT_EQ(lower->sent.size(), 2u);
    // The answer is judged by the checker that made the request, so it must match that very check.
    EXPECT_TRUE(remoteChecker.handleStunPacket(lower->sent.back().data(), lower->sent.back().size()));
    EXPECT_TRUE(recorded.packets.empty());
}

// Authenticated media counts as an answer to consent freshness, and so does a frozen link's recovery.
TEST_F(IceLinkElementTest, MediaKeepsConsentAndFrozenStatusIsReported) {
    std::vector<bool> frozen;
    ice.setFrozenStatusCallback([&frozen](bool value) { frozen.push_back(value); });
    selectAndStartConsent();
    auto& consentTimer = *owner.lastTimer;
    // Four unanswered firings freeze the link, reported once, but do not yet lose consent: no
    // error is recorded by the end.
    for (int resend = 0; resend < 4; ++resend)
        consentTimer.fire();
    EXPECT_EQ(frozen, std::vector<bool>{true});
    // Four reports of received media thaw the link without a single STUN answer. Polling after
    // each lets work left to the loop run before the next.
    for (int answer = 0; answer < 4; ++answer) {
        ice.onMediaReceived();
        io.restart();
        io.poll();
    }
    EXPECT_EQ(frozen, (std::vector<bool>{true, false}));
    EXPECT_TRUE(recorded.errors.empty());
}

}  // namespace
