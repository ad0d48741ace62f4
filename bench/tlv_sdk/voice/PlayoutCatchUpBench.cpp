// Mouth-to-ear of a call's audio through the voice engine and a PulseAudio daemon of the run's
// own, when the playout device asks for nothing for a second: the daemon is stopped (SIGSTOP)
// right after Bob's playout stream opened, or after 7 s of the call, and let go (SIGCONT) a
// second later; and when Bob's engine is starved: after 7 s of the call, for 3 s, the device's
// request waits 250 ms every 500 ms before the engine is asked, as a busy machine holds it up.
// Alice's engine is told silence with a 20 ms tone burst every 400 ms, 10 ms a tick in real
// time; her packets go in memory to Bob's engine, which plays them on the daemon's null sink. A
// burst is heard when Bob's engine hands it to the device plus the device's playout delay then
// (frames the device already passed are not heard); its tone, one of eight, tells which burst it
// is. Reference in the same run: the steady value, the median over the 3 s before the trouble
// mid-call, over the last 3 s after a late start. Counters, each min/median/max over 3 runs:
// steady_ms; for a stall: excess_ms, the latest burst heard 2 to 3 s after the device asks again
// less the steady value (goal: at most 40); engine_excess_ms, the same to where Bob's engine
// handed the burst to the device, without the device's own playout delay; first_ms, the first
// burst heard after it asks again; heard, the share of the bursts said from the stall on to 3 s
// after it that were heard; for the starved stretch: returned_s, how long after it mouth-to-ear
// came back to within 20 ms of steady to stay there for 2 s (goal: at most 15; 20, the rest of
// the call, when it did not), engine_returned_s
// the same without the device's delay, peak_ms the largest after the stretch began, and
// underruns_per_min from 0.5 s after the stretch to the call's end, 20 s after it (runs of frames
// the device told late; goal: at most 1); and the one-minute load average.
#include "tlv_sdk/voice/devices/PulseAudioBackend.h"

#include "bench/common/LoadAverage.h"
#include "bench/tlv_sdk/voice/DelayReturn.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/tlv_sdk/support/SoundServerStall.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tlv::voice::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTick = 10ms;
constexpr int kTicksBetweenBursts = 40;
constexpr int kBurstTicks = 2;
constexpr std::array<double, 8> kToneHz = {500, 700, 900, 1100, 1300, 1500, 1700, 1900};
constexpr std::int16_t kHeardLevel = 2000;
// How much louder than any other the tone of a burst heard must be.
constexpr double kClearToneDb = 6;
constexpr int kTicksBeforeMidCallStall = 700;
constexpr int kStallTicks = 100;
constexpr int kTicksAfterStall = 800;
constexpr auto kSteadyOver = 3s;
constexpr auto kStarvedFor = 3s;
constexpr auto kStarve = 250ms;
constexpr auto kStarveEvery = 500ms;
constexpr int kTicksAfterStarving = 2000;
constexpr auto kCatchUp = 500ms;
constexpr double kBackWithinMs = 20;
constexpr auto kBackFor = 2s;
constexpr int kRuns = 3;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return playout_figures::millis(to - from);
}

// Alice's packets straight into Bob's channel.
class Wire : public Transport {
public:
    Wire(VoENetwork& network, int channel) : network_(network), channel_(channel) {}
    int SendPacket(int, const void* data, std::size_t length) override {
        network_.ReceivedRTPPacket(channel_, data, length);
        return static_cast<int>(length);
    }
    int SendRTCPPacket(int, const void*, std::size_t length) override { return static_cast<int>(length); }

private:
    VoENetwork& network_;
    const int channel_;
};

// The sound server's device, keeping each frame Bob's engine hands it with the time it was handed
// and the device's playout delay then, the time of every request and where runs of frames told
// late began; it holds requests up as told.
class WatchedDevice : public AudioDeviceBackend {
public:
    struct Played {
        Clock::time_point handedAt;
        int deviceDelayMs;
        Samples samples;
    };

