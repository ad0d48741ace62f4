// "Show full text" on a long message from someone else, in the chat page (page script, style
// sheet, bridge): the UI-thread time of the longest click (until the page has laid out and
// painted what it shows), clicking until the whole text shows; counters give the clicks and
// their total. Bodies of 500 KB as a remote user may send them (mentions, colours,
// emoticons, every kind mixed, many lines), each beside the same length of plain words in the
// same run. Goal: under 100 ms for every body.
#include "bench/zindle/QuietDebug.h"
#include "tests/zindle/qtwidget/tabcontent/ChatPageDriver.h"
#include "tests/zindle/support/SessionFixture.h"
#include "zindle/common/Settings.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/MessageParser.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"

#include <QApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

constexpr int bodySize = 500 * 1024;

QString repeated(const QString &unit)
{
    QString text;
    text.reserve(bodySize + unit.size());
    for (int i = 0; text.size() < bodySize; ++i)
        text += unit.arg(i);
    return text;
}

// Clicks the expander; answers what it then offers.
const char *toggleScript =
    "var link = document.getElementsByClassName('hidetextlink')[0];"
    "textPreviewToggle(link.parentNode.parentNode, link);"
    "document.body.scrollHeight;"
    "link.textContent;";

void ExpandFullText(benchmark::State &state, const QString &body)
{
    // The page asks the conversation's session to mark up each part it shows: a session that
    // never signs in, with the built-in emoticons on.
    SessionEnvironment environment;
    const std::unique_ptr<ServerConnection> session = SessionEnvironment::makeSession();
    Settings::instance()->setEnableEmoticons(true);
    ChatPageDriver page;
    OneToOne conversation(QStringLiteral("100_2@localhost"), session.get());
    page.show(&conversation);
    if (!page.waitForPage()) {
        state.SkipWithError("the page did not load");
        return;
    }
    QXmppMessage message(QStringLiteral("100_2@localhost/x"), QStringLiteral("100_1@localhost"), body);
    message.setStamp(QDateTime::currentDateTimeUtc());
    const QString html = session->parser()->messageToHtml(message, QStringLiteral("Bob"), nullptr, "2");
    page.view().onAppendMessage(html);
    if (page.find(QStringLiteral(".hidetextlink")).isNull()) {
        state.SkipWithError("the message did not arrive");
        return;
    }
    QWidget *painted = page.view().webView();
    painted->grab();
    using Seconds = std::chrono::duration<double>;
    Seconds total{0};
    int clicks = 0;
    for (auto _ : state) {
        Seconds longest{0};
        for (bool whole = false; !whole;) {
            const auto start = std::chrono::steady_clock::now();
            whole = page.js(QString::fromLatin1(toggleScript)).toString() == QLatin1String("Hide full text");
            painted->grab();
            const Seconds click = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, click);
            total += click;
            ++clicks;
        }
        state.SetIterationTime(longest.count());
        // Folded again for the next round.
        page.js(QString::fromLatin1(toggleScript));
        painted->grab();
    }
    state.counters["clicks"] = double(clicks) / state.iterations();
    state.counters["all clicks ms"] = total.count() * 1000 / state.iterations();
}

BENCHMARK_CAPTURE(ExpandFullText, PlainWords, repeated(QStringLiteral("plain words of text %1 ")))
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExpandFullText, Mixed,
                  repeated(QStringLiteral("@all http://x.com/a@all www.ex%1.org (c) :) #ff0000 a@b.co ")))
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExpandFullText, Mentions, repeated(QStringLiteral("@all x%1 ")))
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExpandFullText, Colours, repeated(QStringLiteral("#ff0000 %1 ")))
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExpandFullText, Emoticons, repeated(QStringLiteral(":) %1 ")))
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExpandFullText, Lines, repeated(QStringLiteral("line %1\n")))
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installQuietDebug();
    Utils::initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("reference", "the product itself: each body beside plain words of the same length in the same page");
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
