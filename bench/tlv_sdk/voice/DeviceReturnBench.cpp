// How soon sound flows again on a chosen device that went during a call and came back, on a
// PulseAudio daemon of the benchmark's own: the speaker (a headset whose sound the capture hears
// on the sink it passes it to) or the microphone (hearing a tone played into a sink), away for
// 0.1 to 3 s, each run on a fresh daemon. Counters: sound_again_ms (from the device's return, as
// the command loading the module that makes it returned, to the first frame the capture heard its
// sound in: the device is there a little before the command returns); the reference, reselect_ms,
// is the same run's time from choosing the device anew (after the default, once that is heard) to
// its sound: the stream's own reopening and the capture's delay, without waiting for any news;
// load_1min.
// DeviceReturn takes the voice engine's device layer alone; ControllerDeviceReturn the device
// chosen the way a call's host has it chosen, through the engine's device controller with its
// production timings, the sound heard in what the engine captures (its reselect_ms chooses the
// device anew through the controller).
// Goal: sound_again_ms at most 500 for every gap.
#include "bench/common/LoadAverage.h"
#include "bench/tlv_sdk/voice/DelayReturn.h"
#include "tests/tlv_sdk/media/devices/ControllerDeviceRoundTrip.h"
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

// One run: the device away for the benchmark's gap and back, the time to its sound, and the
// reference. `call` chooses the device; `devices` hear it.
template <class RoundTrip>
void measureReturn(benchmark::State& state, RoundTrip& call, DeviceRoundTrip& devices) {
    const std::string problem = call.start();
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    const std::optional<DeviceRoundTrip::Trip> trip = devices.takeAwayFor(std::chrono::milliseconds(state.range(1)));
    if (!trip) {
        state.SkipWithError("the device did not go and come back");
        return;
    }
    const std::optional<Clock::time_point> again = devices.soundAfter(trip->back, kWait);
    state.counters["sound_again_ms"] = again ? millis(*again - trip->back) : NAN;

    // From the default's silence on, so that sound still on its way from before is not taken.
    double reselectMs = NAN;
    if (call.chooseDefault() && devices.silenceAfter(Clock::now(), kWait)) {
        const Clock::time_point chosen = Clock::now();
        if (call.chooseDevice()) {
            const std::optional<Clock::time_point> heard = devices.soundAfter(chosen, kWait);
            reselectMs = heard ? millis(*heard - chosen) : NAN;
        }
    }
    state.counters["reselect_ms"] = reselectMs;
    state.counters["load_1min"] = bench::oneMinuteLoadAverage();
}

void DeviceReturn(benchmark::State& state) {
    for (auto _ : state) {
        DeviceRoundTrip devices(state.range(0) != 0);
        measureReturn(state, devices, devices);
    }
}

void ControllerDeviceReturn(benchmark::State& state) {
    for (auto _ : state) {
        tlv::test::ControllerDeviceRoundTrip call(state.range(0) != 0);
        measureReturn(state, call, call.devices());
    }
}

// Each run on a fresh daemon, once; min, median and max of three.
void threeRunsPerGap(benchmark::internal::Benchmark* bench, const std::vector<std::int64_t>& awayMs) {
    bench->ArgNames({"speaker", "away_ms"})
        ->ArgsProduct({{1, 0}, awayMs})
        ->Iterations(1)
        ->Repetitions(3)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(DeviceReturn)->Apply([](benchmark::internal::Benchmark* bench) {
    threeRunsPerGap(bench, {100, 300, 600, 900, 1500, 2000, 3000});
});
BENCHMARK(ControllerDeviceReturn)->Apply([](benchmark::internal::Benchmark* bench) {
    threeRunsPerGap(bench, {100, 300, 600, 900, 1200, 2000, 3000});
});

}  // namespace

BENCHMARK_MAIN();
