#include "tlv_sdk/src/client/core/comm/p2p/P2pTransport.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/comm/MediaLinkClient.h"
#include "tests/tlv_sdk/comm/TwoHosts.h"
#include "tests/tlv_sdk/comm/interop/NicePeer.h"
#include "tests/tlv_sdk/mediapath/support/LoopbackUdp.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <stun/stunagent.h>

#include <cstring>
#include <optional>

namespace tlv::comm {
namespace {

using boost::asio::ip::udp;
using test::rtpPacket;
using Bytes = std::vector<std::uint8_t>;

// Short schedules: a test that waits for a failure should not wait seconds for it.
P2pTiming fastTiming() {
    P2pTiming timing;
    timing.discovery = {20, 2, 4};
    timing.bindingIndicationInterval = std::chrono::milliseconds(30);
    return timing;
}

std::string passwordOf(const std::string& ufrag) { return ufrag + "-password-of-22-chars"; }

// How the end named localUfrag reaches the remote one: controlling and DTLS client when it leads.
MediaEndpointDescription description(const std::string& localUfrag, std::shared_ptr<const netio::TlsIdentity> identity,
                                     const std::string& remoteUfrag, const udp::endpoint& remote,
                                     const std::string& remoteFingerprint, bool leads) {
    MediaEndpointDescription result;
    result.iceCredentials.localUserFragment = localUfrag;
    result.iceCredentials.localPassword = passwordOf(localUfrag);
    result.iceCredentials.setRemote(remoteUfrag, passwordOf(remoteUfrag));
    result.endpoint = remote;
    result.iceControlling = leads;
    result.identity = std::move(identity);
    result.remoteFingerprint = remoteFingerprint;
    result.dtlsActive = leads;
    return result;
}

// One participant: its transport, its identity and what the transport handed back.
struct P2pEnd {
    P2pEnd(boost::asio::io_context& io, const std::shared_ptr<netio::PacketPool>& pool, std::string ufrag,
           P2pTiming timing = {})
        : pool(pool), ufrag(std::move(ufrag)), transport(io, pool, [this](bool frozen) { frozenReports.push_back(frozen); }, timing) {
        transport.setResultHandler([this](bool succeeded) { results.push_back(succeeded); });
        transport.setMediaPacketHandler(
            [this](const std::uint8_t* bytes, unsigned length) { received.emplace_back(bytes, bytes + length); });
        transport.setLogPrefix("[p2p:" + this->ufrag + "] ");
    }

    void setup(const udp::endpoint& server) {
        transport.setup([this](const udp::endpoint& endpoint) { reflexive = endpoint; }, server);
    }

    MediaEndpointDescription towards(const P2pEnd& peer, bool leads) const {
        return description(ufrag, identity, peer.ufrag, *peer.reflexive, peer.identity->fingerprint, leads);
    }

    void send(const Bytes& rtp) {
        netio::NetworkPacket packet;
        ASSERT_TRUE(pool->allocate(static_cast<std::uint16_t>(rtp.size() + 16), packet));
        std::memcpy(packet.data, rtp.data(), rtp.size());
        packet.length = static_cast<std::uint16_t>(rtp.size());
        transport.send(packet);
    }

    std::shared_ptr<netio::PacketPool> pool;
    const std::string ufrag;
    std::shared_ptr<const netio::TlsIdentity> identity = std::make_shared<netio::TlsIdentity>();
    std::optional<udp::endpoint> reflexive;
    std::vector<bool> results;
    std::vector<bool> frozenReports;
    std::vector<Bytes> received;
    P2pTransport transport;
};

class P2pTransportTest : public LoopbackLinkTest {
protected:
    udp::endpoint mediaService() const {
        return udp::endpoint(boost::asio::ip::address_v4::loopback(), service.mediaPort());
    }

    // Both ends discover their addresses through the service and start towards each other.
    void connect(P2pEnd& first, P2pEnd& second) {
        first.setup(mediaService());
        second.setup(mediaService());
        startBoth(first, second);
    }

    // Once both know their addresses, each starts towards the other; both must succeed.
    void startBoth(P2pEnd& first, P2pEnd& second) {
        ASSERT_TRUE(runUntil([&]() { return first.reflexive && second.reflexive; }));
        first.transport.start(first.towards(second, true));
        second.transport.start(second.towards(first, false));
        ASSERT_TRUE(runUntil([&]() { return !first.results.empty() && !second.results.empty(); }));
        ASSERT_EQ(first.results, std::vector<bool>{true});
        ASSERT_EQ(second.results, std::vector<bool>{true});
    }

