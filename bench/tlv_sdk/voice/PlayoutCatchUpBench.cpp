// Mouth-to-ear of a call's audio through the voice engine and a PulseAudio daemon of the run's
// own: as the call starts on an idle sink, on one already playing a stream of 2 s latency (as
// ring sounds of other programs play), on one playing a stream of 40 ms latency (as the
// client's call sounds play), also on a sink the server suspended before that call sound began;
// when the playout device asks for nothing for a while: the daemon is
// stopped (SIGSTOP) right after Bob's playout stream opened, or after 7 s of the call, and let go
// (SIGCONT) one or two seconds later; when Bob's engine is starved: after 7 s of the call, for
// 3 s, the device's request waits 250 ms every 500 ms before the engine is asked, as a busy
// machine holds it up; when the packets of one burst are lost after 7 s of the call; and when
// after 7 s Alice's packets come numbered 5,000 behind, as from a sender that started over; when
// after 7 s her packets are held back on the way for 150 to 1,000 ms and then go on together, or
// for 200 ms every 2 s from then on; and when they come numbered 50 to 5,000 ahead or behind,
// their timestamps going on.
// Alice's engine is told silence with a 50 ms tone burst every 400 ms, 10 ms a tick in real
// time; her packets go in memory to Bob's engine, which plays them on the daemon's null sink. A
// burst is heard when Bob's engine hands it to the device plus the device's playout delay then
// (frames the device already passed are not heard); its tone, one of eight, tells which burst it
// is. Reference in the same run: the steady value, the median over the 3 s before the trouble
// mid-call, over the last 3 s at a call's start. Counters, each min/median/max over 3 runs:
// steady_ms; at a call's start and for a stall: excess_ms, the latest burst heard 2 to 3 s (4 to
// 5 s after a stall of two) after the device asks again less the steady value (goal: at most
// 40); engine_excess_ms, the same to where Bob's engine handed the burst to the device, without
// the device's own playout delay; asked_after_ms, how long after the call's start or the stall
// the device asked (again); first_ms, the first burst heard after it asks again, and
// first_over_steady_ms, that less the steady value (goal at a call's start: at most 40); heard,
// the share of the bursts said from the stall on to 3 s after the catch-up time that were heard
// (goal: 1), shortest_ms, the shortest of them (goal: at least 33 of 50, playing at most 1.5 times
// as fast); for the starved stretch and the loss: returned_s, how long after it mouth-to-ear
// came back to within 20 ms of steady to stay there for 2 s (goal: at most 15 after the stretch,
// 5 after the loss; 20, the rest of the call, when it did not), engine_returned_s
// the same without the device's delay, peak_ms the largest after the stretch began, and
// underruns_per_min from 0.5 s after the stretch to the call's end, 20 s after it (runs of frames
// the device told late; goal: at most 1), beside underruns_before_per_min, the same from 2 s
// into the call to the trouble: underruns of a machine that keeps the sound server or the feeding
// thread from running, whatever playout does; for the sender that started over or renumbered, as
// for a stall from the first packet numbered anew: first_over_steady_ms (goal: at most 40, no
// silence) and heard (goal: 1); for the packets held back, as for a stall from the end of the
// (last) hold, heard (goal: 1), peak_ms, returned_s, how long after the (last) hold the delay
// came back to within 20 ms of steady to stay there, and back_within_40ms_s, the same within
// 40 ms (goal: at most 5 after a single hold); and the one-minute load average.
#include "tlv_sdk/voice/devices/PulseAudioBackend.h"

#include "bench/common/LoadAverage.h"
#include "bench/tlv_sdk/voice/DelayReturn.h"
#include "tests/tlv_sdk/support/ChildProcess.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/tlv_sdk/support/SoundServerStall.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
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
constexpr int kBurstTicks = 5;
constexpr std::array<double, 8> kToneHz = {500, 700, 900, 1100, 1300, 1500, 1700, 1900};
constexpr std::int16_t kHeardLevel = 2000;
// How much louder than any other the tone of a burst heard must be.
constexpr double kClearToneDb = 6;
constexpr int kTicksBeforeMidCallStall = 700;
constexpr int kTicksOfCallStart = 800;
constexpr int kTicksAfterStall = 800;
constexpr auto kSteadyOver = 3s;
constexpr auto kStarvedFor = 3s;
constexpr auto kStarve = 250ms;
constexpr auto kStarveEvery = 500ms;
constexpr int kTicksAfterStarving = 2000;
constexpr auto kCatchUp = 500ms;
constexpr auto kSettled = 2s;  // into the call: playout started
constexpr double kBackWithinMs = 20;
// After packets held back on the way: the goal's band.
constexpr double kHeldBackWithinMs = 40;
constexpr auto kBackFor = 2s;
constexpr int kRuns = 3;
constexpr std::uint16_t kRestartBehind = 5000;
constexpr int kSpikes = 4;
constexpr auto kSpikeEvery = 2s;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return playout_figures::millis(to - from);
}

