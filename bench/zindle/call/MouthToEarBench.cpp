// Mouth-to-ear latency of an audio call in real time, through the whole engine: two media engines
// on their C interface, their external audio in place of sound devices (the audio processing,
// the mixer and the external-audio path included), joined to a scope of the local media service
// over the local chat service's resolver, Bob's engine playing Alice's microphone. Every 400 ms
// Alice says a 20 ms tone burst; its latency runs from where it was said to where Bob's engine
// was first heard playing it, the played audio taken on a clock of its own (MarkedSpeech.h). A
// minute is measured with busy processes on half the cores beside the call, as a call meets
// other work on the machine. Goal: p50 of 55-61 ms, as before the path was measured whole.
// Reference in the same run: the two audio channels alone joined in memory, each block of
// Bob's playout taken right after Alice's is told: what the codec and the jitter buffer's target
// come to without the rest. Counters: p50_ms, p95_ms, bursts (heard of said).
#include "bench/common/CpuLoad.h"
#include "bench/zindle/call/CallFigures.h"
#include "bench/zindle/call/EngineAlone.h"
#include "bench/zindle/call/MarkedSpeech.h"
#include "bench/zindle/call/SoundSurroundings.h"
#include "bench/zindle/QuietDebug.h"
#include "tests/zindle/support/InProcessCalls.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "tests/tlv_sdk/media/audio/AudioChannelSide.h"
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using tlv::test::AudioChannelSide;
using tlv::test::Samples;
using namespace std::chrono_literals;

constexpr std::size_t kFrame = AudioChannelSide::kFrame;
constexpr std::size_t kRate = AudioChannelSide::kRate;
constexpr std::size_t kBursts = 40;
constexpr std::size_t kFramesBetweenBursts = 40;  // 400 ms
constexpr std::size_t kBurstFrames = 2;
constexpr std::int16_t kHeardLevel = 2000;
constexpr std::int64_t kAlice = 401;
constexpr std::int64_t kBob = 402;
// The engines' call: the path comes up and settles, then a minute is measured, a mark every 12
// pictures of a 30 a second camera (400 ms).
constexpr auto kEngineWarmUp = 3s;
constexpr auto kEngineMeasured = 60s;
constexpr int kMarkEvery = 12;

// Alice's and Bob's ends of one call; Bob plays Alice, Alice sends.
struct Call {
    std::unique_ptr<AudioChannelSide> alice;
    std::unique_ptr<AudioChannelSide> bob;

    void start() {
        bob->channel->addParticipant(alice->ssrc, kAlice, true);
        alice->channel->startSending();
    }
};

// Says `said` in real time, 10 ms a tick, while Bob plays at the same pace; returns what he played.
Samples converse(Call& call, const Samples& said) {
    Samples played;
    auto tick = std::chrono::steady_clock::now();
    for (std::size_t start = 0; start + kFrame <= said.size(); start += kFrame) {
        call.alice->speak(Samples(said.begin() + static_cast<std::ptrdiff_t>(start),
                                  said.begin() + static_cast<std::ptrdiff_t>(start + kFrame)));
        const Samples heard = call.bob->listen(1);
        played.insert(played.end(), heard.begin(), heard.end());
        tick += 10ms;
        std::this_thread::sleep_until(tick);
    }
    return played;
}

// A tone until Bob hears it (the path is up and keyed), then a second of silence.
bool openPath(Call& call) {
    const Samples tone = tlv::voice::test::sweep(0.1, 700, 700);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        const Samples heard = converse(call, tone);
        if (tlv::voice::test::rms(heard, 0, heard.size()) > 300) {
            converse(call, tlv::voice::test::silence(1.0));
            return true;
        }
    }
    return false;
}

