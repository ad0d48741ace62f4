// What a one-to-one video call holds in memory as it goes on: two engines on their C interface
// alone (as in the latency benchmark) call each other through the local chat and media services,
// each showing the other's camera on a direct renderer that drops the pictures and both talking
// a steady tone through their external audio, 10 ms a tick. The process's resident size is read
// every 10 s (printed as it is read); the services run in processes of their own and do not
// count. Counters: resident size after the first minute and at the end, and how much it grew a
// minute in between (goal: a 10-minute call stays flat after its first minute), and the pictures
// a second each engine showed of the other's camera.
#include "bench/common/ResidentMemory.h"
#include "bench/zindle/call/DroppingRenderer.h"
#include "bench/zindle/call/EngineBenchMain.h"
#include "bench/zindle/call/EnginePair.h"
#include "bench/zindle/call/SteadyTalk.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace call_bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 90000;
constexpr auto kSampleEvery = 10s;
constexpr auto kSettling = 1min;

void VideoCallMemory(benchmark::State &state)
{
    const auto duration = std::chrono::minutes(state.range(0));
    EnginePair call;
    const QString failure = call.start(QStringLiteral("oto-memory"), kWaitMs);
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    EngineAlone &alice = call.alice();
    EngineAlone &bob = call.bob();
    for (auto _ : state) {
        DroppingRenderer aliceSees(alice.platform(), call.bobCamera());
        DroppingRenderer bobSees(bob.platform(), call.aliceCamera());
        const SteadyTalk talk(alice.platform(), bob.platform());
        const auto start = Clock::now();
        double settled = 0;
        std::int64_t picturesAtSettling = 0;
        for (auto due = start + kSampleEvery; due <= start + duration; due += kSampleEvery) {
            std::this_thread::sleep_until(due);
            const double resident = bench::residentMegabytes();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(due - start).count();
            std::fprintf(stderr, "%4lld s: %.1f MB resident, %lld and %lld pictures shown\n",
                         static_cast<long long>(seconds), resident, static_cast<long long>(aliceSees.pictures()),
                         static_cast<long long>(bobSees.pictures()));
            if (due - start == kSettling) {
                settled = resident;
                picturesAtSettling = aliceSees.pictures() + bobSees.pictures();
            }
        }
        const double minutesAfter = std::chrono::duration<double, std::ratio<60>>(duration - kSettling).count();
        const double end = bench::residentMegabytes();
        state.counters["rss_after_first_minute_mb"] = settled;
        state.counters["rss_end_mb"] = end;
        state.counters["growth_mb_per_minute"] = minutesAfter > 0 ? (end - settled) / minutesAfter : 0;
        state.counters["pictures_per_s_each"] =
            double(aliceSees.pictures() + bobSees.pictures() - picturesAtSettling) / 2 / (minutesAfter * 60);
    }
}

// A short call to look into, and the goal's ten minutes.
BENCHMARK(VideoCallMemory)->Arg(3)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return call_bench::runEngineBenchmarks(argc, argv);
}