// Alice's packets straight into Bob's channel, but for those lost as told, numbered on from
// where a sender that started over or renumbered would, and held back on the way as told: those
// go on together with the first packet sent after the hold.
class Wire : public Transport {
public:
    Wire(VoENetwork& network, int channel) : network_(network), channel_(channel) {}
    int SendPacket(int, const void* data, std::size_t length) override {
        if (toLose_.load() > 0) {
            --toLose_;
            return static_cast<int>(length);
        }
        std::vector<std::uint8_t> packet(static_cast<const std::uint8_t*>(data),
                                         static_cast<const std::uint8_t*>(data) + length);
        if (behind_.load() != 0 && packet.size() >= 4) {
            const auto sequence = static_cast<std::uint16_t>(((packet[2] << 8) | packet[3]) - behind_.load());
            packet[2] = static_cast<std::uint8_t>(sequence >> 8);
            packet[3] = static_cast<std::uint8_t>(sequence & 0xFF);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        held_.push_back(std::move(packet));
        if (Clock::now() >= holdUntil_) {
            for (const auto& each : held_) {
                network_.ReceivedRTPPacket(channel_, each.data(), each.size());
            }
            held_.clear();
        }
        return static_cast<int>(length);
    }
    void lose(int packets) { toLose_ = packets; }
    // From now on the packets come numbered `packets` behind, their timestamps going on.
    void startOverBehind(std::uint16_t packets) { behind_ = packets; }
    void holdUntil(Clock::time_point until) {
        std::lock_guard<std::mutex> lock(mutex_);
        holdUntil_ = until;
    }
    int SendRTCPPacket(int, const void*, std::size_t length) override { return static_cast<int>(length); }

private:
    VoENetwork& network_;
    const int channel_;
    std::atomic<int> toLose_{0};
    std::atomic<std::uint16_t> behind_{0};
    std::mutex mutex_;
    Clock::time_point holdUntil_{};
    std::vector<std::vector<std::uint8_t>> held_;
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

    std::vector<Device> recordingDevices() override { return device_.recordingDevices(); }
    std::vector<Device> playoutDevices() override { return device_.playoutDevices(); }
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
                                                    bool late, int stoodStillMs) {
            holdUpIfStarving();
            handler(samples, count, rateHz, delayMs, late, stoodStillMs);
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
    double lengthMs;             // from its onset to where it goes quiet for longer than 5 ms
};

// Audio below the heard level for longer than this (5 ms) ends a burst.
constexpr std::size_t kQuietBetweenBursts = kRate / 200;

// From `onset` to where the audio goes quiet.
double loudForMs(const Samples& all, std::size_t onset) {
    std::size_t last = onset;
    for (std::size_t i = onset; i < all.size() && i - last <= kQuietBetweenBursts; ++i) {
        if (std::abs(all[i]) > kHeardLevel) {
            last = i;
        }
    }
    return static_cast<double>(last - onset) * 1000.0 / kRate;
}

// Where a burst's tone begins in the played audio, and which burst of that tone said last before
// it. The tone is looked at where the audio turns loud after going quiet, and every 10 ms while
// it stays loud: catching up leaves the pauses between bursts out, so that one can follow the one
// before within a few ms or at once.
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
    std::size_t lastLoud = 0;
    std::size_t lookedAt = 0;
    bool anyLoud = false;
    for (std::size_t i = 0; i + kFrame <= all.size(); ++i) {
        if (std::abs(all[i]) <= kHeardLevel) {
            continue;
        }
        const bool onset = !anyLoud || i - lastLoud > kQuietBetweenBursts;
        anyLoud = true;
        lastLoud = i;
        if (!onset && i < lookedAt + kFrame) {
            continue;
        }
        lookedAt = i;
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
        // Playout only goes on: the tone of the burst heard last, or of one before it, is that
        // burst again after a dip, or concealment's.
        if (burst && (heard.empty() || *burst > heard.back().burst)) {
            const double handedAfterMs = msBetween(said[*burst].said, handedAt[i]);
            heard.push_back({handedAt[i], handedAfterMs, handedAfterMs + deviceDelayMs[i], *burst, loudForMs(all, i)});
        }
    }
    return heard;
}