    explicit WatchedDevice(AudioDeviceBackend& device) : device_(device) {}

    std::vector<std::string> recordingDevices() override { return device_.recordingDevices(); }
    std::vector<std::string> playoutDevices() override { return device_.playoutDevices(); }
    bool selectRecordingDevice(int index) override { return device_.selectRecordingDevice(index); }
    bool selectPlayoutDevice(int index) override { return device_.selectPlayoutDevice(index); }
    bool setMicVolume(unsigned volume) override { return device_.setMicVolume(volume); }
    bool micVolume(unsigned& volume) override { return device_.micVolume(volume); }
    bool setSpeakerVolume(unsigned volume) override { return device_.setSpeakerVolume(volume); }
    bool speakerVolume(unsigned& volume) override { return device_.speakerVolume(volume); }
    std::uint64_t deviceChanges() override { return device_.deviceChanges(); }
    void setChangeHandler(ChangeHandler handler) override { device_.setChangeHandler(std::move(handler)); }
    bool startCapture(CaptureHandler handler) override { return device_.startCapture(std::move(handler)); }
    void stopCapture() override { device_.stopCapture(); }
    void stopPlayout() override { device_.stopPlayout(); }

    bool startPlayout(PlayoutHandler handler) override {
        return device_.startPlayout([this, handler](std::int16_t* samples, std::size_t count, int rateHz, int delayMs,
                                                    bool late) {
            holdUpIfStarving();
            handler(samples, count, rateHz, delayMs, late);
            const Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> lock(mutex_);
            asks_.push_back(now);
            if (late && !wasLate_) {
                lateRuns_.push_back(now);
            }
            wasLate_ = late;
            if (!late && rateHz == kRate) {
                played_.push_back({now, delayMs, Samples(samples, samples + count)});
            }
        });
    }

    std::vector<Played> played() {
        std::lock_guard<std::mutex> lock(mutex_);
        return played_;
    }
    std::optional<Clock::time_point> firstAskFrom(Clock::time_point from) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto ask = std::lower_bound(asks_.begin(), asks_.end(), from);
        return ask == asks_.end() ? std::nullopt : std::optional<Clock::time_point>(*ask);
    }
    std::vector<Clock::time_point> lateRuns() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lateRuns_;
    }
    // Holds requests up for kStarve every kStarveEvery from `from` to `until`.
    void starve(Clock::time_point from, Clock::time_point until) {
        std::lock_guard<std::mutex> lock(mutex_);
        nextStarve_ = from;
        starvesUntil_ = until;
    }
    Clock::time_point lastStarveEnded() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastStarveEnded_;
    }

private:
    void holdUpIfStarving() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const Clock::time_point now = Clock::now();
            if (now < nextStarve_ || now >= starvesUntil_) {
                return;
            }
            nextStarve_ += kStarveEvery;
        }
        std::this_thread::sleep_for(kStarve);
        std::lock_guard<std::mutex> lock(mutex_);
        lastStarveEnded_ = Clock::now();
    }

    AudioDeviceBackend& device_;
    std::mutex mutex_;
    std::vector<Clock::time_point> asks_;
    std::vector<Played> played_;
    bool wasLate_ = false;
    std::vector<Clock::time_point> lateRuns_;
    Clock::time_point nextStarve_ = Clock::time_point::max();
    Clock::time_point starvesUntil_ = Clock::time_point::min();
    Clock::time_point lastStarveEnded_{};
};

struct Burst {
    std::size_t tone;
    Clock::time_point said;
};

struct Heard {
    Clock::time_point handedAt;  // to the device
    double handedAfterMs;        // after it was said
    double mouthToEarMs;         // with the device's playout delay
    std::size_t burst;
};

