// Whether an engine rests once its call has ended: three engines on their C interface alone,
// each in a process of its own (this program started again with "--engine") on the sound
// server's devices, as the client's is. Two have an audio call through the local chat and media
// services and leave it; the third never calls. Once the call has been over for 10 s, each
// process's processor time and wake-ups (voluntary context switches of all its threads) are measured over
// 10 s, side by side.
// Counters: "had_call_cpu_percent" and "had_call_wakeups_per_s" (the busier of the two that
// called), "never_called_cpu_percent" and "never_called_wakeups_per_s"; the threads of the
// busier caller that woke at least once a second are listed on stderr, by name.
// Goal: the caller's figures no higher than the never-called engine's.
#include "bench/common/ProcessWakeups.h"
#include "bench/zindle/call/EngineAlone.h"
#include "bench/zindle/call/EngineProcesses.h"
#include "tests/zindle/support/CallServices.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace call_bench;
using namespace std::chrono_literals;

constexpr int kWaitMs = 90000;
constexpr auto kInCall = 5s;
constexpr auto kSettle = 10s;
constexpr auto kMeasured = 10s;
const QString kEngineOption = QStringLiteral("--engine");
const QString kScope = QStringLiteral("room-rest");

// One engine's process: arguments "call" or "never", user, resolver, authorities; the
// call-signing secret comes as the first line on its input. It says "ready" once it joined
// (a caller) or started (the other), and "left" after its input said "leave"; it ends with its
// input.
int runEngine(const QStringList &arguments)
{
    if (arguments.size() != 4) {
        std::fprintf(stderr, "engine: call or never, user, resolver and authorities expected\n");
        return 2;
    }
    const bool calls = arguments[0] == QLatin1String("call");
    std::string line;
    std::getline(std::cin, line);
    const std::string secret = line;
    EngineAlone engine(arguments[2], arguments[3], EngineAlone::Sound::Devices);
    if (!engine.failure().isEmpty() || (calls && !engine.join(secret, kScope, arguments[1].toLongLong(), false))) {
        std::fprintf(stderr, "engine %s: %s\n", qPrintable(arguments[1]), qPrintable(engine.failure()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getline(std::cin, line) && line != "leave") {
    }
    if (calls && !engine.leave()) {
        std::fprintf(stderr, "engine %s: %s\n", qPrintable(arguments[1]), qPrintable(engine.failure()));
        return 1;
    }
    std::printf("left\n");
    std::fflush(stdout);
    while (std::getline(std::cin, line)) {
    }
    return 0;
}


struct Figures {
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
    bench::WakeupsBetween wakeups;
};

Figures figuresOf(const bench::ProcessActivity &before, const bench::ProcessActivity &after)
{
    const double seconds = std::chrono::duration<double>(kMeasured).count();
    Figures figures;
    figures.cpuPercent = 100.0 * std::chrono::duration<double>(after.cpuTime - before.cpuTime).count() / seconds;
    figures.wakeups = bench::wakeupsBetween(before, after);
    figures.wakeupsPerSecond = double(figures.wakeups.total) / seconds;
    return figures;
}

void RestAfterCall(benchmark::State &state)
{
    CallServices services;
    const QString failure = services.start();
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    const std::map<QString, QString> roles{{"1", "call"}, {"2", "call"}, {"3", "never"}};
    std::map<QString, std::unique_ptr<QProcess>> engines;
    for (const auto &[user, role] : roles) {
        auto engine = std::make_unique<QProcess>();
        engine->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        engine->start(QCoreApplication::applicationFilePath(),
                      {kEngineOption, role, user, services.chat().resolverUrl(), services.authorityFile()});
        engine->waitForStarted(kWaitMs);
        engine->write(QByteArray::fromStdString(services.media().secret() + "\n"));
        engine->waitForBytesWritten(kWaitMs);
        engines[user] = std::move(engine);
    }
    for (auto &[user, engine] : engines) {
        if (!says(*engine, "ready", kWaitMs)) {
            state.SkipWithError(QStringLiteral("engine %1 did not start").arg(user).toUtf8().constData());
            return;
        }
    }
    for (auto _ : state) {
        std::this_thread::sleep_for(kInCall);
        for (auto &[user, engine] : engines) {
            engine->write("leave\n");
            engine->waitForBytesWritten(kWaitMs);
        }
        for (auto &[user, engine] : engines) {
            if (!says(*engine, "left", kWaitMs)) {
                state.SkipWithError(QStringLiteral("engine %1 did not leave").arg(user).toUtf8().constData());
                return;
            }
        }
        std::this_thread::sleep_for(kSettle);
        std::map<QString, bench::ProcessActivity> before;
        for (const auto &[user, engine] : engines)
            before[user] = bench::processActivity(pid_t(engine->processId()));
        std::this_thread::sleep_for(kMeasured);
        std::map<QString, Figures> figures;
        for (const auto &[user, engine] : engines)
            figures[user] = figuresOf(before[user], bench::processActivity(pid_t(engine->processId())));
        const QString busier = figures["1"].wakeupsPerSecond >= figures["2"].wakeupsPerSecond ? "1" : "2";
        state.counters["had_call_cpu_percent"] = figures[busier].cpuPercent;
        state.counters["had_call_wakeups_per_s"] = figures[busier].wakeupsPerSecond;
        state.counters["never_called_cpu_percent"] = figures["3"].cpuPercent;
        state.counters["never_called_wakeups_per_s"] = figures["3"].wakeupsPerSecond;
        const double seconds = std::chrono::duration<double>(kMeasured).count();
        for (const auto &[name, count] : figures[busier].wakeups.byThreadName) {
            if (count >= seconds)
                std::fprintf(stderr, "had a call, threads \"%s\": %.1f wake-ups/s\n", name.c_str(), double(count) / seconds);
        }
    }
    for (auto &[user, engine] : engines) {
        engine->closeWriteChannel();
        engine->waitForFinished(kWaitMs);
    }
}

BENCHMARK(RestAfterCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // The sound server and directories of an engine's process are the benchmark's, inherited.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == kEngineOption)
        return runEngineProcess(argc, argv, runEngine);
    return runCallBenchmarks(argc, argv);
}
