// Sign-in to Loaded (start-up data, roster of 500 contacts, directory of 50 rooms) against the
// local chat service, beside a bare XMPP client's sign-in (TLS, SASL, resource binding, roster)
// to the same server in the same iteration, as the reference. The bare client reads its stream
// the way the session does (whole elements handed to the library), and the two take turns going
// first. Counters give both times in milliseconds and their ratio. Each wait ends on the signal that makes it true, not on a poll.
#include "bench/zindle/QuietDebug.h"
#include "bench/zindle/ServiceDirectory.h"
#include "tests/service/ChatService.h"
#include "tests/zindle/support/SessionFixture.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/xmpp/WholeElementReader.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QTemporaryFile>
#include <QTimer>
#include <QXmppClient.h>
#include <QXmppOutgoingClient.h>
#include <QXmppRosterManager.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int contacts = 500;
constexpr int rooms = 50;

// Alice and 500 people of her group; 50 rooms, a third of them private, every seventh archived.
QByteArray largeDirectory()
{
    QJsonArray roomList;
    for (int room = 1; room <= rooms; ++room)
        roomList.append(directoryRoom(room, room % 3 == 0, room % 7 == 0));
    return directoryJson(contacts + 1, roomList);
}

// Runs the event loop until done() holds, checked each time sender emits signal; false on time-out.
template <typename Sender, typename Signal>
bool waitOnSignal(Sender *sender, Signal signal, const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    loop.exec();
    return done();
}

// The first sign-in of each round waits about a second more, whichever client makes it: each
// round starts with an untimed one.
void signOut(QXmppClient &client)
{
    client.disconnectFromServer();
    waitOnSignal(&client, &QXmppClient::stateChanged, [&] { return client.state() == QXmppClient::DisconnectedState; },
                 5000);
}

double bareSignInMs(const ChatService &service)
{
    QXmppClient client;
    WholeElementReader::install(client.findChild<QXmppOutgoingClient *>(QString(), Qt::FindDirectChildrenOnly));
    auto *roster = client.findExtension<QXmppRosterManager>();
    bool rosterReceived = false;
    QObject::connect(roster, &QXmppRosterManager::rosterReceived, [&] { rosterReceived = true; });
    const auto start = Clock::now();
    client.connectToServer(service.clientConfiguration(QStringLiteral("user1@example.com"), QStringLiteral("pw-1")));
    waitOnSignal(roster, &QXmppRosterManager::rosterReceived, [&] { return rosterReceived; }, 30000);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    signOut(client);
    return ms;
}

double sessionSignInMs()
{
    auto session = SessionEnvironment::makeSession();
    const auto start = Clock::now();
    session->setUser(QStringLiteral("user1@example.com"));
    session->setPassword(QStringLiteral("pw-1"));
    waitOnSignal(session.get(), &ServerConnection::connectionStateChanged,
                 [&] { return session->connectionState() == ServerConnection::LoadedState; }, 30000);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    signOut(*session->client());
    return ms;
}

void BM_SignInToLoaded(benchmark::State &state)
{
    QTemporaryFile directoryFile;
    ChatService service;
    const QString error = startWithDirectory(service, directoryFile, largeDirectory());
    if (!error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    SessionEnvironment environment;
    environment.setServicePort(service.port());
    environment.trustOnly(service.caCertificates());

    double bareTotal = 0;
    double sessionTotal = 0;
    bool bareFirst = true;
    for (auto _ : state) {
        state.PauseTiming();
        bareSignInMs(service); // warm-up: see signOut
        state.ResumeTiming();
        double bare = 0, session = 0;
        if (bareFirst) {
            bare = bareSignInMs(service);
            session = sessionSignInMs();
        } else {
            session = sessionSignInMs();
            bare = bareSignInMs(service);
        }
        bareFirst = !bareFirst;
        bareTotal += bare;
        sessionTotal += session;
        state.SetIterationTime(session / 1000.0);
    }
    const double iterations = double(state.iterations());
    state.counters["bare_ms"] = bareTotal / iterations;
    state.counters["session_ms"] = sessionTotal / iterations;
    state.counters["ratio"] = sessionTotal / bareTotal;
}
BENCHMARK(BM_SignInToLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installQuietDebug();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
