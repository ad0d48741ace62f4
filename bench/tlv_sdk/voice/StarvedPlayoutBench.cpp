// The playout device's delay before and after a starved stretch, on a PulseAudio daemon of the
// benchmark's own with a null sink. Every 500 ms the feeder hands the device a 20 ms tone burst
// ("said" when handed over, as an engine hands over its mix); the sink's monitor, captured by a
// second client, tells when it was heard. After 14 s the feeder stalls for 250 ms every 500 ms
// for 3 s, as a busy machine starves it, then runs clean for a minute. The reference is the same
// run's delay before the stretch.
// Counters: before_ms (median delay before the stretch), after_ms (median from 15 s after it),
// returned_s (how long after the stretch the delay came back to within 20 ms of before, to stay
// there for 2 s), peak_ms (the largest delay after the stretch began); the first three also with
// device_ for the delay the device told of when the burst was handed over, which holds the sink's
// own latency, which a null sink's monitor does not hear but a speaker adds; underruns_per_min in the
// minute after the stretch (runs of frames the device had played silence for already), and the
// count of those in the 10 s before it (underruns_before); stood_still_told, the requests the
// device told playout it had stood still before (goal: 0: a starved feeder is no device that
// stood still, and playout would take what came meanwhile for a backlog to play faster); heard
// (bursts heard of those said: those said during a stall come too late to be played); load_1min.
// Goal: returned_s at most 15 and underruns_per_min at most 1 on a quiet machine.
#include "bench/common/LoadAverage.h"
#include "bench/tlv_sdk/voice/DelayReturn.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tlv_sdk/voice/devices/PulseAudioBackend.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr auto kBurstEvery = 500ms;
constexpr std::size_t kBurstSamples = kRate / 50;  // 20 ms
constexpr auto kWarmUp = 4s;
constexpr auto kBefore = 10s;
constexpr auto kStretch = 3s;
constexpr auto kStall = 250ms;  // longer than the largest playout buffer
constexpr auto kStallEvery = 500ms;
constexpr auto kAfter = 60s;
constexpr auto kCatchUp = 500ms;
constexpr auto kSettled = 15s;
constexpr double kWithinMs = 20;
constexpr auto kStaysFor = 2s;
constexpr int kHeardLevel = 2000;
constexpr auto kQuietBeforeBurst = 100ms;

using tlv::voice::playout_figures::median;
using tlv::voice::playout_figures::millis;

struct Said {
    Clock::time_point at;
    int deviceDelayMs;
};

// Hands the device silence with a burst every kBurstEvery, stalling as told; notes when each
// burst was handed over and where the device told of frames it had played silence for already.
class Feeder {
public:
    explicit Feeder(Clock::time_point start) : nextBurst_(start + kWarmUp) {}

    void stallFrom(Clock::time_point from, Clock::time_point until) {
        std::lock_guard<std::mutex> guard(lock_);
        nextStall_ = from;
        stallsUntil_ = until;
    }

    void fill(std::int16_t* samples, std::size_t count, int delayMs, bool late) {
        Clock::time_point now = Clock::now();
        bool stall = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (now >= nextStall_ && now < stallsUntil_) {
                stall = true;
                nextStall_ += kStallEvery;
            }
        }
        if (stall) {
            std::this_thread::sleep_for(kStall);
            now = Clock::now();
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (stall) {
            lastStallEnded_ = now;
        }
        if (late && !wasLate_) {
            lateRuns_.push_back(now);
        }
        wasLate_ = late;
        if (burstLeft_ == 0 && now >= nextBurst_) {
            said_.push_back({now, delayMs});
            burstLeft_ = kBurstSamples;
            while (nextBurst_ <= now) {
                nextBurst_ += kBurstEvery;
            }
        }
        for (std::size_t i = 0; i < count; ++i, ++phase_) {
            samples[i] = 0;
            if (burstLeft_ > 0) {
                samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * phase_ / kRate));
                --burstLeft_;
            }
        }
    }

    std::vector<Said> said() {
        std::lock_guard<std::mutex> guard(lock_);
        return said_;
    }
    Clock::time_point lastStallEnded() {
        std::lock_guard<std::mutex> guard(lock_);
        return lastStallEnded_;
    }
    std::vector<Clock::time_point> lateRuns() {
        std::lock_guard<std::mutex> guard(lock_);
        return lateRuns_;
    }

private:
    std::mutex lock_;
    Clock::time_point nextBurst_;
    Clock::time_point nextStall_ = Clock::time_point::max();
    Clock::time_point stallsUntil_ = Clock::time_point::min();
    Clock::time_point lastStallEnded_{};
    std::size_t burstLeft_ = 0;
    std::size_t phase_ = 0;
    bool wasLate_ = false;
    std::vector<Said> said_;
    std::vector<Clock::time_point> lateRuns_;
};

// The sink's monitor: each sample placed on the steady clock by the earliest any of them could
// have been recorded (the sink plays in real time), and the onsets of bursts found in them.
class Listener {
public:
    void take(const std::int16_t* samples, std::size_t count) {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> guard(lock_);
        for (std::size_t i = 0; i < count; ++i, ++position_) {
            if (std::abs(samples[i]) > kHeardLevel) {
                if (position_ - lastLoud_ > static_cast<std::size_t>(kRate * kQuietBeforeBurst / 1s)) {
                    onsets_.push_back(position_);
                }
                lastLoud_ = position_;
            }
        }
        const Clock::time_point origin = now - std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(double(position_) / kRate));
        origin_ = std::min(origin_, origin);
    }

    std::vector<Clock::time_point> heard() {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<Clock::time_point> times;
        for (const std::size_t onset : onsets_) {
            times.push_back(origin_ + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(double(onset) / kRate)));
        }
        return times;
    }

