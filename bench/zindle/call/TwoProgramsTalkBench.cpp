// What two real zindle programs hear of each other's first words after the answer, and when both
// talk at once. Each program has a sound server of its own: its microphone is the monitor of a
// null sink "mic" (remapped, as monitors are no microphones to the engine), fed in real time
// from the start on, through the ring, with 50 ms tone bursts: Alice's every 500 ms at eight
// pitches from 500 to 1900 Hz in turn, Bob's every 480 ms at eight from 2100 to 3500 Hz (his
// bursts slide along hers, so that some are said while hers play at his end and the other way
// round). Each program's speaker sink "speaker" is recorded from its monitor. Alice calls Bob
// with her conversation's camera button, Bob clicks Answer with video in his ring window (the
// moment xdotool has sent the click) as soon as it shows, or once it has rung 2.5 s as for a
// person who hears it first, and Alice hangs up 12 s after the click. A burst is said when its
// first sample leaves the "mic" sink and heard when its pitch first shows in the other speaker's
// recording, each by the sound server's account of the stream's latency on the steady clock (a
// few ms); a burst heard is matched with the latest one of its pitch said before it.
// Sink setups: an idle null sink; the same with module-suspend-on-idle (timeout 1 s; the speaker
// is recorded only during calls, and calls are 3 s apart, so it suspends between them); and a
// busy one, a stream of 20 ms latency playing silence into it throughout. Three calls a setup.
// Counters, each _min/_median/_max over the calls: rang_ms, from the ring window showing to the
// answer click; per direction (alice_to_bob_, bob_to_alice_): heard, the share of the bursts
// said from 0.3 s to 10 s after the click that were heard (goal: 1); first_said_ms, when the
// first burst heard of those said after the click was said, after the click;
// first_over_steady_ms, its delay less steady_ms, the median delay of the bursts said 5 to 10 s
// after the click (goal: at most 40); shortest_ms, the shortest burst heard of those said from
// 0.3 s to 10 s (goal: about 50); double_talk_lost and double_talk_short, bursts said from 0.3 s
// after the click to 1 s before the hang-up that were not heard, or heard shorter than 40 ms
// (goal: none). Each call's figures and load average are printed on stderr, with the bursts
// lost; the programs' output is kept in test-output. Needs a display: run it under xvfb-run.
#include "bench/common/LoadAverage.h"
#include "bench/tlv_sdk/voice/DelayReturn.h"
#include "bench/zindle/call/EngineProcesses.h"
#include "bench/zindle/call/SpokenBursts.h"
#include "bench/zindle/call/TimedSound.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/zindle/qtwidget/endtoend/CallingClient.h"
#include "tests/zindle/qtwidget/endtoend/OneToOneVideoCall.h"
#include "tests/zindle/support/CallServices.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace call_bench;
using tlv::voice::playout_figures::median;
using namespace std::chrono_literals;

constexpr int kCalls = 3;
constexpr auto kAliceEvery = 500ms;
constexpr auto kBobEvery = 480ms;
constexpr auto kFirstWordsFrom = 300ms;
constexpr auto kFirstWordsUntil = 10s;
constexpr auto kSteadyFrom = 5s;
constexpr auto kCallLasts = 12s;
constexpr auto kLastCountedBeforeHangUp = 1s;
constexpr auto kBetweenCalls = 3s;
// A burst heard later than this after the latest of its pitch was said is taken for no burst.
constexpr auto kLongestDelay = 2s;
constexpr double kShortMs = 40;
constexpr auto kFeedLatency = 30ms;
constexpr auto kBusyLatency = 20ms;
constexpr int kToolWaitMs = 10000;
constexpr auto kRingHeard = 2500ms;

const std::vector<double> kAliceTonesHz{500, 700, 900, 1100, 1300, 1500, 1700, 1900};
const std::vector<double> kBobTonesHz{2100, 2300, 2500, 2700, 2900, 3100, 3300, 3500};

enum class Sinks { Idle, Suspending, Busy };

