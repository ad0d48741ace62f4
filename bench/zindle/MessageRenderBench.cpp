// Messages rendered per second for a realistic mix (plain text, mentions, links, emoticons,
// code, rich text), beside the same bodies only HTML-escaped as the reference, in one run.
// Then 100 KB texts anyone may send (one word, many words, runs of emoticon starts) and a
// 500 KB mix of every kind of piece, each beside a plain escape of the same text; the render
// must stay under 50 ms per 100 KB.
#include "bench/zindle/BenchRenderContext.h"
#include "bench/zindle/QuietDebug.h"
#include "zindle/common/HtmlEscape.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/MessageParser.h"

#include <QCoreApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>

namespace {

QXmppMessage message(const QString &body, const QString &xhtml = QString())
{
    QXmppMessage m(QStringLiteral("room@conference.localhost/Bob"), QStringLiteral("1_1@localhost"), body);
    m.setId(QStringLiteral("message_1"));
    m.setStamp(QDateTime(QDate(2015, 3, 4), QTime(10, 20), Qt::UTC));
    m.setXhtml(xhtml);
    return m;
}

const QList<QXmppMessage> &mix()
{
    static const QList<QXmppMessage> messages{
        message(QStringLiteral("Morning all, the build is green again")),
        message(QStringLiteral("thanks, I will have a look after lunch")),
        message(QStringLiteral("@alice can you check the deploy? @me too")),
        message(QStringLiteral("docs are at https://docs.example.org/guide/setup?x=1 and wiki.example.com")),
        message(QStringLiteral("nice :) (thumbsup) ;)")),
        message(QStringLiteral("/code int main() {\n    return 0;\n}")),
        message(QStringLiteral("/me goes for coffee")),
        message(QStringLiteral("colour is #ff00aa, see rgb(1, 2, 3)")),
        message(QStringLiteral("plain"), QStringLiteral("<p>Release <b>1.2</b> is out: <a href='https://r.example/1.2'>notes</a></p>")),
        message(QString(120, QLatin1Char('x')) + QStringLiteral(" long line with words ") + QString(120, QLatin1Char('y'))),
    };
    return messages;
}

void RenderMix(benchmark::State &state)
{
    MessageParser parser(std::make_unique<BenchRenderContext>());
    for (auto _ : state) {
        for (const QXmppMessage &m : mix())
            benchmark::DoNotOptimize(parser.messageToHtml(m, QString(), nullptr, "2"));
    }
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations()) * mix().size(), benchmark::Counter::kIsRate);
}
BENCHMARK(RenderMix)->Unit(benchmark::kMicrosecond);

// The floor: escaping the same bodies, with no markup at all.
void EscapeOnlyReference(benchmark::State &state)
{
    for (auto _ : state) {
        for (const QXmppMessage &m : mix())
            benchmark::DoNotOptimize(htmlEscape(m.body()));
    }
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations()) * mix().size(), benchmark::Counter::kIsRate);
}
BENCHMARK(EscapeOnlyReference)->Unit(benchmark::kMicrosecond);

constexpr int largeText = 100 * 1024;

QString oneWord()
{
    return QString(largeText, QLatin1Char('a'));
}

// Words, addresses, mentions, colours and emoticons, repeated to the size.
QString manyWords()
{
    const QString words = QStringLiteral(
        "the quick brown fox jumps over x.example.com and https://docs.example.org/a/b?c=d#e "
        "while @alice writes bob@example.com about #ff00aa :) (party) a.b.c-d_e/f(g)h. ");
    QString text;
    while (text.size() < largeText)
        text += words;
    text.truncate(largeText);
    return text;
}

QString repeatedToSize(const QString &start, QChar fill)
{
    return start + QString(largeText - start.size(), fill);
}

// Mentions, links past the cap, emoticons and colours, 8,000 times.
QString mixed500KB()
{
    QString text;
    for (int i = 0; i < 8000; ++i)
        text += QStringLiteral("@all http://x.com/a@all www.ex%1.org (c) :) #ff0000 a@b.co ").arg(i);
    return text;
}

void RenderLarge(benchmark::State &state, const QString &body)
{
    MessageParser parser(std::make_unique<BenchRenderContext>());
    const QXmppMessage m = message(body);
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.messageToHtml(m, QString(), nullptr, "2"));
}

void EscapeLarge(benchmark::State &state, const QString &body)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(htmlEscape(body));
}

BENCHMARK_CAPTURE(RenderLarge, OneWord100KB, oneWord())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EscapeLarge, OneWord100KB, oneWord())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderLarge, ManyWords100KB, manyWords())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EscapeLarge, ManyWords100KB, manyWords())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderLarge, Parentheses100KB, repeatedToSize(QString(), QLatin1Char('(')))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EscapeLarge, Parentheses100KB, repeatedToSize(QString(), QLatin1Char('(')))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderLarge, AddressOfParentheses100KB, repeatedToSize(QStringLiteral("x.com/"), QLatin1Char('(')))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EscapeLarge, AddressOfParentheses100KB, repeatedToSize(QStringLiteral("x.com/"), QLatin1Char('(')))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderLarge, Mixed500KB, mixed500KB())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EscapeLarge, Mixed500KB, mixed500KB())->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    installQuietDebug();
    Utils::initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