enum class Trouble {
    CallStart,
    CallStartOnABusySink,
    CallStartBesideACallSound,
    CallStartOnASuspendedSink,
    LateStart,
    MidCallStall,
    StarvedStretch,
    OneBurstLost,
    SenderStartsOver,
    Renumbered,
    Held,
    HeldEvery2s
};

struct Scenario {
    Trouble trouble;
    int stallTicks = 0;  // how long the device stands still, or the packets are held back
    std::uint16_t behind = kRestartBehind;  // numbers, of a sender that starts over or renumbers
};

bool startsTheCall(Trouble trouble) {
    return trouble == Trouble::CallStart || trouble == Trouble::CallStartOnABusySink ||
           trouble == Trouble::CallStartBesideACallSound || trouble == Trouble::CallStartOnASuspendedSink ||
           trouble == Trouble::LateStart;
}

// What a call with its trouble left to measure.
struct Call {
    std::vector<Burst> said;
    std::vector<Heard> heard;
    Clock::time_point troubleFrom;   // the call, the stall, the starved stretch or the loss began
    Clock::time_point troubleUntil;  // the device asks (again), the stretch's last hold-up ended, the loss
    std::vector<Clock::time_point> lateRuns;
};

// 6 s of silence as a WAV file, for a stream that holds the sink as ring sounds do.
std::string silenceFile(tlv::test::PulseAudioDaemon& server) {
    const std::string path = server.path("ring.wav");
    const std::uint32_t dataBytes = 6 * kRate * 2;
    std::ofstream file(path, std::ios::binary);
    auto put = [&file](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            file.put(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    file << "RIFF";
    put(36 + dataBytes, 4);
    file << "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(kRate, 4);
    put(kRate * 2, 4);
    put(2, 2);
    put(16, 2);
    file << "data";
    put(dataBytes, 4);
    for (std::uint32_t i = 0; i < dataBytes; ++i) {
        file.put(0);
    }
    return path;
}

// True once the sound server has suspended the sink for want of streams, as a speaker nothing
// played on for a while is.
bool waitUntilSuspended(tlv::test::PulseAudioDaemon& server) {
    const Clock::time_point deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        tlv::test::ChildProcess pactl({"pactl", "list", "short", "sinks"}, server.path("pactl.log"));
        pactl.waitForExit();
        if (pactl.output().find("SUSPENDED") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

int ticksOf(const Scenario& scenario) {
    switch (scenario.trouble) {
    case Trouble::CallStart:
    case Trouble::CallStartOnABusySink:
    case Trouble::CallStartBesideACallSound:
    case Trouble::CallStartOnASuspendedSink:
        return kTicksOfCallStart;
    case Trouble::LateStart:
        return scenario.stallTicks + kTicksAfterStall;
    case Trouble::MidCallStall:
        return kTicksBeforeMidCallStall + scenario.stallTicks + kTicksAfterStall;
    case Trouble::StarvedStretch:
        return kTicksBeforeMidCallStall + static_cast<int>(kStarvedFor / kTick) + kTicksAfterStarving;
    case Trouble::OneBurstLost:
        return kTicksBeforeMidCallStall + kTicksAfterStarving;
    case Trouble::SenderStartsOver:
    case Trouble::Renumbered:
        return kTicksBeforeMidCallStall + kTicksAfterStall;
    case Trouble::Held:
        return kTicksBeforeMidCallStall + scenario.stallTicks + kTicksAfterStarving;
    case Trouble::HeldEvery2s:
        return kTicksBeforeMidCallStall + static_cast<int>(kSpikes * kSpikeEvery / kTick) + kTicksAfterStall;
    }
    return 0;
}

std::optional<Call> runCall(tlv::test::PulseAudioDaemon& server, const Scenario& scenario, std::string& failure) {
    auto backend = PulseAudioBackend::connect();
    if (!backend) {
        failure = "no sound server";
        return std::nullopt;
    }
    WatchedDevice device(*backend);
    std::optional<tlv::test::SoundServerStall> stall;
    std::optional<tlv::test::ChildProcess> ring;
    const bool suspended = scenario.trouble == Trouble::CallStartOnASuspendedSink;
    if (suspended && !waitUntilSuspended(server)) {
        failure = "the sink did not suspend";
        return std::nullopt;
    }
    if (scenario.trouble == Trouble::CallStartOnABusySink || scenario.trouble == Trouble::CallStartBesideACallSound ||
        suspended) {
        const bool callSound = scenario.trouble != Trouble::CallStartOnABusySink;
        ring.emplace(std::vector<std::string>{"paplay", callSound ? "--latency-msec=40" : "--latency-msec=2000",
                                              silenceFile(server)},
                     server.path("paplay.log"));
        // Playing by the time the call starts; the call sound rings a while before the answer, past
        // the block an idle or resumed null sink renders at once (2 s) and in which it takes no
        // new stream.
        std::this_thread::sleep_for(callSound ? 2500ms : 500ms);
    }
    const Trouble trouble = scenario.trouble;
    Call call;
    Clock::time_point resumedAt;
    {
        VoiceEngineFixture bob(&device);
        const int channel = bob.createReceiver();  // the playout stream is open once this returns
        const int troubleTick = startsTheCall(trouble) ? 0 : kTicksBeforeMidCallStall;
        const bool stalls = trouble == Trouble::LateStart || trouble == Trouble::MidCallStall;
        const int ticks = ticksOf(scenario);
        Wire wire(*bob.network, channel);
        // Gone before the wire: its engine sends into it to the end.
        VoiceEngineFixture alice;
        alice.createSender(wire, 0xA11CE);
        const Clock::time_point start = Clock::now();
        for (int tick = 0; tick < ticks; ++tick) {
            if (tick == troubleTick) {
                call.troubleFrom = Clock::now();
                if (trouble == Trouble::StarvedStretch) {
                    device.starve(call.troubleFrom, call.troubleFrom + kStarvedFor);
                } else if (stalls) {
                    stall.emplace(server.pid());
                }
            }
            if (stalls && tick == troubleTick + scenario.stallTicks) {
                stall.reset();
                resumedAt = Clock::now();
            }
            // The packets of the first burst from the trouble's time on.
            if (trouble == Trouble::OneBurstLost && tick >= troubleTick && tick % kTicksBetweenBursts == 0 &&
                tick < troubleTick + kTicksBetweenBursts) {
                call.troubleFrom = call.troubleUntil = Clock::now();
                wire.lose((kBurstTicks + 1) / 2);
            }
            if ((trouble == Trouble::SenderStartsOver || trouble == Trouble::Renumbered) && tick == troubleTick) {
                call.troubleFrom = call.troubleUntil = Clock::now();
                wire.startOverBehind(scenario.behind);
            }
            const int spikeEveryTicks = static_cast<int>(kSpikeEvery / kTick);
            const bool spikes = trouble == Trouble::Held || trouble == Trouble::HeldEvery2s;
            if (spikes && tick >= troubleTick && (tick - troubleTick) % spikeEveryTicks == 0 &&
                (trouble == Trouble::HeldEvery2s ? tick < troubleTick + kSpikes * spikeEveryTicks : tick == troubleTick)) {
                const Clock::time_point now = Clock::now();
                call.troubleFrom = tick == troubleTick ? now : call.troubleFrom;
                call.troubleUntil = now + kTick * scenario.stallTicks;
                wire.holdUntil(call.troubleUntil);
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
    } else if (trouble != Trouble::OneBurstLost && trouble != Trouble::SenderStartsOver &&
               trouble != Trouble::Renumbered && trouble != Trouble::Held && trouble != Trouble::HeldEvery2s) {
        const Clock::time_point from = trouble == Trouble::LateStart || trouble == Trouble::MidCallStall ? resumedAt
                                                                                                           : call.troubleFrom;
        const std::optional<Clock::time_point> asksAgain = device.firstAskFrom(from);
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

// `catchUp`: how long the device's asking again may take to bring the delay back.
std::optional<Figures> stallFigures(const Call& call, bool callStart, Clock::duration catchUp) {
    // Steady: before the stall mid-call, else at the end of the call.
    const Clock::time_point steadyUntil = callStart ? call.heard.back().handedAt : call.troubleFrom;
    const std::optional<double> steadyMs = steady(call, steadyUntil, &Heard::mouthToEarMs);
    const std::optional<double> steadyHandedMs = steady(call, steadyUntil, &Heard::handedAfterMs);
    double latest = -1;
    double latestHanded = -1;
    std::optional<double> first;
    std::set<std::size_t> heardAround;
    double shortestMs = kBurstTicks * 10;
    const Clock::time_point asksAgain = call.troubleUntil;
    const Clock::time_point aroundUntil = asksAgain + catchUp + 1s;
    for (const Heard& each : call.heard) {
        if (each.handedAt >= asksAgain + catchUp && each.handedAt < asksAgain + catchUp + 1s) {
            latest = std::max(latest, each.mouthToEarMs);
            latestHanded = std::max(latestHanded, each.handedAfterMs);
        }
        if (!first && each.handedAt >= asksAgain) {
            first = each.mouthToEarMs;
        }
        const Clock::time_point said = call.said[each.burst].said;
        if (said >= call.troubleFrom && said < aroundUntil) {
            heardAround.insert(each.burst);
            shortestMs = std::min(shortestMs, each.lengthMs);
        }
    }
    const auto saidAround = std::count_if(call.said.begin(), call.said.end(), [&](const Burst& burst) {
        return burst.said >= call.troubleFrom && burst.said < aroundUntil;
    });
    if (!steadyMs || !steadyHandedMs || latest < 0 || !first || saidAround == 0) {
        return std::nullopt;
    }
    return Figures{{"steady_ms", *steadyMs},
                   {"excess_ms", latest - *steadyMs},
                   {"engine_excess_ms", latestHanded - *steadyHandedMs},
                   {"first_ms", *first},
                   {"first_over_steady_ms", *first - *steadyMs},
                   {"asked_after_ms", msBetween(call.troubleFrom, asksAgain)},
                   {"heard", static_cast<double>(heardAround.size()) / static_cast<double>(saidAround)},
                   {"shortest_ms", shortestMs}};
}

// How long after the stretch `delay` came back to within `withinMs` of `steadyMs` to stay there
// for kBackFor; the time to the call's end when it did not.
double returnedS(const Call& call, double Heard::*delay, double steadyMs, double withinMs = kBackWithinMs) {
    std::vector<playout_figures::DelaySample> samples;
    for (const Heard& each : call.heard) {
        samples.push_back({each.handedAt, each.*delay});
    }
    const playout_figures::DelayReturn found =
        playout_figures::delayReturn(samples, call.troubleUntil, steadyMs, withinMs, kBackFor);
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
    const auto underrunsPerMin = [&call](Clock::time_point from, Clock::time_point until) {
        const auto underruns = std::count_if(call.lateRuns.begin(), call.lateRuns.end(),
                                             [&](Clock::time_point at) { return at >= from && at < until; });
        return static_cast<double>(underruns) / (msBetween(from, until) / 60000);
    };
    return Figures{{"steady_ms", *steadyMs},
                   {"returned_s", returnedS(call, &Heard::mouthToEarMs, *steadyMs)},
                   {"engine_returned_s", returnedS(call, &Heard::handedAfterMs, *steadyHandedMs)},
                   {"peak_ms", peak},
                   {"underruns_per_min", underrunsPerMin(call.troubleUntil + kCatchUp, call.heard.back().handedAt)},
                   {"underruns_before_per_min", underrunsPerMin(call.said.front().said + kSettled, call.troubleFrom)}};
}

// As for a stall from the end of the (last) hold, with how long the delay took to come back.
std::optional<Figures> heldFigures(const Call& call, Clock::duration catchUp) {
    std::optional<Figures> figures = stallFigures(call, false, catchUp);
    const std::optional<Figures> starved = starvedFigures(call);
    if (!figures || !starved) {
        return std::nullopt;
    }
    (*figures)["returned_s"] = starved->at("returned_s");
    (*figures)["back_within_40ms_s"] =
        returnedS(call, &Heard::mouthToEarMs, starved->at("steady_ms"), kHeldBackWithinMs);
    (*figures)["peak_ms"] = starved->at("peak_ms");
    return figures;
}

void report(benchmark::State& state, const std::string& name, std::vector<double> values) {
    state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
    state.counters[name + "_median"] = playout_figures::median(values);
    state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
}

void measure(benchmark::State& state, const Scenario& scenario) {
    std::vector<std::string> modules{"module-null-sink sink_name=speaker"};
    if (scenario.trouble == Trouble::CallStartOnASuspendedSink) {
        modules.push_back("module-suspend-on-idle timeout=1");
    }
    tlv::test::PulseAudioDaemon server(modules);
    if (!server.waitUntilListening()) {
        state.SkipWithError(server.exitReport().c_str());
        return;
    }
    const Trouble trouble = scenario.trouble;
    // A stall of two seconds takes twice as long to catch up, at 1.5 times the speed, as one of one.
    const Clock::duration catchUp = 2 * std::max(1000ms, kTick * scenario.stallTicks);
    for (auto _ : state) {
        std::vector<Figures> runs;
        for (int run = 0; run < kRuns; ++run) {
            std::string failure = "too few bursts heard to measure";
            const std::optional<Call> call = runCall(server, scenario, failure);
            const bool held = trouble == Trouble::Held || trouble == Trouble::HeldEvery2s;
            const std::optional<Figures> figures =
                !call ? std::nullopt
                : trouble == Trouble::StarvedStretch || trouble == Trouble::OneBurstLost ? starvedFigures(*call)
                : held ? heldFigures(*call, catchUp)
                       : stallFigures(*call, startsTheCall(trouble), catchUp);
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

void CallStartsOnAnIdleSink(benchmark::State& state) {
    measure(state, {Trouble::CallStart});
}

void CallStartsOnASinkPlayingAStreamOf2sLatency(benchmark::State& state) {
    measure(state, {Trouble::CallStartOnABusySink});
}

void CallStartsOnASinkPlayingACallSound(benchmark::State& state) {
    measure(state, {Trouble::CallStartBesideACallSound});
}

void CallStartsOnASuspendedSinkBesideACallSound(benchmark::State& state) {
    measure(state, {Trouble::CallStartOnASuspendedSink});
}

void DeviceAsksFirstASecondLate(benchmark::State& state) {
    measure(state, {Trouble::LateStart, 100});
}

void DeviceStallsASecondMidCall(benchmark::State& state) {
    measure(state, {Trouble::MidCallStall, 100});
}

void DeviceStallsTwoSecondsMidCall(benchmark::State& state) {
    measure(state, {Trouble::MidCallStall, 200});
}

void EngineStarvedForThreeSeconds(benchmark::State& state) {
    measure(state, {Trouble::StarvedStretch});
}

void OneBurstLost(benchmark::State& state) {
    measure(state, {Trouble::OneBurstLost});
}

void SenderStartsOver5000Behind(benchmark::State& state) {
    measure(state, {Trouble::SenderStartsOver});
}

void PacketsHeld150msMidCall(benchmark::State& state) {
    measure(state, {Trouble::Held, 15});
}

void PacketsHeld300msMidCall(benchmark::State& state) {
    measure(state, {Trouble::Held, 30});
}

void PacketsHeld500msMidCall(benchmark::State& state) {
    measure(state, {Trouble::Held, 50});
}

void PacketsHeld1000msMidCall(benchmark::State& state) {
    measure(state, {Trouble::Held, 100});
}

void PacketsHeld200msEvery2s(benchmark::State& state) {
    measure(state, {Trouble::HeldEvery2s, 20});
}

void Renumbered50Ahead(benchmark::State& state) {
    measure(state, {Trouble::Renumbered, 0, static_cast<std::uint16_t>(-50)});
}

void Renumbered1084Ahead(benchmark::State& state) {
    measure(state, {Trouble::Renumbered, 0, static_cast<std::uint16_t>(-1084)});
}

void Renumbered5000Ahead(benchmark::State& state) {
    measure(state, {Trouble::Renumbered, 0, static_cast<std::uint16_t>(-5000)});
}

void Renumbered215Behind(benchmark::State& state) {
    measure(state, {Trouble::Renumbered, 0, 215});
}

BENCHMARK(CallStartsOnAnIdleSink)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CallStartsOnASinkPlayingAStreamOf2sLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CallStartsOnASinkPlayingACallSound)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CallStartsOnASuspendedSinkBesideACallSound)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DeviceAsksFirstASecondLate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DeviceStallsASecondMidCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DeviceStallsTwoSecondsMidCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EngineStarvedForThreeSeconds)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OneBurstLost)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SenderStartsOver5000Behind)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PacketsHeld150msMidCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PacketsHeld300msMidCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PacketsHeld500msMidCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PacketsHeld1000msMidCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PacketsHeld200msEvery2s)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Renumbered50Ahead)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Renumbered1084Ahead)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Renumbered5000Ahead)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Renumbered215Behind)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tlv::voice::test

BENCHMARK_MAIN();
