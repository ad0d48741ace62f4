// Per-packet cost of the media transport's send path on loopback: sendPacket, SRTP protect and
// the UDP send (on the caller's thread over a plain UDP link, the transport's I/O thread taking
// over only what the socket has no room for), until the far end has decrypted the packet, with
// up to 32 packets on their way. Beside it, interleaved round by round in the same run, the
// reference: SRTP protect and a UDP send on the caller's thread to an identical far end.
// Counters: the throughput ratio ours/reference of each round pair (median and quartiles),
// packets per second and the per-packet latency (p50, p99, in microseconds) of each.
#include "bench/tlv_sdk/comm/LoopbackSrtpPeer.h"
#include "tlv_sdk/src/client/core/comm/transport/RMediaTransport.h"

#include <benchmark/benchmark.h>

#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>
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
// Rounds short enough that a round of ours and one of the reference see the same machine, and
// enough of them to span several placements of the threads on the processors, which last for
// seconds and shift the ratio on a loaded machine.
constexpr std::size_t kRoundPackets = 1000;
constexpr benchmark::IterationCount kRoundPairs = 101;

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

// Quantile q (0..1) of values, which it sorts.
double quantile(std::vector<double>& values, double q) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(static_cast<double>(values.size()) * q))];
}

// One way of sending packets to a far end that decrypts them: sends rounds of packets, never
// more than kInFlight ahead of the far end, and keeps each packet's latency from send to
// decryption.
class WindowedSender {
public:
    using Send = std::function<bool(const Bytes& packet, std::size_t length)>;

    WindowedSender(const LoopbackSrtpPeer& peer, Send send) : peer_(peer), send_(std::move(send)) {}

    // Seconds from the first send of `count` packets until the far end decrypted the last,
    // or an error.
    std::variant<double, const char*> round(std::size_t payload, std::size_t count) {
        const std::size_t length = kHeader + payload;
        Bytes packet = rtpPacket(payload);
        const std::uint64_t before = peer_.received();
        const std::uint16_t first = sequence_;
        const auto start = Clock::now();
        for (std::uint64_t sent = 0; sent < count; ++sent) {
            if (sent >= kInFlight && !waitForArrivals(peer_, before + sent + 1 - kInFlight))
                return "a packet was lost";
            setSequence(packet, ++sequence_);
            sentAt_[sequence_] = Clock::now();
            if (!send_(packet, length))
                return "send failed";
        }
        if (!waitForArrivals(peer_, before + count))
            return "a packet was lost";
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        for (std::uint16_t sequence = first; sequence != sequence_;) {
            ++sequence;
            latencies_.push_back(microsecondsBetween(sentAt_[sequence], peer_.arrivalOf(sequence)));
        }
        return seconds;
    }

    std::vector<double>& latencies() { return latencies_; }

private:
    const LoopbackSrtpPeer& peer_;
    const Send send_;
    std::uint16_t sequence_ = 0;
    // Rounds are shorter than the sequence space, so each round's slots are unambiguous.
    std::vector<Clock::time_point> sentAt_ = std::vector<Clock::time_point>(65536);
    std::vector<double> latencies_;
};

// One round not measured: the pool's first blocks, the first SRTP contexts, cold caches.
bool warmUp(benchmark::State& state, WindowedSender& sender, std::size_t payload) {
    const auto result = sender.round(payload, kRoundPackets);
    if (const auto* error = std::get_if<const char*>(&result)) {
        state.SkipWithError(*error);
        return false;
    }
    sender.latencies().clear();
    return true;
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

// The reference: SRTP protect and a UDP send on the caller's thread, with the SRTP profile the
// transport negotiated, to a far end keyed alike.
struct PlainSrtpSender {
    explicit PlainSrtpSender(const std::string& profile) : peer(profile, key()), socket(io, boost::asio::ip::udp::v4()) {
        session.init(profile, key(), true);
        socket.connect(peer.endpoint());
    }

    static tlv::netio::SrtpKeyMaterial key() {
        tlv::netio::SrtpKeyMaterial key{};
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(i * 7 + 3);
        return key;
    }

    bool send(const Bytes& packet, std::size_t length) {
        work = packet;  // the transport copies each packet once as well
        int protectedLength = static_cast<int>(length);
        if (session.protect(work.data(), protectedLength, work.size()) != 0)
            return false;
        socket.send(boost::asio::buffer(work.data(), static_cast<std::size_t>(protectedLength)));
        return true;
    }

    LoopbackSrtpPeer peer;
    tlv::netio::SrtpSession session;
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket;
    Bytes work;
};

// Each iteration is one round pair: a round of ours and a round of the reference, the same
// packets, in alternating order, so that the machine's noise hits both alike.
void TransportVersusPlainSrtp(benchmark::State& state) {
    const auto payload = static_cast<std::size_t>(state.range(0));
    ConnectedTransport connected;
    if (!connected.waitUntilUp()) {
        state.SkipWithError("the transport did not come up");
        return;
    }
    WindowedSender ours(*connected.peer, [&](const Bytes& packet, std::size_t length) {
        connected.transport->sendPacket(packet.data(), static_cast<int>(length));
        return true;
    });
    // Once ours has been decrypted, its far end knows the SRTP profile that was negotiated.
    if (!warmUp(state, ours, payload))
        return;
    PlainSrtpSender plain(connected.peer->profile());
    state.SetLabel(connected.peer->profile());
    WindowedSender reference(plain.peer, [&](const Bytes& packet, std::size_t length) {
        return plain.send(packet, length);
    });
    if (!warmUp(state, reference, payload))
        return;

    std::vector<double> ratios;
    double oursSeconds = 0;
    double referenceSeconds = 0;
    for (auto _ : state) {
        const bool oursFirst = ratios.size() % 2 == 0;
        std::variant<double, const char*> first = (oursFirst ? ours : reference).round(payload, kRoundPackets);
        std::variant<double, const char*> second = (oursFirst ? reference : ours).round(payload, kRoundPackets);
        for (const auto& result : {first, second}) {
            if (const auto* error = std::get_if<const char*>(&result)) {
                state.SkipWithError(*error);
                return;
            }
        }
        const double oursRound = std::get<double>(oursFirst ? first : second);
        const double referenceRound = std::get<double>(oursFirst ? second : first);
        oursSeconds += oursRound;
        referenceSeconds += referenceRound;
        ratios.push_back(referenceRound / oursRound);
    }
    const double packets = static_cast<double>(ratios.size() * kRoundPackets);
    state.counters["ratio_p25"] = quantile(ratios, 0.25);
    state.counters["ratio_median"] = quantile(ratios, 0.5);
    state.counters["ratio_p75"] = quantile(ratios, 0.75);
    state.counters["ours_pps"] = packets / oursSeconds;
    state.counters["reference_pps"] = packets / referenceSeconds;
    const double oursP99 = quantile(ours.latencies(), 0.99);
    const double referenceP99 = quantile(reference.latencies(), 0.99);
    state.counters["ours_p50_us"] = quantile(ours.latencies(), 0.5);
    state.counters["ours_p99_us"] = oursP99;
    state.counters["reference_p50_us"] = quantile(reference.latencies(), 0.5);
    state.counters["reference_p99_us"] = referenceP99;
    state.counters["added_p99_us"] = oursP99 - referenceP99;
    state.SetItemsProcessed(static_cast<std::int64_t>(2 * packets));
}

BENCHMARK(TransportVersusPlainSrtp)->Arg(160)->Arg(1200)->Iterations(kRoundPairs)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