private:
    std::mutex lock_;
    std::size_t position_ = 0;
    std::size_t lastLoud_ = 0;
    std::vector<std::size_t> onsets_;
    Clock::time_point origin_ = Clock::time_point::max();
};

struct Burst {
    Clock::time_point said;
    double heardMs;   // from handing over to the monitor hearing it
    double deviceMs;  // the delay the device told of when it was handed over
};

// Each burst said with the first onset heard after it, before the next one was said; a burst
// the device dropped, given too late, is not heard.
std::vector<Burst> pairUp(const std::vector<Said>& said, const std::vector<Clock::time_point>& heard) {
    std::vector<Burst> bursts;
    for (std::size_t i = 0; i < said.size(); ++i) {
        const auto next = i + 1 < said.size() ? said[i + 1].at : Clock::time_point::max();
        const auto onset = std::lower_bound(heard.begin(), heard.end(), said[i].at);
        if (onset != heard.end() && *onset < next) {
            bursts.push_back({said[i].at, millis(*onset - said[i].at), double(said[i].deviceDelayMs)});
        }
    }
    return bursts;
}

// One of the delays, before the stretch, from kSettled after it, and how long after it the
// delay came back to within kWithinMs of before and stayed there for kStaysFor.
void report(benchmark::State& state, const std::string& name, const std::vector<Burst>& bursts,
            double Burst::*delay, Clock::time_point from, Clock::time_point stretch, Clock::time_point stretchEnd) {
    std::vector<double> before;
    std::vector<double> after;
    for (const Burst& burst : bursts) {
        if (burst.said >= from && burst.said < stretch) {
            before.push_back(burst.*delay);
        } else if (burst.said >= stretchEnd + kSettled) {
            after.push_back(burst.*delay);
        }
    }
    const double beforeMs = median(before);
    std::vector<tlv::voice::playout_figures::DelaySample> samples;
    for (const Burst& burst : bursts) {
        samples.push_back({burst.said, burst.*delay});
    }
    const auto back = tlv::voice::playout_figures::delayReturn(samples, stretchEnd, beforeMs, kWithinMs, kStaysFor).since;
    state.counters[name + "before_ms"] = beforeMs;
    state.counters[name + "after_ms"] = median(after);
    state.counters[name + "returned_s"] = back ? millis(*back - stretchEnd) / 1000 : NAN;
}

void StarvedPlayout(benchmark::State& state) {
    tlv::test::PulseAudioDaemon daemon({"module-null-sink sink_name=speaker rate=48000 channels=1 format=s16le"});
    if (!daemon.waitUntilListening()) {
        state.SkipWithError(daemon.exitReport().c_str());
        return;
    }
    // Apart, so the player's stalls do not hold the listener up: each client has its own thread.
    auto player = tlv::voice::PulseAudioBackend::connect();
    auto monitor = tlv::voice::PulseAudioBackend::connect();
    if (!player || !monitor) {
        state.SkipWithError("no sound server");
        return;
    }
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        Feeder feeder(start);
        Listener listener;
        std::atomic<int> stoodStillTold{0};
        // With no microphone the server's default source is the speaker's monitor.
        if (!monitor->startCapture([&](const std::int16_t* samples, std::size_t count, int, int) {
                listener.take(samples, count);
            }) ||
            !player->startPlayout([&](std::int16_t* samples, std::size_t count, int, int delayMs, bool late,
                                      int stoodStillMs) {
                feeder.fill(samples, count, delayMs, late);
                stoodStillTold += stoodStillMs > 0 ? 1 : 0;
            })) {
            state.SkipWithError("playout or its monitor did not start");
            return;
        }
        const Clock::time_point stretch = start + kWarmUp + kBefore;
        feeder.stallFrom(stretch, stretch + kStretch);
        std::this_thread::sleep_until(stretch + kStretch + kStall + kAfter);
        player->stopPlayout();
        monitor->stopCapture();

        const Clock::time_point stretchEnd = feeder.lastStallEnded();
        const std::vector<Burst> bursts = pairUp(feeder.said(), listener.heard());
        report(state, "", bursts, &Burst::heardMs, start + kWarmUp, stretch, stretchEnd);
        report(state, "device_", bursts, &Burst::deviceMs, start + kWarmUp, stretch, stretchEnd);
        double peak = 0;
        for (const Burst& burst : bursts) {
            if (burst.said >= stretch) {
                peak = std::max(peak, burst.heardMs);
            }
        }
        const auto lateRuns = feeder.lateRuns();
        const auto underrunsIn = [&](Clock::time_point from, Clock::time_point until) {
            return double(std::count_if(lateRuns.begin(), lateRuns.end(),
                                        [&](Clock::time_point at) { return at >= from && at < until; }));
        };
        // The frames of the last stall are told late for a moment after it.
        const Clock::time_point quietFrom = stretchEnd + kCatchUp;
        state.counters["peak_ms"] = peak;
        state.counters["underruns_before"] = underrunsIn(start + kWarmUp, stretch);
        state.counters["underruns_per_min"] =
            underrunsIn(quietFrom, Clock::time_point::max()) / (millis(Clock::now() - quietFrom) / 60000);
        state.counters["heard"] = double(bursts.size()) / double(feeder.said().size());
        state.counters["stood_still_told"] = stoodStillTold.load();
        state.counters["load_1min"] = bench::oneMinuteLoadAverage();
    }
}

BENCHMARK(StarvedPlayout)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
