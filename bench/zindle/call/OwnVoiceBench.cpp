// Whether a speaker carries its own voice back: three engines on their C interface alone, each in
// a process of its own (this program started again with "--engine") with a sound server of its
// own whose microphone is a sine source (440, 660 and 880 Hz) and whose speaker is a null sink,
// in one audio call through the local chat and media services. Each speaker's monitor is
// recorded for 10 s; the level of each tone in it is measured (Hann-windowed Goertzel).
// Counters per engine: "u<user>_own_below_peers_db", how far its own tone lies below the quieter
// of the others' in its speaker; "min_own_below_peers_db", the least of them. Goal: 50 dB.
// The coded tones of the others leave a floor of their own at the other pitches (about 40-60 dB
// below them): "u<user>_floor_db" is the own pitch's level in a run where that engine's microphone
// is silent, so an own tone near it is no voice coming back.
#include "bench/zindle/call/EngineAlone.h"
#include "bench/zindle/call/EngineProcesses.h"
#include "bench/zindle/call/PrivateDirectory.h"
#include "tests/tlv_sdk/support/ChildProcess.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/zindle/support/CallServices.h"

#include <QProcessEnvironment>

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
constexpr int kRecordRate = 16000;
constexpr std::array<double, 3> kToneHz{440, 660, 880};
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

// The level of one frequency in the samples, in dB of full scale.
double levelDb(const std::vector<std::int16_t> &samples, double hz)
{
    const double step = 2 * M_PI * hz / kRecordRate;
    const double coefficient = 2 * std::cos(step);
    double previous = 0;
    double beforePrevious = 0;
    double windowSum = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(samples.size()));
        windowSum += window;
        const double current = window * samples[i] / 32768.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 10 * std::log10(std::max(power, 1e-30) / (windowSum * windowSum / 4));
}

// One person of the call: a sound server with the tone as its microphone (none when `silent`),
// and the engine's process on it.
struct Person {
    Person(std::size_t index, bool silent)
        : sound({"module-null-sink sink_name=speaker",
                 silent ? "module-null-source source_name=microphone"
                        : "module-sine-source source_name=microphone frequency=" + std::to_string(int(kToneHz[index]))})
    {
    }
    std::string server() const { return "unix:" + sound.path("native"); }

    tlv::test::PulseAudioDaemon sound;
    QProcess engine;
};

// Each person's speaker, recorded while all are in the call: the levels of the three tones in
// it; empty when the call did not come about.
std::vector<std::array<double, 3>> heardLevels(const CallServices &services, std::size_t silentOne, QString *failure)
{
    std::vector<std::unique_ptr<Person>> people;
    for (std::size_t i = 0; i < kToneHz.size(); ++i) {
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
    std::this_thread::sleep_for(kWarmUp);
    std::vector<std::unique_ptr<tlv::test::ChildProcess>> recorders;
    for (const auto &person : people) {
        recorders.push_back(std::make_unique<tlv::test::ChildProcess>(
            std::vector<std::string>{"pacat", "--record", "--raw", "--device=speaker.monitor", "--format=s16le",
                                     "--rate=" + std::to_string(kRecordRate), "--channels=1"},
            person->sound.path("speaker.raw"), std::vector<std::string>{"PULSE_SERVER=" + person->server()}));
    }
    std::this_thread::sleep_for(kRecorded);
    std::vector<std::array<double, 3>> levels;
    for (std::size_t i = 0; i < people.size(); ++i) {
        recorders[i]->stop();
        const std::vector<std::int16_t> samples = tlv::test::readSamples(people[i]->sound.path("speaker.raw"));
        levels.push_back({levelDb(samples, kToneHz[0]), levelDb(samples, kToneHz[1]), levelDb(samples, kToneHz[2])});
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
    for (auto _ : state) {
        const auto heard = heardLevels(services, kToneHz.size(), &failure);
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
        for (std::size_t silent = 0; silent < kToneHz.size(); ++silent) {
            const auto quiet = heardLevels(services, silent, &failure);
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

BENCHMARK(OwnVoice)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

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
