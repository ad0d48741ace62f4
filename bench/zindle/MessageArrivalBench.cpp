// Large one-to-one messages on the local chat service (its stanza limit raised for this
// service only): the time the UI thread spends from sending until a signed-in session's chat
// page shows the new block painted, beside the same message sent to bare XMPP clients that
// only receive it, in the same iteration. Sender and receivers share the thread, so the
// sender's part cancels out; the thread's CPU time is measured, as the wall clock of a loaded
// machine wanders far more than the difference. Goal: under 30 ms beyond the bare receiver.
// The session's stream hands the XMPP library whole elements, so the library parses a large
// stanza once; beyond_ms is measured against a bare client reading the same way, and
// beyond_library_ms against one left to the library's own reading, which parses the stanza
// anew for each piece the network hands over (varying by hundreds of milliseconds from message
// to message). The counters after_stanza_* give what each receiver spends once its stanza is
// parsed (the moment the library logs it); reads_* how many pieces each socket handed over.
//
// Then "Show full text" on a message that came that way, clicked in the page until the whole
// text shows, each click until the page has painted (the session marks up each part as it is
// first shown): the longest click of a mixed text beside the same length of plain words in
// the same page.
#include "bench/zindle/QuietDebug.h"
#include "tests/service/ChatService.h"
#include "tests/zindle/qtwidget/tabcontent/ChatPageDriver.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Utils.h"
#include "zindle/common/XmppClientSocket.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"
#include "zindle/xmpp/WholeElementReader.h"

#include <QApplication>
#include <QSslSocket>
#include <QXmppClient.h>
#include <QXmppLogger.h>
#include <QXmppMessage.h>
#include <QXmppOutgoingClient.h>
#include <QXmppUtils.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

