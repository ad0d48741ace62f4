// Wake-ups of the idle real client: the zindle program signs in to the local chat service with
// a stored account whose start-up data reopens 100 rooms, beside a bare XMPP client (the
// library's client and room manager alone, in a child process of its own) in the same 100
// rooms, as the reference. Once each room holds both, and after a rest, the wake-ups (voluntary
// context switches of every thread) and processor time of both processes are read from /proc
// over the same window. Counters give both per second and their ratio; the program's wake-ups
// by thread name go to standard error. Needs a display, like the program: run it under xvfb-run.
#include "bench/common/ProcessWakeups.h"
#include "bench/zindle/ChildOptions.h"
#include "bench/zindle/QuietDebug.h"
#include "bench/zindle/ServiceDirectory.h"
#include "tests/service/ChatService.h"
#include "tests/support/GuardedProcess.h"
#include "tests/zindle/qtwidget/ZindleProgram.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QTemporaryFile>
#include <QXmppClient.h>
#include <QXmppMucManager.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

constexpr int rooms = 100;
// The program goes on with its start-up (each room's history and people) for some 15 s after
// both are in every room on a loaded machine; the window starts once that is over.
constexpr std::chrono::seconds rest(30);
constexpr std::chrono::seconds window(60);
// Long enough for two sign-ins and 200 joins on a loaded machine.
constexpr int readyWaitMs = 180000;
const QString bareOption = QStringLiteral("--bare-client");
const QString portOption = QStringLiteral("--port=");
const QString domainOption = QStringLiteral("--domain=");
const QString caOption = QStringLiteral("--ca=");
const QByteArray readyLine = "in every room with the program\n";

// Person 1 (the program) reopens every room at sign-in; person 2 is the bare client.
QByteArray directory()
{
    QJsonArray roomList;
    QJsonArray autoJoin;
    for (int room = 1; room <= rooms; ++room) {
        roomList.append(directoryRoom(room));
        autoJoin.append(QJsonObject{{QStringLiteral("jid"), directoryRoomJid(room)},
                                    {QStringLiteral("name"), QStringLiteral("Room %1").arg(room)},
                                    {QStringLiteral("privacy"), QStringLiteral("public")},
                                    {QStringLiteral("id"), QString::number(room)}});
    }
    return directoryJson(2, roomList, QJsonObject{{QStringLiteral("auto_join"), autoJoin}});
}

// The child's side: joins every room as person 2 and says so once the other person (the
// program) is in each too; ends when its standard input closes.
int runBareClient()
{
    QXmppConfiguration config;
    config.setHost(QStringLiteral("127.0.0.1"));
    config.setPort(optionValue(portOption).toInt());
    config.setDomain(optionValue(domainOption));
    config.setUser(QStringLiteral("user2@example.com"));
    config.setPassword(QStringLiteral("pw-2"));
    config.setResource(QStringLiteral("bare"));
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setCaCertificates(QSslCertificate::fromPath(optionValue(caOption)));

    QXmppClient client;
    auto *manager = new QXmppMucManager;
    client.addExtension(manager);
    bool told = false;
    const auto tellWhenShared = [&] {
        const QList<QXmppMucRoom *> joined = manager->rooms();
        const bool shared = joined.size() == rooms && std::all_of(joined.cbegin(), joined.cend(), [](QXmppMucRoom *room) {
            return room->participants().size() >= 2;
        });
        if (shared && !told) {
            told = true;
            std::fputs(readyLine.constData(), stdout);
            std::fflush(stdout);
        }
    };
    QObject::connect(&client, &QXmppClient::connected, [&] {
        for (int room = 1; room <= rooms; ++room) {
            QXmppMucRoom *mucRoom = manager->addRoom(directoryRoomJid(room));
            QObject::connect(mucRoom, &QXmppMucRoom::participantsChanged, &client, tellWhenShared, Qt::UniqueConnection);
            mucRoom->setNickName(QStringLiteral("Person 2"));
            mucRoom->join();
        }
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char byte;
        if (read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    client.connectToServer(config);
    return QCoreApplication::exec();
}

bool waitForLine(QProcess &process, const QByteArray &line, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!process.canReadLine() || process.readLine() != line) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || process.state() == QProcess::NotRunning)
            return false;
        if (!process.canReadLine())
            process.waitForReadyRead(int(std::min<long long>(left.count(), 1000)));
    }
    return true;
}

