// What a one-to-one video call holds in memory as it goes on: two engines on their C interface
// alone (as in the latency benchmark) call each other through the local chat and media services,
// each showing the other's camera on a direct renderer that drops the pictures and both talking
// a steady tone through their external audio, 10 ms a tick. Every minute the process's resident
// size and the heap it has in use are printed; the services run in processes of their own and do
// not count. The argument is the call's length in minutes: a short one to look into, and the
// goal's hour. Counters: resident size and heap in use after the first two minutes and at the
// end, how much each grew a minute in between (goal: flat after the first two minutes, within
// noise), and the pictures a second each engine showed of the other's camera. A minute in which
// either engine showed no picture ends the benchmark with an error: the call is over.
#include "bench/common/ResidentMemory.h"
#include "bench/zindle/call/DroppingRenderer.h"
#include "bench/zindle/call/EngineBenchMain.h"
#include "bench/zindle/call/EnginePair.h"
#include "bench/zindle/call/SteadyTalk.h"

#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace call_bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 90000;
constexpr auto kSampleEvery = 1min;
constexpr auto kSettling = 2min;

struct Memory {
    double resident = 0;
    double heap = 0;
};

// The services' output comes back through pipes read in the event loop: a service that cannot
// write its reports stops serving, and a call through it ends after some 15 minutes.
void runEventsUntil(Clock::time_point due)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()), &loop, &QEventLoop::quit);
    loop.exec();
}

Memory memoryNow()
{
    return {bench::residentMegabytes(), bench::heapInUseMegabytes()};
}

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
        Memory settled;
        std::int64_t picturesAtSettling = 0;
        std::array<std::int64_t, 2> picturesBefore{0, 0};
        for (auto due = start + kSampleEvery; due <= start + duration; due += kSampleEvery) {
            runEventsUntil(due);
            const Memory memory = memoryNow();
            const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(due - start).count();
            const std::array<std::int64_t, 2> pictures{aliceSees.pictures(), bobSees.pictures()};
            std::fprintf(stderr, "%3lld min: %.1f MB resident, %.1f MB heap in use, %lld and %lld pictures shown\n",
                         static_cast<long long>(minutes), memory.resident, memory.heap,
                         static_cast<long long>(pictures[0]), static_cast<long long>(pictures[1]));
            // A call that no longer shows pictures holds no call's memory.
            if (pictures[0] == picturesBefore[0] || pictures[1] == picturesBefore[1]) {
                const std::string failure = "the call showed no pictures in minute " + std::to_string(minutes);
                state.SkipWithError(failure.c_str());
                return;
            }
            picturesBefore = pictures;
            if (due - start == kSettling) {
                settled = memory;
                picturesAtSettling = aliceSees.pictures() + bobSees.pictures();
            }
        }
        const double minutesAfter = std::chrono::duration<double, std::ratio<60>>(duration - kSettling).count();
        const Memory end = memoryNow();
        state.counters["rss_after_settling_mb"] = settled.resident;
        state.counters["rss_end_mb"] = end.resident;
        state.counters["rss_growth_mb_per_minute"] = minutesAfter > 0 ? (end.resident - settled.resident) / minutesAfter : 0;
        state.counters["heap_after_settling_mb"] = settled.heap;
        state.counters["heap_end_mb"] = end.heap;
        state.counters["heap_growth_mb_per_minute"] = minutesAfter > 0 ? (end.heap - settled.heap) / minutesAfter : 0;
        state.counters["pictures_per_s_each"] =
            minutesAfter > 0 ? double(aliceSees.pictures() + bobSees.pictures() - picturesAtSettling) / 2 / (minutesAfter * 60) : 0;
    }
}

BENCHMARK(VideoCallMemory)->ArgName("minutes")->Arg(5)->Arg(60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return call_bench::runEngineBenchmarks(argc, argv);
}
