// One-way video latency and audio/video skew of a call on loopback, in real time. Alice's
// camera (numbered 160x120 pictures, 30 a second) goes through her video uplink stream, a loop
// transport losing the given share of its RTP, Bob's receive chain with FEC recovery, VP8
// decoder and lip sync to his sink; her voice goes through her audio channel and a second loop
// transport to Bob's, whose audio item his lip sync is paired with through his channel's
// synchronisation center (or, unpaired, not at all). Her sender paces at the given share of
// its target bitrate. Every 400 ms a tone burst is said at the tick a picture is captured.
// Counters: video latency (capture to the sink being handed the picture) mean and p95, ms;
// skew = that picture's latency minus the burst's mouth-to-ear latency (positive: the sound
// comes first) mean, p5 and p95, ms; audio latency mean; the share of pictures shown; the
// player's A/V offset at the end. Goals: video under 100 ms, skew within -125..+45 ms.
// Reference in the same run: the same pictures through bare VP8 encoding and decoding.
#include "tlv_sdk/src/client/core/media/video/VideoDecoderVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoEncoderVP8.h"
#include "tlv_sdk/src/common/Utils.h"

#include "tests/tlv_sdk/media/audio/AudioChannelSide.h"
#include "tests/tlv_sdk/media/video/VideoLoop.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace tlv::test::video_loop;
using tlv::media::video::Frame;
using tlv::test::AudioChannelSide;
using tlv::test::Samples;
using namespace std::chrono_literals;

constexpr auto kTick = 10ms;
constexpr auto kFrameInterval = std::chrono::microseconds(33333);
constexpr int kWarmUpTicks = 300;   // 3 s: FEC, jitter buffers and lip sync settle
constexpr int kMeasuredTicks = 1200;  // 12 s
constexpr int kFramesPerBurst = 12;   // 400 ms
constexpr std::size_t kBurstWindow = 40 * AudioChannelSide::kFrame;  // 400 ms: until the next burst
constexpr std::int16_t kHeardLevel = 2000;
constexpr std::int64_t kAlice = VideoLoop::kSender;
constexpr std::int64_t kBob = 602;

double millis(std::int64_t micros) { return static_cast<double>(micros) / 1000.0; }