// Where the played audio turns loud after a quiet stretch, which tone it is, and which burst
// of that tone said last before it.
std::vector<Heard> findHeard(const std::vector<WatchedDevice::Played>& played, const std::vector<Burst>& said) {
    Samples all;
    std::vector<Clock::time_point> handedAt;
    std::vector<int> deviceDelayMs;
    for (const auto& frame : played) {
        for (std::size_t i = 0; i < frame.samples.size(); ++i) {
            handedAt.push_back(frame.handedAt + std::chrono::microseconds(i * 1000000 / kRate));
            deviceDelayMs.push_back(frame.deviceDelayMs);
        }
        all.insert(all.end(), frame.samples.begin(), frame.samples.end());
    }
    std::vector<Heard> heard;
    const std::size_t quietBefore = kRate / 10;
    std::size_t lastLoud = 0;
    bool anyLoud = false;
    for (std::size_t i = 0; i + kFrame <= all.size(); ++i) {
        if (std::abs(all[i]) <= kHeardLevel) {
            continue;
        }
        const bool onset = !anyLoud || i - lastLoud > quietBefore;
        anyLoud = true;
        lastLoud = i;
        if (!onset) {
            continue;
        }
        const Samples window(all.begin() + static_cast<std::ptrdiff_t>(i),
                             all.begin() + static_cast<std::ptrdiff_t>(i + kFrame));
        std::vector<double> levels;
        for (const double hz : kToneHz) {
            levels.push_back(toneLevelDb(window, kRate, hz, kFrame));
        }
        const auto loudest = std::max_element(levels.begin(), levels.end());
        const std::size_t tone = static_cast<std::size_t>(loudest - levels.begin());
        const double level = *loudest;
        *loudest = -1e9;
        // A burst cut short or rebuilt by concealment is no clear tone: taken for another, it
        // would be matched with a burst a multiple of the spacing earlier.
        if (level - *std::max_element(levels.begin(), levels.end()) < kClearToneDb) {
            continue;
        }
        std::optional<std::size_t> burst;
        for (std::size_t b = 0; b < said.size() && said[b].said <= handedAt[i]; ++b) {
            if (said[b].tone == tone) {
                burst = b;
            }
        }
        if (burst) {
            const double handedAfterMs = msBetween(said[*burst].said, handedAt[i]);
            heard.push_back({handedAt[i], handedAfterMs, handedAfterMs + deviceDelayMs[i], *burst});
        }
    }
    return heard;
}

enum class Trouble { LateStart, MidCallStall, StarvedStretch };

// What a call with its trouble left to measure.
struct Call {
    std::vector<Burst> said;
    std::vector<Heard> heard;
    Clock::time_point troubleFrom;   // the stall or the starved stretch began
    Clock::time_point troubleUntil;  // the device asks again, or the stretch's last hold-up ended
    std::vector<Clock::time_point> lateRuns;
};

