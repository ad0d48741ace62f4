// Whether a speaker carries its own voice back: two or three engines on their C interface alone,
// each in a process of its own (this program started again with "--engine") with a sound server
// of its own whose microphone plays a steady tone of its own (747, 1367 and 1932 Hz: far apart, no
// one near another's harmonics or its frame-rate sidebands) and whose speaker is a null sink, in
// one audio call through the local chat and media services. Each speaker's monitor is recorded
// for 10 s; the level of each tone in it is measured (Hann-windowed Goertzel over tenth-of-a-second
// blocks, their median: a peer's tone whose phase jumps in a jitter buffer keeps its level, and the
// clicks of those jumps do not count as a tone).
// Counters per engine: "u<user>_own_below_peers_db", how far its own tone lies below the quieter
// of the others' in its speaker; "min_own_below_peers_db", the least of them. Goal: 50 dB.
// The coded tones of the others leave a floor of their own at the other pitches:
// "u<user>_floor_db" is the own pitch's level in a run where that engine's microphone is silent,
// so an own tone near it is no voice coming back.
// "PlayoutUnderLoad": the three-person call with all tones on beside one busy process per core
// (or none), each speaker recorded for 20 s; a 10 ms block more than 40 dB below the recording's
// median level is a playout that ran dry. Counters per run: the most dry runs any listener had
// ("max_dry_runs") and the longest ("longest_dry_ms"), the least any listener heard a peer's tone
// above the level at 1157 Hz, which nobody sends and which lies between the tones' 50 Hz
// sidebands ("min_floor_db", 200 ms blocks), and the one-minute load average.
#include "bench/common/CpuLoad.h"
#include "bench/common/LoadAverage.h"
#include "bench/zindle/call/EngineAlone.h"
#include "bench/zindle/call/EngineProcesses.h"
#include "bench/zindle/call/PrivateDirectory.h"
#include "tests/tlv_sdk/support/ChildProcess.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"
#include "tests/zindle/support/CallServices.h"

#include <QProcessEnvironment>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace call_bench;
using namespace std::chrono_literals;

constexpr int kWaitMs = 90000;
constexpr auto kWarmUp = 3s;
constexpr auto kRecorded = 10s;
constexpr auto kRecordedUnderLoad = 20s;
constexpr int kRecordRate = 16000;
constexpr std::size_t kLevelBlock = kRecordRate / 10;
constexpr std::size_t kDryBlock = kRecordRate / 100;
constexpr double kDryBelowDb = 40;
constexpr double kUnusedHz = 1157;
constexpr std::size_t kFloorBlock = kRecordRate / 5;
constexpr std::array<double, 3> kToneHz{747, 1367, 1932};
const QString kEngineOption = QStringLiteral("--engine");
const QString kScope = QStringLiteral("room-own-voice");

