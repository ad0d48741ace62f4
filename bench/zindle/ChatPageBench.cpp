// One chat page taking a conversation's history (1,000 messages in one block of HTML, as a
// conversation hands it over) and then 10,000 live messages one by one, until the page is
// painted. Beside it, the reference: the same blocks set at once into a bare web page of the
// same engine (no page script, no bridge) and painted. Counters give seconds for each step
// and the growth of the process's resident memory.
#include "bench/zindle/BenchRenderContext.h"
#include "tests/zindle/qtwidget/tabcontent/ChatPageDriver.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/MessageParser.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QWebFrame>
#include <QWebView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int historyCount = 1000;
constexpr int liveCount = 10000;

// A mix of senders, kinds and times: some blocks join, a few days get dividers.
QStringList renderedBlocks(int count, qint64 firstMsecs)
{
    static const QStringList bodies{
        QStringLiteral("Morning all, the build is green again"),
        QStringLiteral("@alice can you check the deploy?"),
        QStringLiteral("docs are at https://localhost/guide/setup?x=1"),
        QStringLiteral("/me is reading the logs :)"),
        QStringLiteral("/code int main() { return 0; }"),
        QStringLiteral("two lines\nof text"),
    };
    MessageParser parser(std::make_unique<BenchRenderContext>());
    QStringList blocks;
    blocks.reserve(count);
    for (int i = 0; i < count; ++i) {
        QXmppMessage message(QStringLiteral("100_%1@localhost/x").arg(i % 3 + 2), QStringLiteral("100_1@localhost"),
                             bodies[i % bodies.size()]);
        message.setId(QStringLiteral("m%1").arg(firstMsecs + i));
        message.setStamp(QDateTime::fromMSecsSinceEpoch(firstMsecs + qint64(i) * 40000, Qt::UTC));
        blocks << parser.messageToHtml(message, QStringLiteral("User %1").arg(i % 3), nullptr,
                                       QByteArray::number(i % 3 + 2));
    }
    return blocks;
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const qint64 historyStart = 1425470400000; // March 4, 2015

void ChatPageHistoryAndLive(benchmark::State &state)
{
    const QStringList history = renderedBlocks(historyCount, historyStart);
    const QStringList live = renderedBlocks(liveCount, historyStart + qint64(historyCount) * 40000);
    for (auto _ : state) {
        const double memoryBefore = residentMegabytes();
        OneToOne conversation(QStringLiteral("100_2@localhost"), nullptr);
        ChatPageDriver page;
        page.show(&conversation);
        if (!page.waitForPage()) {
            state.SkipWithError("page did not load");
            return;
        }
        auto start = Clock::now();
        page.view().onAppendMessage(history.join(QString()));
        page.view().webView()->grab();
        const double historySeconds = secondsSince(start);
        start = Clock::now();
        for (const QString &block : live)
            page.view().onAppendMessage(block);
        page.view().webView()->grab();
        const double liveSeconds = secondsSince(start);
        state.counters["history_to_painted_s"] = historySeconds;
        state.counters["live_to_painted_s"] = liveSeconds;
        state.counters["rss_growth_MB"] = residentMegabytes() - memoryBefore;
        state.counters["blocks"] = page.js(QStringLiteral("document.getElementById('chat_text').children.length")).toInt();
    }
}

void BareEngineReference(benchmark::State &state)
{
    const QString blocks = (renderedBlocks(historyCount, historyStart)
                            + renderedBlocks(liveCount, historyStart + qint64(historyCount) * 40000))
                               .join(QString());
    for (auto _ : state) {
        const double memoryBefore = residentMegabytes();
        QWebView view;
        view.resize(640, 400);
        view.show();
        const auto start = Clock::now();
        view.setHtml(QStringLiteral("<html><body><div id='chat_text'>") + blocks + QStringLiteral("</div></body></html>"));
        view.grab();
        state.counters["all_to_painted_s"] = secondsSince(start);
        state.counters["rss_growth_MB"] = residentMegabytes() - memoryBefore;
    }
}

} // namespace

BENCHMARK(ChatPageHistoryAndLive)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BareEngineReference)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Utils::initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