void measure(benchmark::State& state, Call& call) {
    if (!openPath(call)) {
        state.SkipWithError("Bob never heard Alice");
        return;
    }
    const Samples burst = tlv::voice::test::sweep(kBurstFrames * 0.01, 1000, 1000);
    Samples said;
    std::vector<std::size_t> burstStarts;
    for (std::size_t i = 0; i < kBursts; ++i) {
        said.resize(said.size() + kFramesBetweenBursts * kFrame, 0);
        burstStarts.push_back(said.size());
        said.insert(said.end(), burst.begin(), burst.end());
    }
    said.resize(said.size() + kFramesBetweenBursts * kFrame, 0);
    const Samples played = converse(call, said);

    std::vector<double> latencies;
    for (const std::size_t start : burstStarts) {
        const std::size_t end = std::min(played.size(), start + kFramesBetweenBursts * kFrame);
        const auto heard = std::find_if(played.begin() + static_cast<std::ptrdiff_t>(start),
                                        played.begin() + static_cast<std::ptrdiff_t>(end),
                                        [](std::int16_t sample) { return std::abs(sample) > kHeardLevel; });
        if (heard != played.begin() + static_cast<std::ptrdiff_t>(end)) {
            latencies.push_back(static_cast<double>(heard - played.begin() - static_cast<std::ptrdiff_t>(start)) *
                                1000.0 / kRate);
        }
    }
    if (latencies.empty()) {
        state.SkipWithError("no burst was heard");
        return;
    }
    state.counters["p50_ms"] = call_bench::percentile(latencies, 0.5);
    state.counters["p95_ms"] = call_bench::percentile(latencies, 0.95);
    state.counters["bursts"] = static_cast<double>(latencies.size()) / kBursts;
}

void MouthToEarThroughTheEngines(benchmark::State& state) {
    InProcessCallServices services;
    const QString failure = services.start();
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    const QString scope = QStringLiteral("oto-audio-latency");
    call_bench::EngineAlone alice(services.chat().resolverUrl(), services.authorityFile());
    call_bench::EngineAlone bob(services.chat().resolverUrl(), services.authorityFile());
    if (!alice.join(services.media(), scope, kAlice, false) || !bob.join(services.media(), scope, kBob, false)) {
        state.SkipWithError((alice.failure() + bob.failure()).toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        const bench::CpuLoad load;
        call_bench::MarkedSpeech speech(alice.platform(), bob.platform());
        // No camera: the marks fall on the intervals of an imagined one started now.
        const auto start = call_bench::Clock::now();
        speech.start([start] { return start; }, kEngineWarmUp, kEngineMeasured, kMarkEvery);
        // The services' processes are watched from the event loop.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (speech.finished()) {
                loop.quit();
            }
        });
        check.start(50);
        loop.exec();
        std::vector<double> latencies;
        const auto bursts = speech.bursts();
        for (const auto& burst : bursts) {
            if (burst.heardAfterMs >= 0) {
                latencies.push_back(burst.heardAfterMs);
            }
        }
        if (latencies.empty()) {
            state.SkipWithError("no burst was heard");
            return;
        }
        state.counters["p50_ms"] = call_bench::percentile(latencies, 0.5);
        state.counters["p95_ms"] = call_bench::percentile(latencies, 0.95);
        state.counters["bursts"] = static_cast<double>(latencies.size()) / static_cast<double>(bursts.size());
    }
}

void MouthToEarInMemory(benchmark::State& state) {
    const auto ends = tlv::test::LoopTransport::createPair();
    Call call;
    call.alice = std::make_unique<AudioChannelSide>(0xA11CE, ends.first);
    call.bob = std::make_unique<AudioChannelSide>(0xB0B, ends.second);
    call.start();
    for (auto _ : state) {
        const bench::CpuLoad load;
        measure(state, call);
    }
}

BENCHMARK(MouthToEarThroughTheEngines)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MouthToEarInMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    call_bench::SoundSurroundings surroundings;
    if (!surroundings.ready()) {
        fprintf(stderr, "the sound server did not start\n");
        return 1;
    }
    // The services run as child processes under Qt's process handling.
    QApplication application(argc, argv);
    installQuietDebug();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