std::optional<Call> runCall(tlv::test::PulseAudioDaemon& server, Trouble trouble, std::string& failure) {
    auto backend = PulseAudioBackend::connect();
    if (!backend) {
        failure = "no sound server";
        return std::nullopt;
    }
    WatchedDevice device(*backend);
    std::optional<tlv::test::SoundServerStall> stall;
    Call call;
    Clock::time_point resumedAt;
    {
        VoiceEngineFixture bob(&device);
        VoiceEngineFixture alice;
        const int channel = bob.createReceiver();  // the playout stream is open once this returns
        const int troubleTick = trouble == Trouble::LateStart ? 0 : kTicksBeforeMidCallStall;
        const int ticks = troubleTick + (trouble == Trouble::StarvedStretch ? static_cast<int>(kStarvedFor / kTick) + kTicksAfterStarving
                                                                            : kStallTicks + kTicksAfterStall);
        Wire wire(*bob.network, channel);
        alice.createSender(wire, 0xA11CE);
        const Clock::time_point start = Clock::now();
        for (int tick = 0; tick < ticks; ++tick) {
            if (tick == troubleTick) {
                call.troubleFrom = Clock::now();
                if (trouble == Trouble::StarvedStretch) {
                    device.starve(call.troubleFrom, call.troubleFrom + kStarvedFor);
                } else {
                    stall.emplace(server.pid());
                }
            }
            if (trouble != Trouble::StarvedStretch && tick == troubleTick + kStallTicks) {
                stall.reset();
                resumedAt = Clock::now();
            }
            Samples frame(kFrame, 0);
            if (tick % kTicksBetweenBursts < kBurstTicks) {
                const std::size_t tone = static_cast<std::size_t>(tick / kTicksBetweenBursts) % kToneHz.size();
                if (tick % kTicksBetweenBursts == 0) {
                    call.said.push_back({tone, start + kTick * tick});
                }
                const Samples burst = sweep(0.01 * kBurstTicks, kToneHz[tone], kToneHz[tone]);
                const auto from = burst.begin() + static_cast<std::ptrdiff_t>((tick % kTicksBetweenBursts) * kFrame);
                std::copy(from, from + static_cast<std::ptrdiff_t>(kFrame), frame.begin());
            }
            // A microphone hands a block in once it has been said.
            std::this_thread::sleep_until(start + kTick * (tick + 1));
            alice.media->ExternalRecordingInsertData(frame.data(), kFrame, kRate, 0);
        }
    }
    if (trouble == Trouble::StarvedStretch) {
        call.troubleUntil = device.lastStarveEnded();
    } else {
        const std::optional<Clock::time_point> asksAgain = device.firstAskFrom(resumedAt);
        if (!asksAgain) {
            failure = "the device never asked again";
            return std::nullopt;
        }
        call.troubleUntil = *asksAgain;
    }
    call.heard = findHeard(device.played(), call.said);
    call.lateRuns = device.lateRuns();
    if (call.heard.empty()) {
        failure = "nothing heard";
        return std::nullopt;
    }
    return call;
}

// Each figure of a run by name.
using Figures = std::map<std::string, double>;

// Over the kSteadyOver before `until`.
std::optional<double> steady(const Call& call, Clock::time_point until, double Heard::*delay) {
    std::vector<double> values;
    for (const Heard& each : call.heard) {
        if (each.handedAt >= until - kSteadyOver && each.handedAt <= until) {
            values.push_back(each.*delay);
        }
    }
    return values.empty() ? std::nullopt : std::optional<double>(playout_figures::median(values));
}

std::optional<Figures> stallFigures(const Call& call, bool lateStart) {
    // Steady: before the stall mid-call, else at the end of the call.
    const Clock::time_point steadyUntil = lateStart ? call.heard.back().handedAt : call.troubleFrom;
    const std::optional<double> steadyMs = steady(call, steadyUntil, &Heard::mouthToEarMs);
    const std::optional<double> steadyHandedMs = steady(call, steadyUntil, &Heard::handedAfterMs);
    double latest = -1;
    double latestHanded = -1;
    std::optional<double> first;
    std::set<std::size_t> heardAround;
    const Clock::time_point asksAgain = call.troubleUntil;
    for (const Heard& each : call.heard) {
        if (each.handedAt >= asksAgain + 2s && each.handedAt < asksAgain + 3s) {
            latest = std::max(latest, each.mouthToEarMs);
            latestHanded = std::max(latestHanded, each.handedAfterMs);
        }
        if (!first && each.handedAt >= asksAgain) {
            first = each.mouthToEarMs;
        }
        const Clock::time_point said = call.said[each.burst].said;
        if (said >= call.troubleFrom && said < asksAgain + 3s) {
            heardAround.insert(each.burst);
        }
    }
    const auto saidAround = std::count_if(call.said.begin(), call.said.end(), [&](const Burst& burst) {
        return burst.said >= call.troubleFrom && burst.said < asksAgain + 3s;
    });
    if (!steadyMs || !steadyHandedMs || latest < 0 || !first || saidAround == 0) {
        return std::nullopt;
    }
    return Figures{{"steady_ms", *steadyMs},
                   {"excess_ms", latest - *steadyMs},
                   {"engine_excess_ms", latestHanded - *steadyHandedMs},
                   {"first_ms", *first},
                   {"heard", static_cast<double>(heardAround.size()) / static_cast<double>(saidAround)}};
}