    // Sends packets from one end and waits until the other has them all.
    void expectDelivered(P2pEnd& from, P2pEnd& to, const std::vector<Bytes>& packets) {
        to.received.clear();
        for (const Bytes& packet : packets)
            from.send(packet);
        ASSERT_TRUE(runUntil([&]() { return to.received.size() >= packets.size(); }));
        EXPECT_EQ(to.received, packets);
    }

    test::LogCapture log;
};

TEST_F(P2pTransportTest, DiscoversTheAddressTheServiceSeesAndKeepsItOpenWithIndications) {
    P2pEnd alice(ioContext, pool, "alic", fastTiming());
    alice.setup(mediaService());
    ASSERT_TRUE(runUntil([&]() { return alice.reflexive.has_value(); }));
    EXPECT_EQ(alice.reflexive->address(), boost::asio::ip::address_v4::loopback());
    EXPECT_NE(alice.reflexive->port(), 0);
    EXPECT_TRUE(log.contains(logging::NOTE, "[p2p:alic] Server reflexive candidate is 127.0.0.1:"));
    EXPECT_TRUE(service.waitForLine(QStringLiteral("discovery from 127.0.0.1:%1").arg(alice.reflexive->port())));
}

TEST_F(P2pTransportTest, TwoTransportsCarryMediaBothWaysAndIgnoreARepeatedStart) {
    P2pEnd alice(ioContext, pool, "alic");
    P2pEnd bob(ioContext, pool, "bobb");
    connect(alice, bob);
    ASSERT_TRUE(alice.transport.active());

    expectDelivered(alice, bob, {rtpPacket(0x1111, 1, Bytes(160, 0x11)), rtpPacket(0x1111, 2, Bytes(1200, 0x22))});
    expectDelivered(bob, alice, {rtpPacket(0x2222, 1, {1, 2, 3})});

    alice.transport.start(alice.towards(bob, true));
    EXPECT_TRUE(log.contains(logging::NOTE, "[p2p:alic] P2P is already active, start ignored"));
    expectDelivered(alice, bob, {rtpPacket(0x1111, 3, {9})});
    EXPECT_EQ(alice.results, std::vector<bool>{true});
}

TEST_F(P2pTransportTest, StoppedTransportsConnectAgainOnTheSameSocketAndAddress) {
    P2pEnd alice(ioContext, pool, "alic");
    P2pEnd bob(ioContext, pool, "bobb");
    connect(alice, bob);
    const udp::endpoint discovered = alice.transport.serverReflexiveEndpoint();
    alice.transport.stop();
    bob.transport.stop();
    EXPECT_FALSE(alice.transport.active());

    alice.results.clear();
    bob.results.clear();
    startBoth(alice, bob);
    EXPECT_EQ(alice.transport.serverReflexiveEndpoint(), discovered);
    expectDelivered(alice, bob, {rtpPacket(0x1111, 4, {7, 7})});
}

// After a stop the old session's keys are gone: media arriving before the new handshake
// ends waits for its keys instead of being decrypted with the old ones.
TEST_F(P2pTransportTest, EarlyMediaOfASecondAttemptWaitsForItsKeys) {
    P2pEnd alice(ioContext, pool, "alic");
    P2pEnd bob(ioContext, pool, "bobb");
    connect(alice, bob);
    alice.transport.stop();
    bob.transport.stop();

    udp::socket peer(ioContext, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    MediaEndpointDescription towardsPeer = alice.towards(bob, true);
    towardsPeer.endpoint = peer.local_endpoint();
    alice.transport.start(towardsPeer);
    const Bytes early = rtpPacket(0x2222, 9, Bytes(40, 0x5A));
    peer.send_to(boost::asio::buffer(early), *alice.reflexive);
    EXPECT_TRUE(runUntil([&]() {
        return log.contains(logging::WARN, "[p2p:alic] Got non-STUN and non-DTLS packet when SRTP keys are not ready yet");
    }));
    EXPECT_TRUE(alice.received.empty());
}

TEST_F(P2pTransportTest, PeerKeyedFromTheNegotiatedProfileReadsItsMedia) {
    // The peer keys SRTP from whatever profile its handshake agreed on, as any peer does.
    P2pEnd alice(ioContext, pool, "alic");
    alice.setup(mediaService());
    ASSERT_TRUE(runUntil([&]() { return alice.reflexive.has_value(); }));
    const auto peerIdentity = std::make_shared<netio::TlsIdentity>();
    test::MediaLinkClient peer(ioContext, pool,
                               description("peer", peerIdentity, alice.ufrag, *alice.reflexive,
                                           alice.identity->fingerprint, true));
    peer.start();
    alice.transport.start(
        description(alice.ufrag, alice.identity, "peer", peer.localEndpoint(), peerIdentity->fingerprint, false));

    ASSERT_TRUE(runUntil([&]() { return !alice.results.empty() && peer.secured(); }));
    ASSERT_EQ(alice.results, std::vector<bool>{true});
    const Bytes packet = rtpPacket(0x3333, 5, Bytes(100, 0x33));
    alice.send(packet);
    ASSERT_TRUE(runUntil([&]() { return !peer.received.empty(); }));
    EXPECT_EQ(peer.received.front(), packet);
}

TEST_F(P2pTransportTest, StartBeforeDiscoveryOnlyLogs) {
    P2pEnd alice(ioContext, pool, "alic", fastTiming());
    P2pEnd bob(ioContext, pool, "bobb");
    bob.reflexive = udp::endpoint(boost::asio::ip::address_v4::loopback(), 9);
    test::LoopbackUdp silent(ioContext);
    alice.setup(silent.socket.local_endpoint());
    ASSERT_TRUE(runUntil([&]() { return log.contains(logging::ERROR, "[p2p:alic] STUN requests failed to 127.0.0.1:"); }));
    alice.transport.start(alice.towards(bob, true));
    EXPECT_TRUE(log.contains(logging::WARN, "[p2p:alic] Skipping p2p: no server reflexive endpoint discovered"));
    EXPECT_TRUE(alice.results.empty());
}

// A STUN server the test plays, to show which answers discovery believes.
class ScriptedStunServer {
public:
    explicit ScriptedStunServer(boost::asio::io_context& io) : socket(io), impostor(io) {
        stun_agent_init(&agent_, kKnown, STUN_COMPATIBILITY_RFC5389, STUN_AGENT_USAGE_IGNORE_CREDENTIALS);
        socket.onDatagram = [this](const std::uint8_t* bytes, std::size_t length, const udp::endpoint& from) {
            onDatagram(bytes, length, from);
        };
    }

    test::LoopbackUdp socket;
    test::LoopbackUdp impostor;
    int requests = 0;
    int indications = 0;

private:
    static constexpr uint16_t kKnown[] = {STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS, 0};

    void onDatagram(const std::uint8_t* bytes, std::size_t length, const udp::endpoint& from) {
        StunMessage request;
        if (stun_agent_validate(&agent_, &request, bytes, length, nullptr, nullptr) != STUN_VALIDATION_SUCCESS)
            return;
        if (stun_message_get_class(&request) == STUN_INDICATION) {
            ++indications;
            return;
        }
        if (++requests > 1)
            return;
        // Forged first: a response to a transaction never asked, then the right transaction from
        // another address; the genuine answer comes last.
        StunMessage forged;
        const StunTransactionId otherId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        answer(request, forged, fakeAddress(1), &otherId);
        send(socket, from);
        answer(request, forged, fakeAddress(2), nullptr);
        send(impostor, from);
        StunMessage genuine;
        answer(request, genuine, from, nullptr);
        send(socket, from);
    }

    static udp::endpoint fakeAddress(std::uint16_t port) {
        return udp::endpoint(boost::asio::ip::make_address("203.0.113.7"), port);
    }

    void answer(StunMessage& request, StunMessage& response, const udp::endpoint& mapped, const StunTransactionId* id) {
        stun_agent_init_response(&agent_, &response, buffer_, sizeof(buffer_), &request);
        if (id)
            std::memcpy(buffer_ + 8, *id, sizeof(StunTransactionId));
        stun_message_append_xor_addr(&response, STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS,
                                     reinterpret_cast<const sockaddr_storage*>(mapped.data()), mapped.size());
        length_ = stun_agent_finish_message(&agent_, &response, nullptr, 0);
    }

    // Sends the message built last.
    void send(test::LoopbackUdp& from, const udp::endpoint& to) {
        from.peer = to;
        from.send(buffer_, length_);
    }

    StunAgent agent_;
    std::uint8_t buffer_[256];
    std::size_t length_ = 0;
};

TEST_F(P2pTransportTest, DiscoveryBelievesOnlyTheServersAnswerToItsOwnRequest) {
    ScriptedStunServer server(ioContext);
    P2pEnd alice(ioContext, pool, "alic", fastTiming());
    std::vector<udp::endpoint> reported;
    alice.transport.setup([&](const udp::endpoint& endpoint) { reported.push_back(endpoint); },
                          server.socket.socket.local_endpoint());
    ASSERT_TRUE(runUntil([&]() { return !reported.empty() && server.indications >= 3; }));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front().address(), boost::asio::ip::address_v4::loopback());
    EXPECT_EQ(reported.front(), alice.transport.serverReflexiveEndpoint());
}

// The two ends on two hosts, with the service on the first: each is seen under its own address.
TEST_F(P2pTransportTest, TwoHostsGoPeerToPeer) {
    test::TwoHosts hosts;
    if (!hosts.create())
        GTEST_SKIP() << "network namespaces cannot be made here: " << hosts.reason();
    LocalMediaService remoteService(directory.path(), authority.serverCertificatePath(), authority.serverKeyPath());
    remoteService.runInside({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), hosts.name(0)},
                            QString::fromLatin1(test::TwoHosts::kFirstAddress));
    ASSERT_TRUE(remoteService.start()) << remoteService.output().toStdString();
    const udp::endpoint server(boost::asio::ip::make_address(test::TwoHosts::kFirstAddress), remoteService.mediaPort());