double msBetween(SoundClock::time_point from, SoundClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One person's sound server: a speaker, and a microphone the benchmark talks into.
struct Surroundings {
    explicit Surroundings(Sinks sinks) : sound(modules(sinks)) {}

    static std::vector<std::string> modules(Sinks sinks)
    {
        std::vector<std::string> loaded{"module-null-sink sink_name=speaker", "module-null-sink sink_name=mic",
                                        "module-remap-source source_name=microphone master=mic.monitor"};
        if (sinks == Sinks::Suspending)
            loaded.push_back("module-suspend-on-idle timeout=1");
        return loaded;
    }
    std::string server() const { return "unix:" + sound.path("native"); }

    // Empty once the server runs with the speaker and microphone as its defaults.
    std::string start()
    {
        if (!sound.waitUntilListening())
            return sound.exitReport();
        for (const auto &[what, device] : {std::pair{"set-default-sink", "speaker"}, {"set-default-source", "microphone"}}) {
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"), {QStringLiteral("--server=") + QString::fromStdString(server()),
                                                  QString::fromLatin1(what), QString::fromLatin1(device)});
            if (!pactl.waitForFinished(kToolWaitMs) || pactl.exitCode() != 0)
                return std::string("pactl ") + what + " failed: " + pactl.readAllStandardError().toStdString();
        }
        return {};
    }

    tlv::test::PulseAudioDaemon sound;
};

// A burst heard: which, how long after it was said, and for how long.
struct Heard {
    std::size_t burst;
    double delayMs;
    double lengthMs;
};

// One way of a call: who talks, and what the other's speaker recorded.
struct Direction {
    const SpokenBursts &talker;
    std::size_t firstTone; // the talker's first pitch among all listened for
    const RealTimeFeed &mouth;
    const TimedRecording &ear;
};

// When each burst said so far was said, from the first on.
std::vector<SoundClock::time_point> saidTimes(const Direction &way)
{
    std::vector<SoundClock::time_point> said;
    while (const auto at = way.mouth.playedAt().at(way.talker.startOf(said.size())))
        said.push_back(*at);
    return said;
}

std::map<std::size_t, Heard> heardBursts(const Direction &way, const std::vector<SoundClock::time_point> &said)
{
    std::vector<double> allTones = kAliceTonesHz;
    allTones.insert(allTones.end(), kBobTonesHz.begin(), kBobTonesHz.end());
    std::map<std::size_t, Heard> heard;
    std::optional<std::size_t> last;
    for (const ToneRun &run : toneRuns(way.ear.samples(), kSoundRate, allTones)) {
        if (run.tone < way.firstTone || run.tone >= way.firstTone + way.talker.tonesHz().size())
            continue;
        const auto heardAt = way.ear.recordedAt().at(run.firstSample);
        if (!heardAt)
            continue;
        std::optional<std::size_t> burst;
        for (std::size_t b = 0; b < said.size() && said[b] <= *heardAt; ++b) {
            if (way.talker.toneOf(b) == run.tone - way.firstTone && *heardAt - said[b] < kLongestDelay)
                burst = b;
        }
        if (!burst || (last && *burst < *last))
            continue;
        // Playout only goes on: a burst's pitch again after a dip is that burst still, heard for
        // as long as its pitch was clear in all.
        if (last && *burst == *last) {
            heard[*burst].lengthMs += run.lengthMs;
            continue;
        }
        last = burst;
        heard[*burst] = {*burst, msBetween(said[*burst], *heardAt), run.lengthMs};
    }
    return heard;
}

using Figures = std::map<std::string, double>;

Figures directionFigures(const Direction &way, const std::string &name, SoundClock::time_point answered,
                         SoundClock::time_point hungUp)
{
    const std::vector<SoundClock::time_point> said = saidTimes(way);
    const std::map<std::size_t, Heard> heard = heardBursts(way, said);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto saidBetween = [&](std::size_t b, SoundClock::time_point from, SoundClock::time_point until) {
        return said[b] >= from && said[b] <= until;
    };
    int firstWords = 0;
    int firstWordsHeard = 0;
    double shortest = nan;
    std::optional<Heard> first;
    std::vector<double> steadyDelays;
    int lost = 0;
    int shortOnes = 0;
    std::string lostList;
    for (std::size_t b = 0; b < said.size(); ++b) {
        const auto found = heard.find(b);
        const bool wasHeard = found != heard.end();
        if (wasHeard && !first && said[b] >= answered)
            first = found->second;
        if (saidBetween(b, answered + kFirstWordsFrom, answered + kFirstWordsUntil)) {
            ++firstWords;
            if (wasHeard) {
                ++firstWordsHeard;
                shortest = std::isnan(shortest) ? found->second.lengthMs : std::min(shortest, found->second.lengthMs);
            }
        }
        if (wasHeard && saidBetween(b, answered + kSteadyFrom, answered + kFirstWordsUntil))
            steadyDelays.push_back(found->second.delayMs);
        if (saidBetween(b, answered + kFirstWordsFrom, hungUp - kLastCountedBeforeHangUp)) {
            if (!wasHeard) {
                ++lost;
                lostList += " #" + std::to_string(b) + "@" + std::to_string(int(msBetween(answered, said[b]))) + "ms";
            } else if (found->second.lengthMs < kShortMs) {
                ++shortOnes;
                lostList += " short#" + std::to_string(b) + "@" + std::to_string(int(msBetween(answered, said[b])))
                            + "ms:" + std::to_string(int(found->second.lengthMs)) + "ms";
            }
        }
    }
    const double steady = median(steadyDelays);
    Figures figures{
        {name + "heard", firstWords > 0 ? double(firstWordsHeard) / firstWords : nan},
        {name + "first_said_ms", first ? msBetween(answered, said[first->burst]) : nan},
        {name + "first_over_steady_ms", first ? first->delayMs - steady : nan},
        {name + "steady_ms", steady},
        {name + "shortest_ms", shortest},
        {name + "double_talk_lost", double(lost)},
        {name + "double_talk_short", double(shortOnes)},
    };
    std::fprintf(stderr, "  %sheard %d/%d, first said %.0f ms after the click (%.0f ms over steady %.0f), shortest %.0f ms; double talk lost %d short %d%s%s\n",
                 name.c_str(), firstWordsHeard, firstWords, figures[name + "first_said_ms"],
                 figures[name + "first_over_steady_ms"], steady, shortest, lost, shortOnes,
                 lostList.empty() ? "" : ":", lostList.c_str());
    return figures;
}

