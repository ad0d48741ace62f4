// The receive side of a paced RED + FEC video stream at 5 % random loss: the jitter buffer
// with FEC recovery against the same buffer with recovery off on the same packets (the
// reference), per packet pushed. Counters: the share of lost media packets that FEC rebuilt
// (goal: at least 0.9), the share of those in blocks that lost no more than their repair
// count (what the code can rebuild), repair packets per media packet (the FEC overhead), and
// packets per second of each. Losses start after the first 5 s: the receiver learns the FEC
// block timing (its extra delay) from the loss-free start.
#include "tests/tlv_sdk/media/video/FecStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <set>

namespace tlv::media::video {
namespace {

using namespace test::video_stream;

constexpr int kFrames = 6000;                  // 200 s: about 1000 losses, a stable share
constexpr std::uint8_t kReportedLoss = 13;      // 5 %, so the sender protects for it
constexpr double kLoss = 0.05;
constexpr int kLossFreeFrames = 150;            // 5 s

struct Stream {
    std::vector<Bytes> packets;
    std::set<std::uint16_t> lost;  // media packets only
    std::size_t media = 0;
    std::size_t repairable = 0;  // lost in blocks that lost at most their repair count
};

const Stream& stream() {
    static const Stream built = [] {
        Stream s;
        s.packets = sendFecStream(kFrames, kReportedLoss, 11);
        std::mt19937 random(5);
        std::bernoulli_distribution drop(kLoss);
        const std::size_t lossFrom = s.packets.size() * kLossFreeFrames / kFrames;
        for (std::size_t i = lossFrom; i < s.packets.size(); ++i) {
            const Bytes& packet = s.packets[i];
            if (isMedia(packet)) {
                ++s.media;
                if (drop(random)) {
                    s.lost.insert(utils::rtp::readU16(packet.data() + 2));
                }
            }
        }
        for (const auto& [base, block] : blockShapes(s.packets)) {
            const std::uint32_t losses = lostIn(s.lost, base, block);
            s.repairable += losses <= block.repairs ? losses : 0;
        }
        return s;
    }();
    return built;
}

// Pushes the stream with its losses; returns how many lost media packets came out.
std::size_t receive(bool recover, benchmark::State& state) {
    const Stream& s = stream();
    auto pool = std::make_shared<ObjectPool<Packet>>();
    test::ManualClock clock(kStreamStart);
    JitterBuffer buffer(pool, 0xC0FFEE, kSsrc, kVp8, kFec, clock.function());
    RtpDepacketizer depacketizer(pool, kRed, kVp8, kFec, kSsrc, 0xC0FFEE, clock.function());
    buffer.packetOut = [&](const std::shared_ptr<Packet>& packet) { pool->release(packet); };
    if (recover) {
        activateFec(buffer, clock, *pool);
    }
    // Counted from here: the activation's own packets may share numbers with the lost ones.
    std::size_t rebuilt = 0;
    buffer.packetOut = [&](const std::shared_ptr<Packet>& packet) {
        rebuilt += s.lost.count(packet->sequenceNumber);
        pool->release(packet);
    };
    const std::int64_t start = clock.now();
    std::vector<std::shared_ptr<Packet>> arriving;
    for (const Bytes& bytes : s.packets) {
        arriving.push_back(unwrapRed(bytes, depacketizer));
    }
    state.ResumeTiming();
    for (std::size_t i = 0; i < arriving.size(); ++i) {
        arriveAt(clock, start, i, arriving.size(), kFrames);
        if (isMedia(s.packets[i]) && s.lost.count(arriving[i]->sequenceNumber) != 0) {
            continue;
        }
        buffer.push(arriving[i]);
    }
    state.PauseTiming();
    return rebuilt;
}

void BM_ReceiveWithFec(benchmark::State& state) {
    std::size_t rebuilt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rebuilt = receive(true, state);
        state.ResumeTiming();
    }
    const Stream& s = stream();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.packets.size()));
    state.counters["lost"] = static_cast<double>(s.lost.size());
    state.counters["lost_share"] = static_cast<double>(s.lost.size()) / static_cast<double>(s.media);
    state.counters["rebuilt_share"] = static_cast<double>(rebuilt) / static_cast<double>(s.lost.size());
    state.counters["repairable_share"] = static_cast<double>(s.repairable) / static_cast<double>(s.lost.size());
    const auto media = static_cast<double>(std::count_if(s.packets.begin(), s.packets.end(), isMedia));
    state.counters["repairs_per_media"] = (static_cast<double>(s.packets.size()) - media) / media;
}

void BM_ReceiveWithoutFecReference(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        receive(false, state);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * stream().packets.size()));
}

BENCHMARK(BM_ReceiveWithoutFecReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveWithFec)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tlv::media::video

BENCHMARK_MAIN();
