// FEC repair of a camera stream over a lossy relay, in real time: the real video uplink stream
// sends 320x240 moving pictures at 30 a second for 60 s through a relay that loses a share of
// its RTP (as the seed picks, singly or in bursts) to the real receive chain, whose receiver
// and extended reports go back to the sender; the sender switches FEC on and off and sizes it
// by those reports alone. Counters per loss pattern and seed: the share of repairable FEC
// blocks (no more media lost than repair packets arrived) that came out whole (goal: at least
// 99 % at 1 % and 5 % random loss), the share of lost media packets rebuilt, beside it the
// share of lost media packets that lay in repairable blocks (what the receiver could rebuild:
// the reference), the FEC overhead (repair packets per media packet) and the share of media
// packets the relay lost.
#include "tests/tlv_sdk/media/video/FecTally.h"
#include "tests/tlv_sdk/media/video/SyntheticVideo.h"
#include "tests/tlv_sdk/media/video/VideoLoop.h"

#include "tlv_sdk/src/common/Utils.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace tlv::test::video_loop;
using tlv::media::video::Frame;
using tlv::test::video_stream::FecTally;

constexpr auto kFrameInterval = std::chrono::microseconds(33333);
constexpr int kMeasuredFrames = 1800;  // 60 s
constexpr int kDrainFrames = 30;       // 1 s more: the last blocks reach the receiver

double percent(std::size_t part, std::size_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// args: RTP loss in percent; length of the loss bursts; seed of the loss.
void FecOverTheLossyRelay(benchmark::State& state) {
    const LossPattern loss(static_cast<double>(state.range(0)) / 100.0, static_cast<std::uint32_t>(state.range(1)),
                           static_cast<std::uint32_t>(state.range(2)));
    for (auto _ : state) {
        FecTally tally;
        const auto sink = std::make_shared<NumberedPictureSink>();
        {
            VideoLoop loop(loss, sink, 1.0f, {320, 240, 30, true});
            loop.setSentObserver([&tally](const std::uint8_t* data, int length, bool lost) {
                tally.onSent(data, length, lost);
            });
            loop.setReleasedObserver([&tally](std::uint16_t sequence) { tally.onReleased(sequence); });
            Frame picture;
            picture.reset(Frame::I420, 320, 240);
            const auto start = std::chrono::steady_clock::now();
            for (int number = 0; number < kMeasuredFrames + kDrainFrames; ++number) {
                if (number == kMeasuredFrames) {
                    tally.cut();
                }
                std::this_thread::sleep_until(start + number * kFrameInterval);
                tlv::test::paintMovingPicture(picture, number);
                picture.timestamp = static_cast<std::uint64_t>(tlv::utils::getTimeMicros());
                loop.capture(picture);
            }
        }
        const FecTally::Figures figures = tally.figures();
        state.counters["repaired_blocks_pct"] = percent(figures.repairedBlocks, figures.repairableBlocks);
        state.counters["rebuilt_lost_pct"] = percent(figures.rebuilt, figures.lost);
        state.counters["repairable_lost_pct"] = percent(figures.lostInRepairable, figures.lost);
        state.counters["fec_overhead_pct"] = percent(figures.repairs, figures.media);
        state.counters["lost"] = static_cast<double>(figures.lost);
        state.counters["lost_media_pct"] = percent(figures.lost, figures.media);
        state.counters["repairable_blocks"] = static_cast<double>(figures.repairableBlocks);
        state.counters["unrepaired_blocks"] = static_cast<double>(figures.repairableBlocks - figures.repairedBlocks);
    }
}

BENCHMARK(FecOverTheLossyRelay)
    ->ArgNames({"loss_percent", "burst", "seed"})
    ->ArgsProduct({{1, 5, 10}, {1}, {1, 2, 3}})
    ->ArgsProduct({{5}, {3}, {1, 2, 3}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