void report(benchmark::State &state, const std::string &name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    state.counters[name + "_min"] = values.front();
    state.counters[name + "_median"] = median(values);
    state.counters[name + "_max"] = values.back();
}

// The programs' output is read while the benchmark waits, so that neither blocks on it.
void waitReadingOutput(SoundClock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SoundClock::now());
    if (left.count() > 0)
        QTest::qWait(int(left.count()));
}

// Ends the programs also when a call failed.
struct ProgramsStop {
    std::vector<CallingClient *> programs;
    std::string setup;
    ~ProgramsStop()
    {
        for (CallingClient *program : programs)
            program->stop();
        programs[0]->keepOutput(QStringLiteral("two_programs_talk_%1_alice").arg(QString::fromStdString(setup)));
        programs[1]->keepOutput(QStringLiteral("two_programs_talk_%1_bob").arg(QString::fromStdString(setup)));
    }
};

void measure(benchmark::State &state, Sinks sinks, const std::string &setup, std::chrono::milliseconds ringsFor)
{
    CallServices services;
    const QString failure = services.start();
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    Surroundings aliceSound(sinks);
    Surroundings bobSound(sinks);
    for (Surroundings *sound : {&aliceSound, &bobSound}) {
        const std::string soundFailure = sound->start();
        if (!soundFailure.empty()) {
            state.SkipWithError(soundFailure.c_str());
            return;
        }
    }
    const SpokenBursts aliceSays(kAliceTonesHz, kAliceEvery);
    const SpokenBursts bobSays(kBobTonesHz, kBobEvery);
    RealTimeFeed aliceMouth(aliceSound.server(), "mic", kFeedLatency,
                            [&](std::size_t first, std::vector<std::int16_t> &block) { aliceSays.fill(first, block); });
    RealTimeFeed bobMouth(bobSound.server(), "mic", kFeedLatency,
                          [&](std::size_t first, std::vector<std::int16_t> &block) { bobSays.fill(first, block); });
    std::vector<std::unique_ptr<RealTimeFeed>> feeds;
    if (sinks == Sinks::Busy) {
        for (Surroundings *sound : {&aliceSound, &bobSound})
            feeds.push_back(std::make_unique<RealTimeFeed>(sound->server(), "speaker", kBusyLatency,
                                                           [](std::size_t, std::vector<std::int16_t> &) {}));
    }
    for (RealTimeFeed *feed : {&aliceMouth, &bobMouth}) {
        const std::string feedFailure = feed->start();
        if (!feedFailure.empty()) {
            state.SkipWithError(feedFailure.c_str());
            return;
        }
    }
    for (const auto &feed : feeds) {
        const std::string feedFailure = feed->start();
        if (!feedFailure.empty()) {
            state.SkipWithError(feedFailure.c_str());
            return;
        }
    }
    CallingClient alice{QStringLiteral("alice@example.com"), QStringLiteral("alice-demo-pw"), QRect(0, 220, 500, 376)};
    CallingClient bob{QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"), QRect(512, 220, 500, 376)};
    alice.useSoundServer(QString::fromStdString(aliceSound.server()));
    bob.useSoundServer(QString::fromStdString(bobSound.server()));
    const ProgramsStop stopping{{&alice, &bob}, setup};
    for (CallingClient *program : {&alice, &bob})
        program->start(services);
    for (CallingClient *program : {&alice, &bob}) {
        if (program->waitForMainWindow() == 0) {
            state.SkipWithError("a program did not sign in");
            return;
        }
    }
    for (auto _ : state) {
        std::vector<Figures> calls;
        std::vector<double> loads;
        for (int callNumber = 1; callNumber <= kCalls; ++callNumber) {
            // Recorded only during the call, so that nothing holds the speaker between calls.
            TimedRecording aliceEar(aliceSound.server(), "speaker.monitor");
            TimedRecording bobEar(bobSound.server(), "speaker.monitor");
            for (TimedRecording *ear : {&aliceEar, &bobEar}) {
                const std::string recordFailure = ear->start();
                if (!recordFailure.empty()) {
                    state.SkipWithError(recordFailure.c_str());
                    return;
                }
            }
            OneToOneVideoCall call({&alice, QStringLiteral("Alice"), QStringLiteral("100_1@localhost")},
                                   {&bob, QStringLiteral("Bob"), QStringLiteral("100_2@localhost")});
            QString callFailure = call.start(ringsFor);
            if (callFailure.isEmpty()) {
                waitReadingOutput(call.answeredAt() + kCallLasts);
                callFailure = call.hangUp();
            }
            const SoundClock::time_point hungUp = SoundClock::now();
            if (callFailure.isEmpty()
                && !(alice.waitForOutput(QStringLiteral("disconnected successfully"))
                     && bob.waitForOutput(QStringLiteral("disconnected successfully"))))
                callFailure = QStringLiteral("a program did not leave the call");
            aliceEar.stop();
            bobEar.stop();
            if (!callFailure.isEmpty()) {
                state.SkipWithError(callFailure.toUtf8().constData());
                return;
            }
            loads.push_back(bench::oneMinuteLoadAverage());
            std::fprintf(stderr, "%s call %d (load %.2f; the answer click took xdotool %.0f ms):\n", setup.c_str(),
                         callNumber, loads.back(),
                         std::chrono::duration<double, std::milli>(call.answerClickTook()).count());
            Figures figures = directionFigures({aliceSays, 0, aliceMouth, bobEar}, "alice_to_bob_",
                                               call.answeredAt(), hungUp);
            const Figures back = directionFigures({bobSays, kAliceTonesHz.size(), bobMouth, aliceEar},
                                                  "bob_to_alice_", call.answeredAt(), hungUp);
            figures.insert(back.begin(), back.end());
            figures["rang_ms"] = msBetween(call.ringShownAt(), call.answeredAt());
            calls.push_back(figures);
            // The speaker idles between calls, long enough to suspend where it may.
            waitReadingOutput(SoundClock::now() + kBetweenCalls);
        }
        for (const auto &[name, unused] : calls.front()) {
            std::vector<double> values;
            for (const Figures &figures : calls)
                values.push_back(figures.at(name));
            report(state, name, values);
        }
        report(state, "load_1min", loads);
    }
}

void FirstWordsOnAnIdleSink(benchmark::State &state)
{
    measure(state, Sinks::Idle, "idle", {});
}

void FirstWordsOnAnIdleSinkAfterARing(benchmark::State &state)
{
    measure(state, Sinks::Idle, "idle_after_ring", kRingHeard);
}

void FirstWordsOnASuspendingSink(benchmark::State &state)
{
    measure(state, Sinks::Suspending, "suspending", {});
}

void FirstWordsOnASuspendingSinkAfterARing(benchmark::State &state)
{
    measure(state, Sinks::Suspending, "suspending_after_ring", kRingHeard);
}

void FirstWordsOnABusySink(benchmark::State &state)
{
    measure(state, Sinks::Busy, "busy", {});
}

BENCHMARK(FirstWordsOnAnIdleSink)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(FirstWordsOnAnIdleSinkAfterARing)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(FirstWordsOnASuspendingSink)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(FirstWordsOnASuspendingSinkAfterARing)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(FirstWordsOnABusySink)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // Each wait for a program shares one deadline from the start, long enough for all setups.
    if (qEnvironmentVariableIsEmpty("ZINDLE_TEST_LIMIT_S"))
        qputenv("ZINDLE_TEST_LIMIT_S", "1800");
    // The programs' windows are found and read on the display; each has a sound server of its own.
    return runBenchmarks<QGuiApplication>(argc, argv);
}