    P2pEnd alice(ioContext, pool, "alic");
    P2pEnd bob(ioContext, pool, "bobb");
    for (int host = 0; host < 2; ++host) {
        test::InsideNamespace inside(hosts.descriptor(host));
        ASSERT_TRUE(inside.entered());
        (host == 0 ? alice : bob).setup(server);
    }
    startBoth(alice, bob);
    EXPECT_EQ(alice.reflexive->address().to_string(), test::TwoHosts::kFirstAddress);
    EXPECT_EQ(bob.reflexive->address().to_string(), test::TwoHosts::kSecondAddress);
    expectDelivered(alice, bob, {rtpPacket(0x1111, 1, Bytes(500, 0x44))});
    expectDelivered(bob, alice, {rtpPacket(0x2222, 1, Bytes(20, 0x55))});
}

// The peer is built from libnice and GStreamer's DTLS-SRTP elements, not from our code.
TEST_F(P2pTransportTest, InteroperatesWithALibniceAndGStreamerPeer) {
    test::NicePeer peer("nice", passwordOf("nice"));
    ASSERT_TRUE(peer.start()) << peer.output().toStdString();
    P2pEnd alice(ioContext, pool, "alic");
    alice.setup(mediaService());
    ASSERT_TRUE(runUntil([&]() { return alice.reflexive.has_value(); }));
    peer.setRemote(alice.ufrag, passwordOf(alice.ufrag), alice.reflexive->address().to_string(), alice.reflexive->port(),
                   alice.identity->fingerprint);
    const udp::endpoint peerEndpoint(boost::asio::ip::make_address(peer.host()), peer.port());
    alice.transport.start(description(alice.ufrag, alice.identity, "nice", peerEndpoint, peer.fingerprint(), true));
    ASSERT_TRUE(runUntil([&]() {
        peer.poll();
        return !alice.results.empty() && peer.connected();
    })) << peer.output().toStdString() << log.text();
    ASSERT_EQ(alice.results, std::vector<bool>{true});

    const Bytes packet = rtpPacket(0x4444, 10, Bytes(300, 0x66));
    alice.send(packet);
    ASSERT_TRUE(runUntil([&]() {
        peer.poll();
        return !peer.received().empty();
    })) << peer.output().toStdString();
    EXPECT_EQ(peer.received().front(), packet);

    const Bytes answer = rtpPacket(0x5555, 20, Bytes(40, 0x77));
    peer.send(answer);
    ASSERT_TRUE(runUntil([&]() { return !alice.received.empty(); })) << peer.output().toStdString();
    EXPECT_EQ(alice.received.front(), answer);
}

}  // namespace
}  // namespace tlv::comm
