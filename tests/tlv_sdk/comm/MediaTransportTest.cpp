// The media transport against the local media service (ICE-lite, DTLS-SRTP, forwarding by SSRC),
// coturn for relayed links, and network namespaces where a path must be blocked.
#include "tlv_sdk/src/client/core/comm/transport/RMediaTransport.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/comm/MediaLinkClient.h"
#include "tests/tlv_sdk/comm/ServiceBehindTurn.h"
#include "tests/tlv_sdk/comm/SignedInLink.h"
#include "tests/tlv_sdk/comm/TransportRecorder.h"
#include "tests/tlv_sdk/comm/TwoHosts.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

namespace tlv::comm {
namespace {

using test::rtpPacket;
using test::TransportRecorder;
using Bytes = std::vector<std::uint8_t>;
using boost::asio::ip::udp;
using namespace std::chrono_literals;

const std::string kScope = "room-transport";
// The payload of probes, which no test packet carries.
const Bytes kProbe{0xEE};

bool isProbe(const Bytes& packet) {
    return packet.size() == 12 + kProbe.size() && std::equal(kProbe.begin(), kProbe.end(), packet.begin() + 12);
}

// One client of the scope: signed in, with an audio transport on its first media link.
struct Participant {
    SignedInLink session;
    std::shared_ptr<const netio::TlsIdentity> identity = std::make_shared<netio::TlsIdentity>();
    std::shared_ptr<TransportRecorder> recorder = std::make_shared<TransportRecorder>();
    std::shared_ptr<RMediaTransport> transport;
    std::uint16_t nextSequence = 1;

    ~Participant() {
        if (transport)
            transport->stop();
    }

    void connect(const MediaEndpointDescription& server, const logic::TransportSettings& settings = {},
                 RMediaTransportOptions options = {}) {
        transport = std::make_shared<RMediaTransport>(MEDIA_TYPE_AUDIO, nullptr, std::move(options));
        recorder->attach(*transport);
        transport->connect(server, settings, recorder->typeListener());
    }
    std::uint32_t ssrc() const { return session.response.audiossrc(); }
    // The next RTP packet of this participant: SRTP refuses a sequence number twice.
    Bytes packet(const Bytes& payload) { return rtpPacket(ssrc(), nextSequence++, payload); }
    void send(const Bytes& packet) { transport->sendPacket(packet.data(), static_cast<int>(packet.size())); }

    // How this participant reaches `peer` directly, once both know their reflexive addresses.
    MediaEndpointDescription towards(const Participant& peer, const std::string& ufrag, const std::string& peerUfrag,
                                     bool leads) const {
        MediaEndpointDescription description;
        description.iceCredentials.localUserFragment = ufrag;
        description.iceCredentials.localPassword = ufrag + "-password-of-22-chars";
        description.iceCredentials.setRemote(peerUfrag, peerUfrag + "-password-of-22-chars");
        description.endpoint = peer.recorder->snapshot().reflexive.at(0);
        description.iceControlling = leads;
        description.identity = identity;
        description.remoteFingerprint = peer.identity->fingerprint;
        description.dtlsActive = leads;
        return description;
    }
};

template <typename Result>
Result askTransport(const std::function<void(std::function<void(Result)>)>& ask) {
    std::promise<Result> answer;
    ask([&answer](Result value) { answer.set_value(value); });
    return answer.get_future().get();
}

class MediaTransportTest : public LoopbackLinkTest {
protected:
    void signIn(Participant& participant, std::int64_t userId) { signIn(participant, userId, service); }
    void signIn(Participant& participant, std::int64_t userId, const LocalMediaService& to) {
        participant.session.signIn(to, readFile(authority.caCertificatePath()), kScope, userId,
                                   participant.identity->fingerprint, participant.identity);
    }
    void join(Participant& participant, std::int64_t userId) {
        signIn(participant, userId);
        participant.connect(participant.session.servers[0]);
    }
    // Joins with a packet pool the test can look into.
    std::shared_ptr<netio::PacketPool> joinWithOwnPool(Participant& participant, std::int64_t userId) {
        signIn(participant, userId);
        RMediaTransportOptions options;
        options.pool = std::make_shared<netio::PacketPool>(RMediaTransport::kBufferSize);
        participant.connect(participant.session.servers[0], {}, options);
        return options.pool;
    }