double mean(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// The value below which `share` of the sorted values lie.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

void reportLatencies(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
    state.counters[name + "_mean_ms"] = mean(values);
    state.counters[name + "_p95_ms"] = percentile(values, 0.95);
}

// args: RTP loss of the video link in percent; 1 when Bob's lip sync is paired with his audio;
// the sender's pacing rate in percent of its target bitrate.
void VideoThroughTheLoop(benchmark::State& state) {
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    const bool paired = state.range(1) != 0;
    const auto pacingFactor = static_cast<float>(state.range(2)) / 100.0f;
    const auto audioEnds = tlv::test::LoopTransport::createPair();
    AudioChannelSide alice(0xA11CE, audioEnds.first);
    AudioChannelSide bob(0xB0B, audioEnds.second);
    bob.channel->addParticipant(alice.ssrc, kAlice, true);
    alice.channel->startSending();
    const auto sink = std::make_shared<NumberedPictureSink>();
    VideoLoop video(loss, sink, pacingFactor);
    if (paired) {
        video.player().registerForSync(*bob.channel->synchronizationCenter(), kAlice);
    }

    for (auto _ : state) {
        const Samples burst = tlv::voice::test::sweep(0.02, 1000, 1000);
        Samples played;
        std::map<int, std::int64_t> captureTimes;  // by picture number
        std::vector<std::pair<int, std::size_t>> bursts;  // picture number, first said sample
        Frame picture;
        picture.reset(Frame::I420, 160, 120);
        int number = 0;
        std::size_t burstLeft = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int tick = 0; tick < kWarmUpTicks + kMeasuredTicks; ++tick) {
            const auto tickTime = start + tick * kTick;
            std::this_thread::sleep_until(tickTime);
            bool burstStarts = false;
            if (start + number * kFrameInterval <= tickTime) {
                paintNumberedPicture(picture, number);
                picture.timestamp = static_cast<std::uint64_t>(tlv::utils::getTimeMicros());
                video.capture(picture);
                captureTimes[number] = static_cast<std::int64_t>(picture.timestamp);
                burstStarts = number % kFramesPerBurst == 0;
                if (burstStarts && tick >= kWarmUpTicks) {
                    bursts.emplace_back(number, static_cast<std::size_t>(tick) * AudioChannelSide::kFrame);
                }
                ++number;
            }
            if (burstStarts) {
                burstLeft = burst.size();
            }
            Samples said(AudioChannelSide::kFrame, 0);
            for (std::size_t i = 0; i < said.size() && burstLeft > 0; ++i, --burstLeft) {
                said[i] = burst[burst.size() - burstLeft];
            }
            alice.speak(said);
            const Samples heard = bob.listen(1);
            played.insert(played.end(), heard.begin(), heard.end());
        }

        const int firstMeasured = bursts.empty() ? number : bursts.front().first;
        std::map<int, std::int64_t> videoLatency;
        for (const Shown& frame : sink->shown()) {
            if (frame.number >= firstMeasured && captureTimes.count(frame.number) != 0) {
                videoLatency[frame.number] = frame.shownAt - captureTimes[frame.number];
            }
        }
        std::vector<double> videoMs;
        for (const auto& [shownNumber, latency] : videoLatency) {
            videoMs.push_back(millis(latency));
        }
        std::vector<double> audio;
        std::vector<double> skew;
        for (const auto& [burstNumber, saidAt] : bursts) {
            const std::size_t end = std::min(played.size(), saidAt + kBurstWindow);
            const auto heard = std::find_if(played.begin() + static_cast<std::ptrdiff_t>(std::min(saidAt, end)),
                                            played.begin() + static_cast<std::ptrdiff_t>(end),
                                            [](std::int16_t sample) { return std::abs(sample) > kHeardLevel; });
            if (heard == played.begin() + static_cast<std::ptrdiff_t>(end)) {
                continue;
            }
            const double audioMs = static_cast<double>(heard - played.begin() - static_cast<std::ptrdiff_t>(saidAt)) *
                                   1000.0 / AudioChannelSide::kRate;
            audio.push_back(audioMs);
            const auto shown = videoLatency.find(burstNumber);
            if (shown != videoLatency.end()) {
                skew.push_back(millis(shown->second) - audioMs);
            }
        }
        if (videoMs.empty() || skew.empty()) {
            state.SkipWithError("no picture or no burst came through");
            return;
        }
        reportLatencies(state, "video", videoMs);
        state.counters["skew_mean_ms"] = mean(skew);
        state.counters["skew_p5_ms"] = percentile(skew, 0.05);
        state.counters["skew_p95_ms"] = percentile(skew, 0.95);
        state.counters["audio_mean_ms"] = mean(audio);
        state.counters["shown"] = static_cast<double>(videoMs.size()) / static_cast<double>(number - firstMeasured);
        state.counters["av_offset_ms"] = millis(video.player().getAvOffset());
    }
    alice.channel->stopSending();
}

// The same pictures through the codec alone: capture time to decoded picture.
void VideoEncodeDecodeOnly(benchmark::State& state) {
    tlv::media::video::VideoEncoderVP8 encoder;
    encoder.configure(tlv::media::video::VideoEncoderSettings{1, 600, static_cast<std::uint32_t>(-6), true, 0, 0, 2, 56});
    tlv::media::video::VideoDecoderVP8 decoder;
    decoder.init(true, true);
    std::vector<double> latencies;
    std::int64_t capturedAt = 0;
    decoder.setFrameCallback([&](Frame&) { latencies.push_back(millis(tlv::utils::getTimeMicros() - capturedAt)); });
    encoder.setFrameCallback([&](tlv::media::video::FrameWithPartitions& frame) { decoder.decode(frame); });
    Frame picture;
    picture.reset(Frame::I420, 160, 120);
    for (auto _ : state) {
        latencies.clear();
        for (int number = 0; number < (kWarmUpTicks + kMeasuredTicks) / 3; ++number) {
            paintNumberedPicture(picture, number);
            capturedAt = tlv::utils::getTimeMicros();
            picture.timestamp = static_cast<std::uint64_t>(capturedAt);
            picture.duration = static_cast<std::uint32_t>(kFrameInterval.count());
            encoder.encode(picture);
        }
    }
    reportLatencies(state, "video", latencies);
}

BENCHMARK(VideoThroughTheLoop)
    ->ArgNames({"loss_percent", "paired", "pacing_percent"})
    ->Args({0, 1, 100})
    ->Args({0, 1, 250})
    ->Args({5, 1, 100})
    ->Args({5, 1, 250})
    ->Args({0, 0, 100})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(VideoEncodeDecodeOnly)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
