// Whether an engine rests once its call has ended, beside one that never called.
// RestAfterCall: three engines on their C interface alone, each in a process of its own (this
// program started again with "--engine") on the sound server's devices, as the client's is. Two
// have an audio call through the local chat and media services and leave it; the third never
// calls.
// RestAfterVideoCallInTheProgram: three real zindle programs on the display, each signed in to the
// local chat service with the engine's synthetic camera. Alice's calls Bob's with video from her
// conversation's camera button, Bob's answers with video, and Alice hangs up; Carol's never calls.
// Once the call has been over for 10 s, each process's processor time and wake-ups (voluntary
// context switches of all its threads) are measured over 10 s, side by side.
// Counters: "had_call_cpu_percent" and "had_call_wakeups_per_s" (the busier of the two that
// called), "never_called_cpu_percent" and "never_called_wakeups_per_s"; the threads of the
// busier caller that woke at least once a second are listed on stderr, by name.
// Goal: the caller's figures no higher than the never-called one's. Needs a display, like the
// program: run it under xvfb-run.
#include "bench/common/ProcessWakeups.h"
#include "bench/zindle/call/EngineAlone.h"
#include "bench/zindle/call/EngineProcesses.h"
#include "tests/zindle/qtwidget/endtoend/CallingClient.h"
#include "tests/zindle/qtwidget/endtoend/OneToOneVideoCall.h"
#include "tests/zindle/qtwidget/endtoend/ProgramCallServices.h"
#include "tests/zindle/support/CallServices.h"

#include <QGuiApplication>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace call_bench;
using namespace std::chrono_literals;

constexpr int kWaitMs = 90000;
constexpr auto kInCall = 5s;
constexpr auto kSettle = 10s;
constexpr std::chrono::milliseconds kMeasured = 10s;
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

// Measures the three processes side by side over kMeasured, `wait` passing the time, and sets
// the counters from the busier of the two that called and the one that never did.
void reportRest(benchmark::State &state, pid_t caller, pid_t callee, pid_t neverCalled,
                const std::function<void(std::chrono::milliseconds)> &wait)
{
    const std::vector<pid_t> processes{caller, callee, neverCalled};
    std::vector<bench::ProcessActivity> before;
    for (const pid_t process : processes)
        before.push_back(bench::processActivity(process));
    wait(kMeasured);
    std::vector<Figures> figures;
    for (std::size_t i = 0; i < processes.size(); ++i)
        figures.push_back(figuresOf(before[i], bench::processActivity(processes[i])));
    const Figures &busier = figures[0].wakeupsPerSecond >= figures[1].wakeupsPerSecond ? figures[0] : figures[1];
    state.counters["had_call_cpu_percent"] = busier.cpuPercent;
    state.counters["had_call_wakeups_per_s"] = busier.wakeupsPerSecond;
    state.counters["never_called_cpu_percent"] = figures[2].cpuPercent;
    state.counters["never_called_wakeups_per_s"] = figures[2].wakeupsPerSecond;
    const double seconds = std::chrono::duration<double>(kMeasured).count();
    for (const auto &[name, count] : busier.wakeups.byThreadName) {
        if (count >= seconds)
            std::fprintf(stderr, "had a call, threads \"%s\": %.1f wake-ups/s\n", name.c_str(), double(count) / seconds);
    }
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
        reportRest(state, pid_t(engines["1"]->processId()), pid_t(engines["2"]->processId()),
                   pid_t(engines["3"]->processId()), [](auto period) { std::this_thread::sleep_for(period); });
    }
    for (auto &[user, engine] : engines) {
        engine->closeWriteChannel();
        engine->waitForFinished(kWaitMs);
    }
}

BENCHMARK(RestAfterCall)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The programs' output is read while the benchmark waits, so that none of them blocks on it.
void waitReadingOutput(std::chrono::milliseconds period)
{
    QTest::qWait(int(period.count()));
}

void RestAfterVideoCallInTheProgram(benchmark::State &state)
{
    ProgramCallServices services;
    const QString failure = services.start();
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    CallingClient alice{QStringLiteral("alice@example.com"), QStringLiteral("alice-demo-pw"), QRect(0, 220, 500, 376)};
    CallingClient bob{QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"), QRect(512, 220, 500, 376)};
    CallingClient carol{QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"), QRect(0, 388, 500, 380)};
    const std::vector<CallingClient *> programs{&alice, &bob, &carol};
    for (CallingClient *program : programs)
        program->start(services);
    for (CallingClient *program : programs) {
        if (program->waitForMainWindow() == 0) {
            state.SkipWithError("a program did not sign in");
            return;
        }
    }
    for (auto _ : state) {
        OneToOneVideoCall call({&alice, QStringLiteral("Alice"), QStringLiteral("100_1@localhost")},
                               {&bob, QStringLiteral("Bob"), QStringLiteral("100_2@localhost")});
        QString callFailure = call.start();
        if (callFailure.isEmpty()) {
            waitReadingOutput(kInCall);
            callFailure = call.hangUp();
        }
        if (callFailure.isEmpty()
            && !(alice.waitForOutput(QStringLiteral("disconnected successfully"))
                 && bob.waitForOutput(QStringLiteral("disconnected successfully"))))
            callFailure = QStringLiteral("a program did not leave the call");
        if (!callFailure.isEmpty()) {
            state.SkipWithError(callFailure.toUtf8().constData());
            break;
        }
        waitReadingOutput(kSettle);
        reportRest(state, pid_t(alice.program().processId()), pid_t(bob.program().processId()),
                   pid_t(carol.program().processId()), waitReadingOutput);
    }
    for (CallingClient *program : programs)
        program->stop();
}

BENCHMARK(RestAfterVideoCallInTheProgram)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // The sound server and directories of an engine's process are the benchmark's, inherited.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == kEngineOption)
        return runEngineProcess(argc, argv, runEngine);
    // Each wait for a program shares one deadline from the start, long enough for both benchmarks.
    if (qEnvironmentVariableIsEmpty("ZINDLE_TEST_LIMIT_S"))
        qputenv("ZINDLE_TEST_LIMIT_S", "1200");
    // The programs' windows are found and read on the display.
    return runCallBenchmarks<QGuiApplication>(argc, argv);
}