    // Sends probes every few milliseconds until the other end has received one: the service's
    // end of a link may finish its handshake after the client's.
    static bool probeUntilReceived(Participant& from, Participant& to) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            from.send(from.packet(kProbe));
            if (to.recorder->waitFor([](const TransportRecorder::Record& record) { return !record.received.empty(); }, 20ms))
                return true;
        }
        return false;
    }

    // Sends RTP packets with these payloads and expects them at the other end, in order and
    // byte-identical.
    static void expectDelivered(Participant& from, Participant& to, const std::vector<Bytes>& payloads) {
        ASSERT_TRUE(probeUntilReceived(from, to));
        to.recorder->clearReceived();
        std::vector<Bytes> packets;
        for (const Bytes& payload : payloads)
            packets.push_back(from.packet(payload));
        for (const Bytes& packet : packets)
            from.send(packet);
        // Probes still on their way may arrive in between.
        const auto withoutProbes = [](std::vector<Bytes> received) {
            received.erase(std::remove_if(received.begin(), received.end(), isProbe), received.end());
            return received;
        };
        ASSERT_TRUE(to.recorder->waitFor([&](const TransportRecorder::Record& record) {
            return withoutProbes(record.received).size() >= packets.size();
        }));
        EXPECT_EQ(withoutProbes(to.recorder->snapshot().received), packets);
    }

    // Both join through the service, learn their reflexive addresses and go to the direct path.
    void goPeerToPeer(Participant& alice, Participant& bob, std::int64_t firstUserId) {
        join(alice, firstUserId);
        join(bob, firstUserId + 1);
        for (Participant* participant : {&alice, &bob}) {
            ASSERT_TRUE(participant->recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY));
            ASSERT_TRUE(participant->recorder->waitFor([](const auto& record) { return !record.reflexive.empty(); }));
        }
        alice.transport->startP2p(alice.towards(bob, "alic", "bobb", true));
        bob.transport->startP2p(bob.towards(alice, "bobb", "alic", false));
        ASSERT_TRUE(alice.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_P2P)) << log.text();
        ASSERT_TRUE(bob.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_P2P)) << log.text();
    }

    // A description of the service's link whose endpoint answers nothing: a closed loopback port.
    MediaEndpointDescription unreachableServer() {
        MediaEndpointDescription server;
        server.iceCredentials = {"ufrag1", "password1", "", "", ""};
        server.iceCredentials.setRemote("remote", "remote-password");
        server.endpoint = udp::endpoint(boost::asio::ip::address_v4::loopback(), closedUdpPort());
        server.iceControlling = true;
        server.identity = std::make_shared<netio::TlsIdentity>();
        server.remoteFingerprint = server.identity->fingerprint;
        return server;
    }
    std::uint16_t closedUdpPort() {
        udp::socket probe(ioContext, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
        return probe.local_endpoint().port();
    }

    test::LogCapture log;
};