// How long after the stretch `delay` came back to within kBackWithinMs of `steadyMs` to stay there
// for kBackFor; the time to the call's end when it did not.
double returnedS(const Call& call, double Heard::*delay, double steadyMs) {
    std::vector<playout_figures::DelaySample> samples;
    for (const Heard& each : call.heard) {
        samples.push_back({each.handedAt, each.*delay});
    }
    const playout_figures::DelayReturn found =
        playout_figures::delayReturn(samples, call.troubleUntil, steadyMs, kBackWithinMs, kBackFor);
    return msBetween(call.troubleUntil, found.stayed ? *found.since : call.heard.back().handedAt) / 1000;
}

std::optional<Figures> starvedFigures(const Call& call) {
    const std::optional<double> steadyMs = steady(call, call.troubleFrom, &Heard::mouthToEarMs);
    const std::optional<double> steadyHandedMs = steady(call, call.troubleFrom, &Heard::handedAfterMs);
    if (!steadyMs || !steadyHandedMs) {
        return std::nullopt;
    }
    double peak = 0;
    for (const Heard& each : call.heard) {
        if (each.handedAt >= call.troubleFrom) {
            peak = std::max(peak, each.mouthToEarMs);
        }
    }
    const Clock::time_point quietFrom = call.troubleUntil + kCatchUp;
    const auto underruns = std::count_if(call.lateRuns.begin(), call.lateRuns.end(),
                                         [&](Clock::time_point at) { return at >= quietFrom; });
    const double minutes = msBetween(quietFrom, call.heard.back().handedAt) / 60000;
    return Figures{{"steady_ms", *steadyMs},
                   {"returned_s", returnedS(call, &Heard::mouthToEarMs, *steadyMs)},
                   {"engine_returned_s", returnedS(call, &Heard::handedAfterMs, *steadyHandedMs)},
                   {"peak_ms", peak},
                   {"underruns_per_min", static_cast<double>(underruns) / minutes}};
}

void report(benchmark::State& state, const std::string& name, std::vector<double> values) {
    state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
    state.counters[name + "_median"] = playout_figures::median(values);
    state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
}

void measure(benchmark::State& state, Trouble trouble) {
    tlv::test::PulseAudioDaemon server({"module-null-sink sink_name=speaker"});
    if (!server.waitUntilListening()) {
        state.SkipWithError(server.exitReport().c_str());
        return;
    }
    for (auto _ : state) {
        std::vector<Figures> runs;
        for (int run = 0; run < kRuns; ++run) {
            std::string failure = "too few bursts heard to measure";
            const std::optional<Call> call = runCall(server, trouble, failure);
            const std::optional<Figures> figures =
                !call ? std::nullopt
                      : trouble == Trouble::StarvedStretch ? starvedFigures(*call)
                                                           : stallFigures(*call, trouble == Trouble::LateStart);
            if (!figures) {
                state.SkipWithError(failure.c_str());
                return;
            }
            runs.push_back(*figures);
        }
        for (const auto& [name, unused] : runs.front()) {
            std::vector<double> values;
            for (const Figures& run : runs) {
                values.push_back(run.at(name));
            }
            report(state, name, values);
        }
        state.counters["load_1min"] = bench::oneMinuteLoadAverage();
    }
}

void DeviceAsksFirstASecondLate(benchmark::State& state) {
    measure(state, Trouble::LateStart);
}

void DeviceStallsASecondMidCall(benchmark::State& state) {
    measure(state, Trouble::MidCallStall);
}

void EngineStarvedForThreeSeconds(benchmark::State& state) {
    measure(state, Trouble::StarvedStretch);
}

BENCHMARK(DeviceAsksFirstASecondLate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DeviceStallsASecondMidCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EngineStarvedForThreeSeconds)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tlv::voice::test

BENCHMARK_MAIN();
