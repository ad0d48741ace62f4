// A 500 KB one-to-one message on the local chat service (its stanza limit raised for this
// service only): the time the UI thread spends from sending until a signed-in session has the
// rendered block, beside the same message sent to a bare XMPP client that only receives it, in
// the same iteration. Sender and receivers share the thread, so the sender's part cancels out;
// the thread's CPU time is measured, as the wall clock of a loaded machine wanders far more
// than the difference. The goal: under 30 ms beyond the bare receiver.
#include "bench/zindle/QuietDebug.h"
#include "tests/service/ChatService.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/conversations/OneToOne.h"

#include <QApplication>
#include <QXmppClient.h>
#include <QXmppMessage.h>
#include <QXmppUtils.h>
#include <benchmark/benchmark.h>

#include <ctime>

namespace {

constexpr int messageSize = 500 * 1024;
constexpr int stanzaLimit = 2 * 1024 * 1024;

// Words and addresses, as a long pasted text would be.
QString largeBody(int round)
{
    const QString words = QStringLiteral("a long pasted log line with x.example.com/path and some words #%1 ").arg(round);
    QString text;
    while (text.size() < messageSize)
        text += words;
    text.truncate(messageSize);
    return text;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double sendAndWaitMs(QXmppClient &sender, const QString &to, const QString &body, const std::function<bool()> &arrived)
{
    QXmppMessage message(QString(), to, body);
    message.setType(QXmppMessage::Chat);
    const double start = threadCpuMs();
    sender.sendPacket(message);
    waitUntil(arrived, 30000);
    return threadCpuMs() - start;
}

void BM_LargeMessageArrival(benchmark::State &state)
{
    ChatService service;
    ChatService::Options options;
    options.stanzaLimit = stanzaLimit;
    if (!service.start(options)) {
        state.SkipWithError(service.errorText().toUtf8().constData());
        return;
    }
    SessionEnvironment environment;
    environment.setServicePort(service.port());
    environment.trustOnly(service.caCertificates());

    XmppTestClient alice(service, QStringLiteral("alice@example.com"), QStringLiteral("alice-demo-pw"));
    QXmppClient bare;
    int bareReceived = 0;
    QObject::connect(&bare, &QXmppClient::messageReceived, [&](const QXmppMessage &m) { bareReceived += !m.body().isEmpty(); });
    bare.connectToServer(service.clientConfiguration(QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw")));
    auto session = SessionEnvironment::makeSession();
    if (!alice.connectAndWait() || !waitUntil([&] { return bare.isConnected(); })
        || !signInAndLoad(*session, QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"))) {
        state.SkipWithError("sign-in failed");
        return;
    }
    const QString aliceJid = QXmppUtils::jidToBareJid(alice.client->configuration().jid());
    OneToOne *conversation = session->startOneToOne(aliceJid);
    int shown = 0;
    QObject::connect(conversation, &Conversation::appendMessage, [&](const QString &) { ++shown; });
    waitUntil([&] { return conversation->initialBacklogDone(); });
    const QString bareJid = bare.configuration().jid();
    const QString sessionJid = session->client()->configuration().jid();

    double bareTotal = 0;
    double sessionTotal = 0;
    int round = 0;
    for (auto _ : state) {
        const QString body = largeBody(++round);
        const int bareBefore = bareReceived;
        const int shownBefore = shown;
        const double bareMs = sendAndWaitMs(*alice.client, bareJid, body, [&] { return bareReceived > bareBefore; });
        const double sessionMs = sendAndWaitMs(*alice.client, sessionJid, body, [&] { return shown > shownBefore; });
        if (bareReceived == bareBefore || shown == shownBefore) {
            state.SkipWithError("a message did not arrive");
            break;
        }
        bareTotal += bareMs;
        sessionTotal += sessionMs;
        state.SetIterationTime(std::max(0.0, sessionMs - bareMs) / 1000.0);
    }
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["bare_ms"] = bareTotal / iterations;
    state.counters["session_ms"] = sessionTotal / iterations;
    state.counters["beyond_ms"] = (sessionTotal - bareTotal) / iterations;
    bare.disconnectFromServer();
}
BENCHMARK(BM_LargeMessageArrival)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