double perSecond(long long count)
{
    return double(count) / double(window.count());
}

double cpuPercent(std::chrono::nanoseconds cpu)
{
    return 100.0 * std::chrono::duration<double>(cpu).count() / double(window.count());
}

void printByThread(const bench::WakeupsBetween &wakeups)
{
    std::fprintf(stderr, "program wake-ups per second by thread name:\n");
    for (const auto &[name, count] : wakeups.byThreadName)
        if (count > 0)
            std::fprintf(stderr, "  %-20s %.2f\n", name.c_str(), perSecond(count));
}

void IdleClientWakeups(benchmark::State &state)
{
    QTemporaryFile directoryFile;
    ChatService service;
    const QString error = startWithDirectory(service, directoryFile, directory());
    if (!error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    GuardedProcess bare;
    bare.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bare.start(QCoreApplication::applicationFilePath(),
               {bareOption, portOption + QString::number(service.port()), domainOption + service.domain(),
                caOption + service.caCertificatePath()});

    ZindleHome home;
    home.storeAccount(QStringLiteral("user1@example.com"), QStringLiteral("pw-1"));
    ZindleProgram program(home);
    program.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setVariable(QStringLiteral("ZINDLE_XMPP_PORT"), QString::number(service.port()));
    program.setVariable(QStringLiteral("ZINDLE_EXTRA_CA"), home.writeAuthorityFile(service.caCertificates()));
    program.start({});
    if (!waitForLine(bare, readyLine, readyWaitMs)) {
        std::fprintf(stderr, "%s\n", qPrintable(program.output()));
        state.SkipWithError("the program and the bare client did not meet in every room");
        return;
    }
    for (auto _ : state) {
        std::this_thread::sleep_for(rest);
        program.output();
        const pid_t programPid = pid_t(program.processId());
        const pid_t barePid = pid_t(bare.processId());
        const bench::ProcessActivity programBefore = bench::processActivity(programPid);
        const bench::ProcessActivity bareBefore = bench::processActivity(barePid);
        std::this_thread::sleep_for(window);
        const bench::ProcessActivity programAfter = bench::processActivity(programPid);
        const bench::ProcessActivity bareAfter = bench::processActivity(barePid);

        const bench::WakeupsBetween programWakeupsBetween = bench::wakeupsBetween(programBefore, programAfter);
        const double programWakeups = perSecond(programWakeupsBetween.total);
        const double bareWakeups = perSecond(bench::wakeupsBetween(bareBefore, bareAfter).total);
        state.counters["program_wakeups_per_s"] = programWakeups;
        state.counters["bare_wakeups_per_s"] = bareWakeups;
        state.counters["wakeups_ratio"] = programWakeups / std::max(bareWakeups, 1.0 / double(window.count()));
        state.counters["program_cpu_percent"] = cpuPercent(programAfter.cpuTime - programBefore.cpuTime);
        state.counters["bare_cpu_percent"] = cpuPercent(bareAfter.cpuTime - bareBefore.cpuTime);
        printByThread(programWakeupsBetween);
    }
    bare.closeWriteChannel();
    bare.waitForFinished(10000);
    program.terminate();
    program.waitForExit(10000);
}

} // namespace

BENCHMARK(IdleClientWakeups)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    installQuietDebug();
    if (QCoreApplication::arguments().contains(bareOption))
        return runBareClient();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "The program needs a display: run this under xvfb-run.\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