TEST_F(MediaTransportTest, DirectLinkCarriesSrtpBetweenTwoClientsThroughTheService) {
    Participant alice;
    Participant bob;
    join(alice, 201);
    join(bob, 202);
    ASSERT_TRUE(alice.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    ASSERT_TRUE(bob.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    // Without TURN servers the direct link is the only candidate.
    EXPECT_EQ(log.count(logging::NOTE, "[audio] Candidate link 0: direct, MEDIA_TRANSPORT_TYPE_UDP_RELAY"), 2);
    EXPECT_EQ(log.count(logging::NOTE, "[audio] Candidate link 1"), 0);
    EXPECT_TRUE(log.contains(logging::NOTE,
                             "[audio] DTLS negotiation finished. Setting media keys. Connection type is MEDIA_TRANSPORT_TYPE_UDP_RELAY"));

    expectDelivered(alice, bob,
                    {Bytes(160, 0x11), Bytes(1288, 0x5C),
                     {}});
    expectDelivered(bob, alice, {{1, 2, 3, 4}});
    // A burst keeps its order.
    std::vector<Bytes> burst;
    for (std::uint8_t i = 0; i < 64; ++i)
        burst.push_back(Bytes(160, i));
    expectDelivered(alice, bob, burst);

    EXPECT_EQ(askTransport<MediaTransportType>([&](auto answer) { alice.transport->getTransportType(answer); }),
              MEDIA_TRANSPORT_TYPE_UDP_RELAY);
    EXPECT_EQ(askTransport<int>([&](auto answer) { alice.transport->getMaxPacketSize(answer); }), 1300);
    EXPECT_TRUE(alice.recorder->snapshot().errors.empty());
}

TEST_F(MediaTransportTest, PacketsBeforeTheFirstDtlsResultAreDroppedBackIntoThePool) {
    Participant alice;
    const auto pool = joinWithOwnPool(alice, 211);
    for (std::uint16_t sequence = 0; sequence < 3; ++sequence)
        alice.send(rtpPacket(alice.ssrc(), sequence, Bytes(100, 0x21)));
    ASSERT_TRUE(alice.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY));
    // Once when the first is dropped, and with the count when the state changes.
    EXPECT_EQ(log.count(logging::WARN, "[audio] RMediaTransport is in wrong state 1"), 2);
    EXPECT_TRUE(log.contains(logging::WARN, "[audio] RMediaTransport is in wrong state 1: dropped 3 outgoing packets"));
    alice.transport->stop();
    EXPECT_EQ(pool->chunksInUse(), 0u);
}

TEST_F(MediaTransportTest, PacketsQueuedWhenTheTransportStopsReturnToThePool) {
    auto pool = std::make_shared<netio::PacketPool>(RMediaTransport::kBufferSize);
    {
        RMediaTransportOptions options;
        options.pool = pool;
        RMediaTransport transport(MEDIA_TYPE_VIDEO, nullptr, options);
        const Bytes packet = rtpPacket(1, 1, Bytes(500, 0x31));
        transport.sendPacket(packet.data(), static_cast<int>(packet.size()));
        transport.sendPacket(packet.data(), static_cast<int>(packet.size()));
        EXPECT_EQ(pool->chunksInUse(), 2u);
        transport.stop();
        EXPECT_TRUE(log.contains(logging::WARN, "[video] Media transport thread is already dead"));
    }
    EXPECT_EQ(pool->chunksInUse(), 0u);
}

TEST_F(MediaTransportTest, PacketsLargerThanItsBuffersAreRefused) {
    struct Case {
        int length;
        bool taken;
    };
    const Case cases[] = {{1300, true}, {1726, true}, {1727, false}, {4000, false}, {65530, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        auto pool = std::make_shared<netio::PacketPool>(RMediaTransport::kBufferSize);
        RMediaTransportOptions options;
        options.pool = pool;
        RMediaTransport transport(MEDIA_TYPE_AUDIO, nullptr, options);
        const Bytes packet(static_cast<std::size_t>(c.length), 0x80);
        transport.sendPacket(packet.data(), c.length);
        EXPECT_EQ(pool->chunksInUse(), c.taken ? 1u : 0u);
        EXPECT_EQ(log.contains(logging::WARN, "[audio] Refusing a media packet of " + std::to_string(c.length) + " bytes"),
                  !c.taken);
    }
}

TEST_F(MediaTransportTest, EveryCandidateFailingReports2005Once) {
    Participant alice;
    logic::TransportSettings settings;
    const std::uint16_t closedPort = closedUdpPort();
    settings.turnServers = {{"127.0.0.1", closedPort, 0, "user", "password"},
                            {"127.0.0.1", closedPort, 1, "user", "password"},
                            {"127.0.0.1", closedPort, 2, "user", "password"}};
    alice.connect(unreachableServer(), settings);
    ASSERT_TRUE(alice.recorder->waitFor([](const auto& record) { return !record.errors.empty(); })) << log.text();
    alice.transport->stop();
    EXPECT_EQ(alice.recorder->snapshot().errors, std::vector<int>{2005});
    EXPECT_TRUE(alice.recorder->snapshot().types.empty());
    EXPECT_EQ(log.count(logging::WARN, "[audio] All transports failed"), 1);
    // The TCP entry makes no link.
    const std::string turn = "TURN 127.0.0.1:" + std::to_string(closedPort) + ", ";
    EXPECT_TRUE(log.contains(logging::NOTE, "[audio] Candidate link 1: " + turn + "MEDIA_TRANSPORT_TYPE_UDP_RELAY"));
    EXPECT_TRUE(log.contains(logging::NOTE, "[audio] Candidate link 2: " + turn + "MEDIA_TRANSPORT_TYPE_TCP_RELAY"));
    EXPECT_EQ(log.count(logging::NOTE, "[audio] Candidate link 3"), 0);
}

// The service going away fails the link in use again and again (every packet sent draws a
// refusal); its owner hears of it once.
TEST_F(MediaTransportTest, ServiceGoneIsReportedOnce) {
    Participant alice;
    join(alice, 231);
    ASSERT_TRUE(alice.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    service.stop();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (log.count(logging::ERROR, "[audio] Media link failed with code") < 3 &&
           std::chrono::steady_clock::now() < deadline) {
        alice.send(alice.packet(kProbe));
        alice.recorder->waitFor([](const auto& record) { return record.errors.size() > 1; }, 20ms);
    }
    ASSERT_GE(log.count(logging::ERROR, "[audio] Media link failed with code"), 3) << log.text();
    alice.transport->stop();
    EXPECT_EQ(alice.recorder->snapshot().errors, std::vector<int>{2005});
}

TEST_F(MediaTransportTest, ListenersOfOwnersThatAreGoneAreNeverCalled) {
    Participant alice;
    signIn(alice, 221);
    alice.connect(alice.session.servers[0]);
    auto living = std::make_shared<TransportRecorder>();
    auto dying = std::make_shared<TransportRecorder>();
    alice.transport->addTransportTypeListener(living, living->typeListener());
    // The listener itself keeps the recorder alive: only the owner's life decides.
    std::vector<MediaTransportType> heardByTheGone;
    {
        auto gone = std::make_shared<int>(0);
        alice.transport->addTransportTypeListener(gone, [&heardByTheGone](MediaTransportType type) {
            heardByTheGone.push_back(type);
        });
    }
    ASSERT_TRUE(living->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY));
    ASSERT_TRUE(alice.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY));
    alice.transport->stop();
    EXPECT_TRUE(heardByTheGone.empty());
}

// The last reference to the transport dropped on another thread while its own listener runs
// on the I/O thread: the destructor runs on the dropping thread, never on the I/O thread
// (which would join itself).
TEST_F(MediaTransportTest, LastReferenceDroppedWhileTheConnectListenerRuns) {
    Participant alice;
    signIn(alice, 231);
    auto transport = std::make_shared<RMediaTransport>(MEDIA_TYPE_AUDIO, nullptr, RMediaTransportOptions{});
    const std::weak_ptr<RMediaTransport> watched = transport;
    std::promise<void> entered;
    std::atomic<bool> heard{false};
    transport->connect(alice.session.servers[0], {}, [&](MediaTransportType) {
        if (heard.exchange(true))
            return;
        entered.set_value();
        // Until the test thread has let go (the destructor has started), or long past that.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!watched.expired() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    entered.get_future().wait();
    transport.reset();
    EXPECT_TRUE(watched.expired());
}

// Media is protected and sent on the sender's thread while the I/O thread rekeys the link: what
// is sent meanwhile may be dropped, but what arrives decrypts and keeps the sender's order, and
// every packet buffer comes back.
TEST_F(MediaTransportTest, MediaFromTheSendersThreadKeepsItsOrderWhileTheKeysChange) {
    Participant alice;
    Participant bob;
    const auto pool = joinWithOwnPool(alice, 271);
    join(bob, 272);
    ASSERT_TRUE(alice.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    ASSERT_TRUE(bob.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    ASSERT_TRUE(probeUntilReceived(alice, bob));
    bob.recorder->clearReceived();

    constexpr int kRekeys = 3;
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        for (std::uint32_t count = 0; sending; ++count) {
            Bytes payload(100, 0);
            std::memcpy(payload.data(), &count, sizeof count);
            alice.send(alice.packet(payload));
            // About a video call's packet rate, so that the service drops nothing.
            std::this_thread::sleep_for(200us);
        }
    });
    // Media flows on each set of keys before the next.
    const auto flows = [&] {
        const std::size_t arrived = bob.recorder->snapshot().received.size();
        return bob.recorder->waitFor([&](const auto& record) { return record.received.size() >= arrived + 10; });
    };
    for (int rekey = 1; rekey <= kRekeys; ++rekey) {
        ASSERT_TRUE(flows()) << log.text();
        alice.transport->renegotiateKeys();
        ASSERT_TRUE(alice.recorder->waitFor([&](const auto& record) { return record.types.size() == 1u + rekey; }))
            << log.text();
    }
    ASSERT_TRUE(flows()) << log.text();
    sending = false;
    sender.join();
    // Once a last, longer packet is in, nothing sent before it is still on its way.
    const Bytes last(60, 0x72);
    const auto isLast = [&](const Bytes& packet) {
        return packet.size() == 12 + last.size() && std::equal(last.begin(), last.end(), packet.begin() + 12);
    };
    const auto lastArrived = [&](const TransportRecorder::Record& record) {
        return std::any_of(record.received.begin(), record.received.end(), isLast);
    };
    do
        alice.send(alice.packet(last));
    while (!bob.recorder->waitFor(lastArrived, 20ms));

    std::vector<std::uint32_t> counts;
    for (const Bytes& packet : bob.recorder->snapshot().received) {
        if (isLast(packet))
            break;
        if (isProbe(packet))
            continue;
        std::uint32_t count = 0;
        std::memcpy(&count, packet.data() + 12, sizeof count);
        counts.push_back(count);
    }
    // A gap is what was dropped while the keys changed.
    EXPECT_EQ(std::adjacent_find(counts.begin(), counts.end(), std::greater_equal<>()), counts.end()) << "out of order";
    EXPECT_GE(counts.size(), 10u * (kRekeys + 1));
    EXPECT_EQ(log.count(logging::NOTE, "[audio] DTLS renegotiation finished. Setting media keys."), kRekeys);
    alice.transport->stop();
    EXPECT_EQ(pool->chunksInUse(), 0u);
    EXPECT_TRUE(alice.recorder->snapshot().errors.empty());
}

// Two participants on the relay move their media onto the direct path between them and back.
TEST_F(MediaTransportTest, TwoTransportsGoPeerToPeerAndBackToTheRelay) {
    Participant alice;
    Participant bob;
    goPeerToPeer(alice, bob, 231);
    expectDelivered(alice, bob, {Bytes(300, 0x41), {7}});
    expectDelivered(bob, alice, {Bytes(20, 0x42)});
    EXPECT_EQ(askTransport<MediaTransportType>([&](auto answer) { alice.transport->getTransportType(answer); }),
              MEDIA_TRANSPORT_TYPE_UDP_P2P);

    // A repeated start while media flows directly changes nothing.
    alice.transport->startP2p(alice.towards(bob, "alic", "bobb", true));
    expectDelivered(alice, bob, {{8}});
    EXPECT_TRUE(log.contains(logging::NOTE, "[audio] Peer-to-peer mode is already active, start ignored"));
    EXPECT_TRUE(alice.recorder->snapshot().errors.empty());

    alice.transport->stopP2p();
    bob.transport->stopP2p();
    ASSERT_TRUE(alice.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    ASSERT_TRUE(bob.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    EXPECT_TRUE(log.contains(logging::NOTE, "[audio] DTLS renegotiation finished. Setting media keys."));
    expectDelivered(alice, bob, {Bytes(64, 0x43)});
    EXPECT_TRUE(alice.recorder->snapshot().errors.empty());
}

// A peer that stops answering loses consent: its partner goes back to the relay by itself.
TEST_F(MediaTransportTest, PeerThatFallsSilentSendsItsPartnerBackToTheRelay) {
    Participant alice;
    Participant bob;
    goPeerToPeer(alice, bob, 261);
    alice.transport->stopP2p();
    ASSERT_TRUE(alice.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY));
    // Consent gives up after fifty unanswered requests, half a second apart.
    ASSERT_TRUE(bob.recorder->waitFor(
        [](const auto& record) { return record.types.back() == MEDIA_TRANSPORT_TYPE_UDP_RELAY; }, 120s))
        << log.text();
    EXPECT_TRUE(log.contains(logging::WARN, "[audio] p2p connection failure. UDP transport switched back to relay"));
    expectDelivered(bob, alice, {Bytes(100, 0x71)});
    EXPECT_TRUE(bob.recorder->snapshot().errors.empty());
}

TEST_F(MediaTransportTest, ServiceThatStartsTheHandshakeIsServedByTheTransport) {
    LocalMediaService activeService(directory.path(), authority.serverCertificatePath(), authority.serverKeyPath());
    activeService.takeActiveDtlsRole();
    ASSERT_TRUE(activeService.start()) << activeService.output().toStdString();
    Participant alice;
    Participant bob;
    for (Participant* participant : {&alice, &bob}) {
        signIn(*participant, participant == &alice ? 251 : 252, activeService);
        EXPECT_FALSE(participant->session.servers[0].dtlsActive);
        participant->connect(participant->session.servers[0]);
    }
    ASSERT_TRUE(alice.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    ASSERT_TRUE(bob.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    expectDelivered(alice, bob, {Bytes(160, 0x61), Bytes(900, 0x62)});
    expectDelivered(bob, alice, {Bytes(40, 0x63)});
}

// Host 1 cannot reach the service's media endpoint on host 0 directly (the service listens on
// host 0's loopback only); coturn on host 0 relays for it over TLS.
TEST_F(MediaTransportTest, DirectPathBlockedGoesThroughTlsTurn) {
    test::ServiceBehindTurn remote(directory.path(), authority);
    if (!remote.create())
        GTEST_SKIP() << "network namespaces cannot be made here: " << remote.hosts.reason();
    Participant alice;
    Participant bob;
    {
        test::InsideNamespace inside(remote.hosts.descriptor(0));
        ASSERT_TRUE(inside.entered());
        ASSERT_TRUE(remote.start()) << remote.service.output().toStdString() << remote.turn.output().toStdString();
        for (Participant* participant : {&alice, &bob})
            participant->session.signIn(remote.service, readFile(authority.caCertificatePath()), kScope,
                                        participant == &alice ? 241 : 242, participant->identity->fingerprint,
                                        participant->identity);
        bob.connect(bob.session.servers[0]);
    }
    {
        test::InsideNamespace inside(remote.hosts.descriptor(1));
        ASSERT_TRUE(inside.entered());
        alice.connect(alice.session.servers[0], remote.hostOneSettings(), remote.hostOneOptions());
    }
    ASSERT_TRUE(alice.recorder->waitForType(MEDIA_TRANSPORT_TYPE_TCP_RELAY)) << log.text() << remote.turn.output().toStdString();
    ASSERT_TRUE(bob.recorder->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY));
    EXPECT_EQ(askTransport<MediaTransportType>([&](auto answer) { alice.transport->getTransportType(answer); }),
              MEDIA_TRANSPORT_TYPE_TCP_RELAY);
    expectDelivered(alice, bob, {Bytes(1000, 0x51), {}});
    expectDelivered(bob, alice, {Bytes(200, 0x52)});
    EXPECT_TRUE(alice.recorder->snapshot().errors.empty());
}

}  // namespace
}  // namespace tlv::comm