// One engine's process: arguments user, resolver, authorities; the call-signing secret comes as
// the first line on its input. It says "ready" once it joined and leaves when its input ends.
int runEngine(const QStringList &arguments)
{
    if (arguments.size() != 3) {
        std::fprintf(stderr, "engine: user, resolver and authorities expected\n");
        return 2;
    }
    std::string secret;
    std::getline(std::cin, secret);
    EngineAlone engine(arguments[1], arguments[2], EngineAlone::Sound::Devices);
    if (!engine.failure().isEmpty() || !engine.join(secret, kScope, arguments[0].toLongLong(), false)) {
        std::fprintf(stderr, "engine %s: %s\n", qPrintable(arguments[0]), qPrintable(engine.failure()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}

// One person of the call: a sound server whose microphone is the monitor of a sink the tone plays
// into (the server's own sine source gives its samples in two-second bursts, which no microphone
// does), silent when `silent`, and the engine's process on it.
struct Person {
    Person(std::size_t index, bool silent)
        : sound({"module-null-sink sink_name=speaker", "module-null-sink sink_name=voice",
                 silent ? "module-null-sink sink_name=unused"
                        : "module-sine sink=voice frequency=" + std::to_string(int(kToneHz[index])),
                 "module-remap-source source_name=microphone master=voice.monitor"})
    {
    }
    std::string server() const { return "unix:" + sound.path("native"); }

    tlv::test::PulseAudioDaemon sound;
    QProcess engine;
};

// Times a recording ran dry: runs of 10 ms blocks far below its median level.
struct DryRuns {
    int count = 0;
    int longestMs = 0;
};

DryRuns dryRuns(const std::vector<std::int16_t> &samples)
{
    std::vector<double> powers;
    for (std::size_t start = 0; start + kDryBlock <= samples.size(); start += kDryBlock) {
        double sum = 0;
        for (std::size_t i = start; i < start + kDryBlock; ++i)
            sum += double(samples[i]) * samples[i];
        powers.push_back(sum / kDryBlock);
    }
    if (powers.empty())
        return {};
    std::vector<double> sorted = powers;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const double threshold = sorted[sorted.size() / 2] * std::pow(10.0, -kDryBelowDb / 10);
    DryRuns dry;
    int run = 0;
    for (const double power : powers) {
        if (power < threshold) {
            dry.count += run == 0 ? 1 : 0;
            ++run;
            dry.longestMs = std::max(dry.longestMs, run * 10);
        } else {
            run = 0;
        }
    }
    return dry;
}

// How a recording is made beyond the default: for longer, beside busy processes (started once
// the call is up, `busyPerCore` for each core), telling the times each speaker ran dry and the
// machine's load average at its end.
struct Recording {
    std::chrono::seconds length = std::chrono::duration_cast<std::chrono::seconds>(kRecorded);
    double busyPerCore = 0;
    std::vector<DryRuns> dry;
    // Per speaker: the quietest peer's tone over the level at kUnusedHz.
    std::vector<double> floorDb;
    double loadAverage = 0;
};

// Each person's speaker, recorded while all `count` are in the call: the levels of the tones in
// it; empty when the call did not come about.
std::vector<std::vector<double>> heardLevels(const CallServices &services, std::size_t count, std::size_t silentOne,
                                             QString *failure, Recording *recording = nullptr)
{
    Recording plain;
    if (recording == nullptr)
        recording = &plain;
    std::vector<std::unique_ptr<Person>> people;
    for (std::size_t i = 0; i < count; ++i) {
        people.push_back(std::make_unique<Person>(i, i == silentOne));
        if (!people.back()->sound.waitUntilListening()) {
            *failure = QString::fromStdString(people.back()->sound.exitReport());
            return {};
        }
    }
    for (std::size_t i = 0; i < people.size(); ++i) {
        QProcess &engine = people[i]->engine;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromStdString(people[i]->server()));
        engine.setProcessEnvironment(environment);
        engine.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        engine.start(QCoreApplication::applicationFilePath(), {kEngineOption, QString::number(i + 1),
                                                               services.chat().resolverUrl(), services.authorityFile()});
        engine.waitForStarted(kWaitMs);
        engine.write(QByteArray::fromStdString(services.media().secret() + "\n"));
        engine.waitForBytesWritten(kWaitMs);
    }
    for (std::size_t i = 0; i < people.size(); ++i) {
        if (!says(people[i]->engine, "ready", kWaitMs)) {
            *failure = QStringLiteral("engine %1 did not join").arg(i + 1);
            return {};
        }
    }
    std::unique_ptr<bench::CpuLoad> load;
    if (recording->busyPerCore > 0)
        load = std::make_unique<bench::CpuLoad>(recording->busyPerCore);
    std::this_thread::sleep_for(kWarmUp);
    std::vector<std::unique_ptr<tlv::test::ChildProcess>> recorders;
    for (const auto &person : people) {
        recorders.push_back(std::make_unique<tlv::test::ChildProcess>(
            std::vector<std::string>{"pacat", "--record", "--raw", "--device=speaker.monitor", "--format=s16le",
                                     "--rate=" + std::to_string(kRecordRate), "--channels=1"},
            person->sound.path("speaker.raw"), std::vector<std::string>{"PULSE_SERVER=" + person->server()}));
    }
    std::this_thread::sleep_for(recording->length);
    recording->loadAverage = bench::oneMinuteLoadAverage();
    load.reset();
    std::vector<std::vector<double>> levels;
    for (std::size_t i = 0; i < people.size(); ++i) {
        recorders[i]->stop();
        const std::vector<std::int16_t> samples = tlv::test::readSamples(people[i]->sound.path("speaker.raw"));
        recording->dry.push_back(dryRuns(samples));
        const double unused = tlv::voice::test::toneLevelDb(samples, kRecordRate, kUnusedHz, kFloorBlock);
        double quietestPeer = INFINITY;
        for (std::size_t tone = 0; tone < count; ++tone) {
            if (tone != i && tone != silentOne)
                quietestPeer = std::min(quietestPeer,
                                        tlv::voice::test::toneLevelDb(samples, kRecordRate, kToneHz[tone], kFloorBlock));
        }
        recording->floorDb.push_back(quietestPeer - unused);
        levels.emplace_back();
        for (std::size_t tone = 0; tone < count; ++tone)
            levels.back().push_back(tlv::voice::test::toneLevelDb(samples, kRecordRate, kToneHz[tone], kLevelBlock));
    }
    for (const auto &person : people) {
        person->engine.closeWriteChannel();
        person->engine.waitForFinished(kWaitMs);
    }
    return levels;
}

void OwnVoice(benchmark::State &state)
{
    CallServices services;
    QString failure = services.start();
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    const auto count = std::size_t(state.range(0));
    for (auto _ : state) {
        const auto heard = heardLevels(services, count, count, &failure);
        if (heard.empty()) {
            state.SkipWithError(failure.toUtf8().constData());
            return;
        }
        double least = INFINITY;
        for (std::size_t self = 0; self < heard.size(); ++self) {
            double below = INFINITY;
            for (std::size_t other = 0; other < heard.size(); ++other) {
                if (other != self)
                    below = std::min(below, heard[self][other] - heard[self][self]);
            }
            state.counters["u" + std::to_string(self + 1) + "_own_below_peers_db"] = below;
            least = std::min(least, below);
        }
        state.counters["min_own_below_peers_db"] = least;
        // The floor: each engine in turn silent, its pitch measured in its own speaker.
        for (std::size_t silent = 0; silent < count; ++silent) {
            const auto quiet = heardLevels(services, count, silent, &failure);
            if (quiet.empty()) {
                state.SkipWithError(failure.toUtf8().constData());
                return;
            }
            double quieterPeer = INFINITY;
            for (std::size_t other = 0; other < quiet.size(); ++other) {
                if (other != silent)
                    quieterPeer = std::min(quieterPeer, quiet[silent][other]);
            }
            state.counters["u" + std::to_string(silent + 1) + "_floor_db"] = quieterPeer - quiet[silent][silent];
        }
    }
}

BENCHMARK(OwnVoice)->Arg(2)->Arg(3)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Argument: busy processes per core, 0 or 1.
void PlayoutUnderLoad(benchmark::State &state)
{
    CallServices services;
    QString failure = services.start();
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    const std::size_t people = kToneHz.size();
    for (auto _ : state) {
        Recording recording;
        recording.length = std::chrono::duration_cast<std::chrono::seconds>(kRecordedUnderLoad);
        recording.busyPerCore = double(state.range(0));
        const auto heard = heardLevels(services, people, people, &failure, &recording);
        state.counters["load_average"] = recording.loadAverage;
        if (heard.empty()) {
            state.SkipWithError(failure.toUtf8().constData());
            return;
        }
        int most = 0;
        int longest = 0;
        for (const DryRuns &each : recording.dry) {
            most = std::max(most, each.count);
            longest = std::max(longest, each.longestMs);
        }
        state.counters["max_dry_runs"] = most;
        state.counters["min_floor_db"] = *std::min_element(recording.floorDb.begin(), recording.floorDb.end());
        state.counters["longest_dry_ms"] = longest;
    }
}

BENCHMARK(PlayoutUnderLoad)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == kEngineOption)
        return runEngineProcess(argc, argv, runEngine);
    // Each engine's sound server is its own; the directories are shared.
    const PrivateDirectory runtime{"XDG_RUNTIME_DIR"};
    const PrivateDirectory configuration{"XDG_CONFIG_HOME"};
    const PrivateDirectory data{"XDG_DATA_HOME"};
    return runBenchmarks(argc, argv);
}
