// Redaction of a large received stanza that names the SASL namespace in an attribute thousands
// of times, beside the same work on a stanza of the same size without the namespace and beside a
// plain copy of the text, interleaved per iteration so all see the same machine state. A fourth
// timing is the whole sink path while nothing is logged. The counters give each one's throughput
// and the decoy stanza's time as a ratio of the references'.
#include "zindle/common/XmppLogSink.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

const QString saslNamespace = QStringLiteral("urn:ietf:params:xml:ns:xmpp-sasl");

// A message of about the given size whose attribute repeats the word, followed by a SASL exchange
// so that both stanzas are redacted, not only scanned.
QString stanzaRepeating(const QString &word, int kilobytes)
{
    const QString head = QStringLiteral("<message from='peer@example/x'><response xmlns='jabber:x:data' a='");
    const QString tail = QStringLiteral("'>kept</response></message><auth xmlns='%1' mechanism='PLAIN'>c2VjcmV0</auth>")
                             .arg(saslNamespace);
    const int repeats = (kilobytes * 1024 - head.size() - tail.size()) / (word.size() + 1);
    return head + (word + QLatin1Char(' ')).repeated(repeats) + tail;
}

void XmppLogRedaction(benchmark::State &state)
{
    const int kilobytes = int(state.range(0));
    const QString decoys = stanzaRepeating(saslNamespace, kilobytes);
    const QString plain = stanzaRepeating(QString(saslNamespace.size(), QLatin1Char('x')), kilobytes);
    LogOptions nothingLogged;
    nothingLogged.destination = LogOptions::NoLog;

    Clock::duration decoysTime{}, plainTime{}, copyTime{}, notLoggedTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(XmppLogSink::redactSecrets(decoys));
        const auto afterDecoys = Clock::now();
        benchmark::DoNotOptimize(XmppLogSink::redactSecrets(plain));
        const auto afterPlain = Clock::now();
        benchmark::DoNotOptimize(QString(decoys.constData(), decoys.size()));
        const auto afterCopy = Clock::now();
        XmppLogSink::log(QXmppLogger::ReceivedMessage, decoys, nothingLogged);
        const auto end = Clock::now();
        decoysTime += afterDecoys - start;
        plainTime += afterPlain - afterDecoys;
        copyTime += afterCopy - afterPlain;
        notLoggedTime += end - afterCopy;
    }

    const auto seconds = [](Clock::duration time) { return std::chrono::duration<double>(time).count(); };
    const double megabytes = double(state.iterations()) * decoys.size() * sizeof(QChar) / 1e6;
    if (seconds(plainTime) > 0 && seconds(copyTime) > 0) {
        state.counters["decoys_MBps"] = megabytes / seconds(decoysTime);
        state.counters["plain_MBps"] = megabytes / seconds(plainTime);
        state.counters["copy_MBps"] = megabytes / seconds(copyTime);
        state.counters["decoys_vs_plain"] = seconds(decoysTime) / seconds(plainTime);
        state.counters["decoys_vs_copy"] = seconds(decoysTime) / seconds(copyTime);
        state.counters["not_logged_vs_copy"] = seconds(notLoggedTime) / seconds(copyTime);
    }
}

// The sizes at which the backtracking pattern took about 0.1 s, 2 s and 8 s.
BENCHMARK(XmppLogRedaction)->Arg(62)->Arg(248)->Arg(528)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