namespace {

constexpr int stanzaLimit = 2 * 1024 * 1024;

// The unit repeated up to `size` characters; `round` makes every message differ.
QString repeated(const QString &unit, int size, int round)
{
    const QString filled = unit.arg(round);
    QString text;
    text.reserve(size + filled.size());
    while (text.size() < size)
        text += filled;
    text.truncate(size);
    return text;
}

// Words and addresses, as a long pasted text would be.
QString pastedLog(int round)
{
    return repeated(QStringLiteral("a long pasted log line with x.example.com/path and some words #%1 "), 500 * 1024, round);
}

// Every kind of markup a remote user may send: mentions, links, mail addresses, emoticons, colours.
QString mixed(int round)
{
    return repeated(QStringLiteral("@all http://x.com/a@all www.ex%1.org (c) :) #ff0000 a@b.co "), 500 * 1024, round);
}

QString singleWord(int round)
{
    return repeated(QStringLiteral("word%1"), 100 * 1024, round);
}

QString plainWords(int round)
{
    return repeated(QStringLiteral("plain words of text %1 "), 500 * 1024, round);
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// A client that only receives, signed in with a resource of its own.
struct BareReceiver {
    explicit BareReceiver(bool wholeElements)
    {
        if (wholeElements)
            WholeElementReader::install(client.findChild<QXmppOutgoingClient *>(QString(), Qt::FindDirectChildrenOnly));
        QObject::connect(&client, &QXmppClient::messageReceived,
                         [this](const QXmppMessage &m) { received += !m.body().isEmpty(); });
    }
    ~BareReceiver() { client.disconnectFromServer(); }

    void connect(const ChatService &service, const QString &resource)
    {
        QXmppConfiguration config =
            service.clientConfiguration(QStringLiteral("carol@example.com"), QStringLiteral("carol-demo-pw"));
        config.setResource(resource);
        client.connectToServer(config);
    }

    QXmppClient client;
    int received = 0;
    int reads = 0;
};

// A signed-in session with the one-to-one conversation from alice open in its chat page, and
// bare clients beside it.
class Arrival
{
public:
    bool start(benchmark::State &state)
    {
        ChatService::Options options;
        options.stanzaLimit = stanzaLimit;
        if (!m_service.start(options)) {
            state.SkipWithError(m_service.errorText().toUtf8().constData());
            return false;
        }
        m_environment.setServicePort(m_service.port());
        m_environment.trustOnly(m_service.caCertificates());
        m_alice = std::make_unique<XmppTestClient>(m_service, QStringLiteral("alice@example.com"),
                                                   QStringLiteral("alice-demo-pw"));
        m_bare.connect(m_service, QStringLiteral("whole"));
        m_libraryBare.connect(m_service, QStringLiteral("library"));
        m_session = SessionEnvironment::makeSession();
        if (!m_alice->connectAndWait()
            || !waitUntil([this] { return m_bare.client.isConnected() && m_libraryBare.client.isConnected(); })
            || !signInAndLoad(*m_session, QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"))) {
            state.SkipWithError("sign-in failed");
            return false;
        }
        OneToOne *conversation =
            m_session->startOneToOne(QXmppUtils::jidToBareJid(m_alice->client->configuration().jid()));
        QObject::connect(conversation, &Conversation::appendMessage, [this](const QString &) { ++m_shown; });
        // The session has every client log through signals; a received stanza is logged once parsed.
        m_parsedLog = QObject::connect(QXmppLogger::getLogger(), &QXmppLogger::message,
                         [this](QXmppLogger::MessageType type, const QString &) {
                             if (type == QXmppLogger::ReceivedMessage)
                                 m_parsedAt = threadCpuMs();
                         });
        m_page.show(conversation);
        if (!m_page.waitForPage() || !waitUntil([conversation] { return conversation->initialBacklogDone(); })) {
            state.SkipWithError("the chat page did not load");
            return false;
        }
        painted().grab();
        countReads(m_bare.client, m_bare.reads);
        countReads(m_libraryBare.client, m_libraryBare.reads);
        countReads(*m_session->client(), m_sessionReads);
        return true;
    }

    ~Arrival()
    {
        // The logger outlives this object.
        QObject::disconnect(m_parsedLog);
    }

    struct Times {
        double total = -1;        // from sending; -1: the message did not arrive
        double afterStanza = 0;   // from the stanza parsed
        int reads = 0;            // pieces the receiver's socket handed over
    };

    // UI-thread milliseconds until a bare client has the message: the one reading whole
    // elements, or the one left to the library's own reading.
    Times toBareClient(const QString &body) { return toBare(m_bare, body); }
    Times toLibraryBareClient(const QString &body) { return toBare(m_libraryBare, body); }

    // UI-thread milliseconds until the session's page has painted the message.
    Times toPaintedPage(const QString &body)
    {
        const int before = m_shown;
        const int readsBefore = m_sessionReads;
        const double start = threadCpuMs();
        send(m_session->client()->configuration().jid(), body);
        waitUntil([&] { return m_shown > before; });
        if (m_shown > before)
            painted().grab();
        return finished(m_shown > before, start, m_sessionReads - readsBefore);
    }

    ChatPageDriver &page() { return m_page; }
    QWidget &painted() { return *m_page.view().webView(); }

private:
    Times toBare(BareReceiver &bare, const QString &body)
    {
        const int before = bare.received;
        const int readsBefore = bare.reads;
        const double start = threadCpuMs();
        send(bare.client.configuration().jid(), body);
        waitUntil([&] { return bare.received > before; });
        return finished(bare.received > before, start, bare.reads - readsBefore);
    }

    Times finished(bool arrived, double start, int reads) const
    {
        const double end = threadCpuMs();
        return arrived ? Times{end - start, end - m_parsedAt, reads} : Times{};
    }

    static void countReads(QXmppClient &client, int &reads)
    {
        if (QSslSocket *socket = XmppClientSocket::of(client))
            QObject::connect(socket, &QIODevice::readyRead, [&reads] { ++reads; });
    }

    void send(const QString &to, const QString &body)
    {
        QXmppMessage message(QString(), to, body);
        message.setType(QXmppMessage::Chat);
        m_alice->client->sendPacket(message);
    }

    ChatService m_service;
    SessionEnvironment m_environment;
    std::unique_ptr<XmppTestClient> m_alice;
    BareReceiver m_bare{true};
    BareReceiver m_libraryBare{false};
    std::unique_ptr<ServerConnection> m_session;
    ChatPageDriver m_page;
    int m_shown = 0;
    int m_sessionReads = 0;
    double m_parsedAt = 0;
    QMetaObject::Connection m_parsedLog;
};

void MessageToPaintedPage(benchmark::State &state, const std::function<QString(int)> &body)
{
    Arrival arrival;
    if (!arrival.start(state))
        return;
    Arrival::Times bareSum{0};
    Arrival::Times libraryBareSum{0};
    Arrival::Times sessionSum{0};
    const auto add = [](Arrival::Times &sum, const Arrival::Times &times) {
        sum.total += times.total;
        sum.afterStanza += times.afterStanza;
        sum.reads += times.reads;
    };
    int round = 0;
    for (auto _ : state) {
        const QString text = body(++round);
        // Each receiver goes first in turn: whoever follows may find caches warm or the machine busy.
        Arrival::Times libraryBare, bare, session;
        const std::function<void()> receivers[] = {[&] { libraryBare = arrival.toLibraryBareClient(text); },
                                                   [&] { bare = arrival.toBareClient(text); },
                                                   [&] { session = arrival.toPaintedPage(text); }};
        for (int i = 0; i < 3; ++i)
            receivers[(round + i) % 3]();
        if (libraryBare.total < 0 || bare.total < 0 || session.total < 0) {
            state.SkipWithError("a message did not arrive");
            return;
        }
        add(libraryBareSum, libraryBare);
        add(bareSum, bare);
        add(sessionSum, session);
        state.SetIterationTime(std::max(0.0, session.total - bare.total) / 1000.0);
    }
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["bare_ms"] = bareSum.total / iterations;
    state.counters["bare_library_ms"] = libraryBareSum.total / iterations;
    state.counters["session_ms"] = sessionSum.total / iterations;
    state.counters["beyond_ms"] = (sessionSum.total - bareSum.total) / iterations;
    state.counters["beyond_library_ms"] = (sessionSum.total - libraryBareSum.total) / iterations;
    state.counters["after_stanza_bare_ms"] = bareSum.afterStanza / iterations;
    state.counters["after_stanza_session_ms"] = sessionSum.afterStanza / iterations;
    state.counters["reads_bare"] = bareSum.reads / iterations;
    state.counters["reads_bare_library"] = libraryBareSum.reads / iterations;
    state.counters["reads_session"] = sessionSum.reads / iterations;
}

// Clicks the newest block's expander until it offers to hide the text again; answers the
// longest click in UI-thread milliseconds, each until the page has painted.
double longestExpandingClick(Arrival &arrival, int &clicks)
{
    static const QString click = QStringLiteral(
        "var links = document.getElementsByClassName('hidetextlink');"
        "var link = links[links.length - 1];"
        "link.click();"
        "link.textContent;");
    double longest = 0;
    for (bool whole = false; !whole && clicks < 1000; ++clicks) {
        const double start = threadCpuMs();
        whole = arrival.page().js(click).toString() == QLatin1String("Hide full text");
        arrival.painted().grab();
        longest = std::max(longest, threadCpuMs() - start);
    }
    return longest;
}

void ExpandArrivedMessage(benchmark::State &state)
{
    Arrival arrival;
    if (!arrival.start(state))
        return;
    double mixedLongest = 0;
    double plainLongest = 0;
    for (int round = 1; state.KeepRunning(); ++round) {
        int mixedClicks = 0;
        int plainClicks = 0;
        const bool arrived = arrival.toPaintedPage(plainWords(round)).total >= 0;
        const double plainMs = longestExpandingClick(arrival, plainClicks);
        const bool mixedArrived = arrival.toPaintedPage(mixed(round)).total >= 0;
        const double mixedMs = longestExpandingClick(arrival, mixedClicks);
        if (!arrived || !mixedArrived) {
            state.SkipWithError("a message did not arrive");
            return;
        }
        mixedLongest = std::max(mixedLongest, mixedMs);
        plainLongest = std::max(plainLongest, plainMs);
        state.SetIterationTime(mixedMs / 1000.0);
        state.counters["clicks"] = mixedClicks;
    }
    state.counters["longest_mixed_ms"] = mixedLongest;
    state.counters["longest_plain_ms"] = plainLongest;
    state.counters["mixed_to_plain"] = plainLongest > 0 ? mixedLongest / plainLongest : 0;
}

BENCHMARK_CAPTURE(MessageToPaintedPage, PastedLog500KB, pastedLog)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(MessageToPaintedPage, Mixed500KB, mixed)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(MessageToPaintedPage, SingleWord100KB, singleWord)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(ExpandArrivedMessage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installQuietDebug();
    Utils::initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
