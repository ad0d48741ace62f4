// Per-packet cost of the media transport's send path on loopback: sendPacket, the hop to its
// I/O thread, SRTP protect and the UDP send, until the far end has decrypted the packet, with
// up to 32 packets on their way. Beside it, in the same run, the reference: SRTP protect and
// a UDP send on the caller's thread to an identical far end. Counters: packets per second and
// the per-packet latency (p50, p99, in microseconds) of each.
#include "bench/tlv_sdk/comm/LoopbackSrtpPeer.h"
#include "tlv_sdk/src/client/core/comm/transport/RMediaTransport.h"

#include <benchmark/benchmark.h>

#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using tlv::bench::LoopbackSrtpPeer;
using Clock = LoopbackSrtpPeer::Clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeader = 12;
constexpr std::size_t kTagRoom = 16;
constexpr auto kWaitLimit = std::chrono::seconds(5);
// As a video frame's packets leave in a burst, with the far end pacing the sender.
constexpr std::uint64_t kInFlight = 32;

Bytes rtpPacket(std::size_t payload) {
    Bytes packet(kHeader + payload + kTagRoom, 0x3C);
    packet[0] = 0x80;
    packet[1] = 111;
    packet[11] = 7;
    return packet;
}

void setSequence(Bytes& packet, std::uint16_t sequence) {
    packet[2] = static_cast<std::uint8_t>(sequence >> 8);
    packet[3] = static_cast<std::uint8_t>(sequence);
}

// Spins until the peer has at least `expected` packets; false when they never come.
bool waitForArrivals(const LoopbackSrtpPeer& peer, std::uint64_t expected) {
    const auto deadline = Clock::now() + kWaitLimit;
    while (peer.received() < expected) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

double microsecondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// Sends one packet per iteration through `send` (false: it failed), never more than kInFlight
// ahead of the far end, then reports throughput and each packet's latency from send to
// decryption.
template <typename Send>
void sendWindowed(benchmark::State& state, const LoopbackSrtpPeer& peer, Send send) {
    const auto length = kHeader + static_cast<std::size_t>(state.range(0));
    Bytes packet = rtpPacket(static_cast<std::size_t>(state.range(0)));
    std::vector<Clock::time_point> sentAt(65536);
    std::vector<std::uint16_t> sequences;
    const std::uint64_t before = peer.received();
    std::uint16_t sequence = 0;
    for (auto _ : state) {
        const std::uint64_t sent = sequences.size();
        if (sent >= kInFlight && !waitForArrivals(peer, before + sent + 1 - kInFlight)) {
            state.SkipWithError("a packet was lost");
            return;
        }
        setSequence(packet, ++sequence);
        sentAt[sequence] = Clock::now();
        if (!send(packet, length)) {
            state.SkipWithError("send failed");
            return;
        }
        sequences.push_back(sequence);
    }
    if (!waitForArrivals(peer, before + sequences.size())) {
        state.SkipWithError("a packet was lost");
        return;
    }
    std::vector<double> latencies;
    latencies.reserve(sequences.size());
    for (const std::uint16_t sent : sequences)
        latencies.push_back(microsecondsBetween(sentAt[sent], peer.arrivalOf(sent)));
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.SetItemsProcessed(static_cast<std::int64_t>(latencies.size()));
}

// A transport connected to a peer on loopback: ICE, then DTLS-SRTP as with the server.
struct ConnectedTransport {
    ConnectedTransport() {
        tlv::netio::IceCredentials peerCredentials;
        peerCredentials.localUserFragment = "peer";
        peerCredentials.localPassword = "peer-password-of-22-ch";
        peerCredentials.setRemote("benc", "benc-password-of-22-ch");
        peer = std::make_unique<LoopbackSrtpPeer>(peerCredentials, identity->fingerprint);

        tlv::comm::MediaEndpointDescription server;
        server.iceCredentials.localUserFragment = "benc";
        server.iceCredentials.localPassword = "benc-password-of-22-ch";
        server.iceCredentials.setRemote("peer", "peer-password-of-22-ch");
        server.endpoint = peer->endpoint();
        server.iceControlling = true;
        server.identity = identity;
        server.remoteFingerprint = peer->fingerprint();
        server.dtlsActive = true;
        transport = std::make_shared<tlv::comm::RMediaTransport>(tlv::MEDIA_TYPE_AUDIO, nullptr);
        transport->connect(server, {}, [this](tlv::MediaTransportType type) {
            std::lock_guard<std::mutex> lock(mutex);
            up = type == tlv::MEDIA_TRANSPORT_TYPE_UDP_RELAY;
            changed.notify_all();
        });
    }
    ~ConnectedTransport() { transport->stop(); }

    bool waitUntilUp() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kWaitLimit, [this] { return up; });
    }

    std::shared_ptr<const tlv::netio::TlsIdentity> identity = std::make_shared<tlv::netio::TlsIdentity>();
    std::unique_ptr<LoopbackSrtpPeer> peer;
    std::shared_ptr<tlv::comm::RMediaTransport> transport;
    std::mutex mutex;
    std::condition_variable changed;
    bool up = false;
};

void TransportProtectAndSend(benchmark::State& state) {
    ConnectedTransport connected;
    if (!connected.waitUntilUp()) {
        state.SkipWithError("the transport did not come up");
        return;
    }
    sendWindowed(state, *connected.peer, [&](const Bytes& packet, std::size_t length) {
        connected.transport->sendPacket(packet.data(), static_cast<int>(length));
        return true;
    });
}

void PlainSrtpProtectAndSend(benchmark::State& state) {
    tlv::netio::SrtpKeyMaterial key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    LoopbackSrtpPeer peer(key);
    tlv::netio::SrtpSession sender;
    sender.init(tlv::netio::SrtpSession::kProfileAes128Sha1_80, key, true);
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket(io, boost::asio::ip::udp::v4());
    socket.connect(peer.endpoint());
    Bytes work;
    sendWindowed(state, peer, [&](const Bytes& packet, std::size_t length) {
        work = packet;  // the transport copies each packet once as well
        int protectedLength = static_cast<int>(length);
        if (sender.protect(work.data(), protectedLength, work.size()) != 0)
            return false;
        socket.send(boost::asio::buffer(work.data(), static_cast<std::size_t>(protectedLength)));
        return true;
    });
}

// Fewer iterations than 65536 keep every sequence number's arrival slot unambiguous.
BENCHMARK(TransportProtectAndSend)->Arg(160)->Arg(1200)->Iterations(20000)->UseRealTime();
BENCHMARK(PlainSrtpProtectAndSend)->Arg(160)->Arg(1200)->Iterations(20000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
