// How soon sound flows again on a chosen device that went during a call and came back, on a
// PulseAudio daemon of the benchmark's own: the speaker (a headset whose sound the capture hears
// on the sink it passes it to) or the microphone (hearing a tone played into a sink), away for
// 0.1 to 3 s, each run on a fresh daemon. Counters: sound_again_ms (from the device's return, as
// the command loading the module that makes it returned, to the first frame the capture heard its
// sound in: the device is there a little before the command returns); the reference, reselect_ms,
// is the same run's time from choosing the device anew (after the default) to its sound: the
// stream's own reopening and the capture's delay, without waiting for any news; load_1min.
// Goal: sound_again_ms at most 500 for every gap.
#include "bench/common/LoadAverage.h"
#include "bench/tlv_sdk/voice/DelayReturn.h"
#include "tests/tlv_sdk/voice/DeviceRoundTrip.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using namespace std::chrono_literals;
using tlv::voice::playout_figures::millis;
using tlv::voice::test_devices::Clock;
using tlv::voice::test_devices::DeviceRoundTrip;

constexpr auto kWait = 10s;

void DeviceReturn(benchmark::State& state) {
    const bool speaker = state.range(0) != 0;
    const auto away = std::chrono::milliseconds(state.range(1));
    for (auto _ : state) {
        DeviceRoundTrip devices(speaker);
        const std::string problem = devices.start();
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        const std::optional<DeviceRoundTrip::Trip> trip = devices.takeAwayFor(away);
        if (!trip) {
            state.SkipWithError("the device did not go and come back");
            return;
        }
        const std::optional<Clock::time_point> again = devices.soundAfter(trip->back, kWait);
        state.counters["sound_again_ms"] = again ? millis(*again - trip->back) : NAN;

        double reselectMs = NAN;
        if (devices.chooseDefault()) {
            const Clock::time_point chosen = Clock::now();
            if (devices.chooseDevice()) {
                const std::optional<Clock::time_point> heard = devices.soundAfter(chosen, kWait);
                reselectMs = heard ? millis(*heard - chosen) : NAN;
            }
        }
        state.counters["reselect_ms"] = reselectMs;
        state.counters["load_1min"] = bench::oneMinuteLoadAverage();
    }
}

BENCHMARK(DeviceReturn)
    ->ArgNames({"speaker", "away_ms"})
    ->ArgsProduct({{1, 0}, {100, 300, 600, 900, 1500, 2000, 3000}})
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
