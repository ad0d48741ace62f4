// One chat page taking a conversation's history (1,000 messages in one block of HTML, as a
// conversation hands it over) and then 10,000 live messages one by one, until the page is
// painted; with paint_each 1 the page is painted after every live message, as a person
// watching the room sees it. Beside it, in the same iteration, the reference: a bare web page
// of the same engine with the same skeleton and style sheet but no page script and no bridge,
// taking the same blocks in the same pattern (history at once, live one by one), each appended
// with one insertion. Counters give seconds for each step and ours/bare ratios.
// Memory is measured apart: each page runs alone in a child process of this program
// (--rss-of=ours|bare), so neither inherits the other's heap. The same holds for the memory of
// 100 open pages of 20 messages each (--rss-of=pages-ours|pages-bare), every one of them shown,
// and of 100 rooms of 20 messages each kept like the main window keeps them, in a stack
// switched through once so that every room is shown once (--rss-of=rooms-ours; the pages of
// rooms no longer among the few shown last are dropped as in the window), beside 100 bare
// pages switched through the same way, all kept (--rss-of=rooms-bare). Rooms opened but never shown
// (--rss-of=unshown-ours) sit behind another page of the stack, beside 100 never shown bare
// widgets of a web view above a plain text edit (--rss-of=unshown-bare); these two also run
// with one room each (--rooms=1), which parts the first room's cost (engine, speller and their
// data, loaded once) from what each further room adds.
// Apart from memory: how long a room whose page was dropped takes to show again, beside the
// first showing of a room of the same messages.
#include "bench/common/ResidentMemory.h"
#include "bench/zindle/BenchRenderContext.h"
#include "bench/zindle/Resting.h"
#include "tests/zindle/qtwidget/tabcontent/ChatPageDriver.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/MessageParser.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/qtwidget/tabcontent/ChatPageSkeleton.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"
#include "zindle/qtwidget/tabcontent/RecentChatPages.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int historyCount = 1000;
constexpr int liveCount = 10000;
constexpr int openPages = 100;
constexpr int messagesPerPage = 20;
const qint64 historyStart = 1425470400000; // March 4, 2015
const QString rssOption = QStringLiteral("--rss-of=");
const QString roomsOption = QStringLiteral("--rooms=");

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

struct Conversation {
    QString history;
    QStringList live;
};

const Conversation &conversationBlocks()
{
    static const Conversation blocks{renderedBlocks(historyCount, historyStart).join(QString()),
                                     renderedBlocks(liveCount, historyStart + qint64(historyCount) * 40000)};
    return blocks;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Timings {
    double historySeconds = 0;
    double liveSeconds = 0;
};

// Takes history at once, then the live blocks one by one, painting after each phase and, when
// paintEach, after every live block.
template <typename Append>
Timings feed(const Conversation &blocks, QWidget &painted, bool paintEach, Append append)
{
    Timings timings;
    auto start = Clock::now();
    append(blocks.history);
    painted.grab();
    timings.historySeconds = secondsSince(start);
    start = Clock::now();
    for (const QString &block : blocks.live) {
        append(block);
        if (paintEach)
            painted.grab();
    }
    painted.grab();
    timings.liveSeconds = secondsSince(start);
    return timings;
}

// The chat page: conversation widget, page script and bridge.
class OurPage
{
public:
    bool load()
    {
        m_page.show(&m_conversation);
        return m_page.waitForPage();
    }
    void append(const QString &html) { m_page.view().onAppendMessage(html); }
    QWidget &painted() { return *m_page.view().webView(); }

private:
    OneToOne m_conversation{QStringLiteral("100_2@localhost"), nullptr};
    ChatPageDriver m_page;
};

// The same skeleton and style sheet with the scripts taken out; blocks go straight into the container.
class BarePage
{
public:
    bool load()
    {
        m_view.resize(640, 400);
        m_view.show();
        QString html = ChatPageSkeleton::html(m_view.font(), QString());
        html.remove(QRegularExpression(QStringLiteral("<script[^>]*></script>")));
        QEventLoop loop;
        bool finished = false;
        bool loaded = false;
        QObject::connect(&m_view, &QWebView::loadFinished, &loop, [&](bool ok) {
            finished = true;
            loaded = ok;
            loop.quit();
        });
        m_view.setHtml(html);
        // A page may finish within setHtml, before the loop runs.
        if (!finished)
            loop.exec();
        m_container = m_view.page()->mainFrame()->findFirstElement(QStringLiteral("div.chatText"));
        return loaded && !m_container.isNull();
    }
    void append(const QString &html) { m_container.appendInside(html); }
    QWidget &painted() { return m_view; }

private:
    QWebView m_view;
    QWebElement m_container;
};

template <typename Page>
bool loadAndFeed(Page &page, bool paintEach, Timings &timings)
{
    if (!page.load())
        return false;
    timings = feed(conversationBlocks(), page.painted(), paintEach,
                   [&page](const QString &html) { page.append(html); });
    return true;
}

void ChatPageBesideBarePage(benchmark::State &state)
{
    conversationBlocks();
    const bool paintEach = state.range(0) != 0;
    bool oursFirst = true;
    Timings oursSum;
    Timings bareSum;
    for (auto _ : state) {
        Timings ours;
        Timings bare;
        bool loaded = true;
        // Alternate which page goes first, so neither always meets a warmer engine.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == oursFirst) {
                OurPage page;
                loaded = loadAndFeed(page, paintEach, ours) && loaded;
            } else {
                BarePage page;
                loaded = loadAndFeed(page, paintEach, bare) && loaded;
            }
        }
        oursFirst = !oursFirst;
        if (!loaded) {
            state.SkipWithError("page did not load");
            return;
        }
        oursSum.historySeconds += ours.historySeconds;
        oursSum.liveSeconds += ours.liveSeconds;
        bareSum.historySeconds += bare.historySeconds;
        bareSum.liveSeconds += bare.liveSeconds;
    }
    // Means over every iteration.
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["history_ours_s"] = oursSum.historySeconds / iterations;
    state.counters["history_bare_s"] = bareSum.historySeconds / iterations;
    state.counters["history_ratio"] = oursSum.historySeconds / bareSum.historySeconds;
    state.counters["live_ours_s"] = oursSum.liveSeconds / iterations;
    state.counters["live_bare_s"] = bareSum.liveSeconds / iterations;
    state.counters["live_ratio"] = oursSum.liveSeconds / bareSum.liveSeconds;
}

// Resident growth of one page fed the whole conversation, in a fresh child process; rooms is
// for the children that open rooms.
double childGrowthMegabytes(const QString &which, int rooms = openPages)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {rssOption + which, roomsOption + QString::number(rooms)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toDouble();
}

// Runs `ours` and `bare` each in a child; counters per page when pages > 1, and with
// firstApart, of children with one page each and what each further page adds.
void memoryBesideBare(benchmark::State &state, const QString &ours, const QString &bare, int pages,
                      bool firstApart = false)
{
    for (auto _ : state) {
        const double oursGrowth = childGrowthMegabytes(ours);
        const double bareGrowth = childGrowthMegabytes(bare);
        if (oursGrowth < 0 || bareGrowth < 0) {
            state.SkipWithError("a child process failed");
            return;
        }
        state.counters["rss_growth_ours_MB"] = oursGrowth;
        state.counters["rss_growth_bare_MB"] = bareGrowth;
        state.counters["rss_growth_ratio"] = oursGrowth / bareGrowth;
        if (pages > 1) {
            state.counters["per_page_ours_MB"] = oursGrowth / pages;
            state.counters["per_page_bare_MB"] = bareGrowth / pages;
        }
        if (!firstApart)
            continue;
        const double oursFirst = childGrowthMegabytes(ours, 1);
        const double bareFirst = childGrowthMegabytes(bare, 1);
        if (oursFirst < 0 || bareFirst < 0) {
            state.SkipWithError("a child process failed");
            return;
        }
        state.counters["first_page_ours_MB"] = oursFirst;
        state.counters["first_page_bare_MB"] = bareFirst;
        state.counters["per_further_page_ours_MB"] = (oursGrowth - oursFirst) / (pages - 1);
        state.counters["per_further_page_bare_MB"] = (bareGrowth - bareFirst) / (pages - 1);
    }
}

void ChatPageMemoryBesideBarePage(benchmark::State &state)
{
    memoryBesideBare(state, QStringLiteral("ours"), QStringLiteral("bare"), 1);
}

void OpenPagesMemoryBesideBarePages(benchmark::State &state)
{
    memoryBesideBare(state, QStringLiteral("pages-ours"), QStringLiteral("pages-bare"), openPages);
}

void RoomsInWindowMemoryBesideBarePages(benchmark::State &state)
{
    memoryBesideBare(state, QStringLiteral("rooms-ours"), QStringLiteral("rooms-bare"), openPages);
}

void UnshownRoomsMemoryBesideBareWidgets(benchmark::State &state)
{
    memoryBesideBare(state, QStringLiteral("unshown-ours"), QStringLiteral("unshown-bare"), openPages, true);
}

// Makes each page of the stack the shown one in turn, as a person switching through the rooms
// does, and paints it once it is ready.
bool switchThrough(QStackedWidget &window, const std::function<bool(QWidget *)> &ready)
{
    for (int i = 0; i < window.count(); ++i) {
        window.setCurrentIndex(i);
        QWidget *shown = window.currentWidget();
        if (!waitUntil([&] { return ready(shown); }))
            return false;
        window.grab();
        // What the window does once a tab is shown (dropping the pages of tabs shown long ago).
        settle();
    }
    return true;
}

// Adds count conversation widgets holding the blocks to the stack, their conversations to conversations.
void openRooms(QStackedWidget &window, const QStringList &blocks, int count,
               std::vector<std::unique_ptr<OneToOne>> &conversations)
{
    for (int i = 0; i < count; ++i) {
        conversations.push_back(std::make_unique<OneToOne>(QStringLiteral("100_%1@localhost").arg(i + 2), nullptr));
        auto *view = new ZinWebView;
        window.addWidget(view);
        view->setConversation(conversations.back().get());
        for (const QString &block : blocks)
            view->onAppendMessage(block);
    }
}

// Paints the window with its first page shown and lets the widgets behind it settle.
void settleBehindFirstPage(QStackedWidget &window)
{
    window.setCurrentIndex(0);
    window.grab();
    settle();
}

// Waits for the widget's page without the polling pauses of waitUntil, which would swamp a
// page load of a few milliseconds.
void waitForPageOf(const ZinWebView *view)
{
    while (!view->isPageLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Milliseconds from making the stack's page `index` the shown one until it is loaded and painted.
double showMilliseconds(QStackedWidget &window, int index)
{
    const auto start = Clock::now();
    window.setCurrentIndex(index);
    waitForPageOf(static_cast<ZinWebView *>(window.currentWidget()));
    window.grab();
    return secondsSince(start) * 1000;
}

// A room of 20 messages shown again after its page was dropped (its blocks put back into a new
// page), beside a room of the same 20 messages shown for the first time (its page loads, then
// takes the blocks that came while it was never shown).
void RoomShownAgainBesideFirstShown(benchmark::State &state)
{
    const QStringList blocks = renderedBlocks(messagesPerPage, historyStart);
    RecentChatPages::instance().setLimit(1);
    double againTotal = 0;
    double firstTotal = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<OneToOne>> conversations;
        QStackedWidget window;
        window.resize(640, 400);
        window.show();
        openRooms(window, blocks, 3, conversations);
        waitForPageOf(static_cast<ZinWebView *>(window.widget(0)));
        const double firstMs = showMilliseconds(window, 1);
        showMilliseconds(window, 2);
        auto *room = static_cast<ZinWebView *>(window.widget(1));
        while (!room->isPageReleased())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        settle();
        againTotal += showMilliseconds(window, 1);
        firstTotal += firstMs;
    }
    state.counters["shown_again_ms"] = benchmark::Counter(againTotal, benchmark::Counter::kAvgIterations);
    state.counters["first_shown_ms"] = benchmark::Counter(firstTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = againTotal / firstTotal;
    RecentChatPages::instance().setLimit(RecentChatPages::defaultLimit);
}

// The child's side: prints the resident growth of `rooms` conversation widgets of 20 messages
// each in a stack. Switched through, every one is shown once; else they stay behind a blank
// first page, never shown, as rooms opened but never looked at.
int printRoomsGrowth(bool switchToEach, int rooms)
{
    const QStringList blocks = renderedBlocks(messagesPerPage, historyStart);
    const double before = bench::residentMegabytes();
    std::vector<std::unique_ptr<OneToOne>> conversations;
    QStackedWidget window;
    window.resize(640, 400);
    if (!switchToEach)
        window.addWidget(new QWidget);
    window.show();
    openRooms(window, blocks, rooms, conversations);
    if (!switchToEach)
        settleBehindFirstPage(window);
    else if (!switchThrough(window, [](QWidget *shown) { return static_cast<ZinWebView *>(shown)->isPageLoaded(); }))
        return 1;
    std::printf("%f\n", restingResidentMegabytes() - before);
    return 0;
}

// The child's side: prints the resident growth of `rooms` bare widgets (a web view above a
// plain text edit) kept behind the shown page of a stack, none of them ever shown.
int printUnshownBareGrowth(int rooms)
{
    // Rendered as on the rooms' side, so both start with the same tables loaded.
    renderedBlocks(messagesPerPage, historyStart);
    const double before = bench::residentMegabytes();
    QStackedWidget window;
    window.resize(640, 400);
    window.addWidget(new QWidget);
    window.show();
    for (int i = 0; i < rooms; ++i) {
        auto *widget = new QWidget;
        auto *column = new QVBoxLayout(widget);
        column->addWidget(new QWebView);
        column->addWidget(new QTextEdit);
        window.addWidget(widget);
    }
    settleBehindFirstPage(window);
    std::printf("%f\n", bench::residentMegabytes() - before);
    return 0;
}

// The child's side: prints the resident growth of 100 bare pages of 20 messages each in a
// stack, every one shown once.
int printBareRoomsGrowth()
{
    const QStringList blocks = renderedBlocks(messagesPerPage, historyStart);
    const double before = bench::residentMegabytes();
    QStackedWidget window;
    window.resize(640, 400);
    window.show();
    // Declared after the window, so each page leaves it before it goes.
    std::vector<std::unique_ptr<BarePage>> pages;
    for (int i = 0; i < openPages; ++i) {
        pages.push_back(std::make_unique<BarePage>());
        window.addWidget(&pages.back()->painted());
    }
    const bool loaded = switchThrough(window, [&](QWidget *shown) {
        BarePage &page = *pages[size_t(window.indexOf(shown))];
        if (!page.load())
            return false;
        for (const QString &block : blocks)
            page.append(block);
        return true;
    });
    if (!loaded)
        return 1;
    std::printf("%f\n", restingResidentMegabytes() - before);
    return 0;
}

// The child's side: prints the resident growth of 100 pages holding 20 messages each.
template <typename Page>
int printOpenPagesGrowth()
{
    const QStringList blocks = renderedBlocks(messagesPerPage, historyStart);
    const double before = bench::residentMegabytes();
    std::vector<std::unique_ptr<Page>> pages;
    for (int i = 0; i < openPages; ++i) {
        pages.push_back(std::make_unique<Page>());
        if (!pages.back()->load())
            return 1;
        for (const QString &block : blocks)
            pages.back()->append(block);
    }
    std::printf("%f\n", bench::residentMegabytes() - before);
    return 0;
}

// The child's side: prints the resident growth of loading and feeding one page.
template <typename Page>
int printGrowth()
{
    conversationBlocks();
    const double before = bench::residentMegabytes();
    Page page;
    Timings timings;
    if (!loadAndFeed(page, false, timings))
        return 1;
    std::printf("%f\n", bench::residentMegabytes() - before);
    return 0;
}

} // namespace

BENCHMARK(ChatPageBesideBarePage)->ArgName("paint_each")->Arg(0)->Iterations(2)->Unit(benchmark::kSecond);
// 20,000 paints: one iteration.
BENCHMARK(ChatPageBesideBarePage)->ArgName("paint_each")->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ChatPageMemoryBesideBarePage)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(OpenPagesMemoryBesideBarePages)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(RoomsInWindowMemoryBesideBarePages)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(UnshownRoomsMemoryBesideBareWidgets)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(RoomShownAgainBesideFirstShown)->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Utils::initialize();
    int rooms = openPages;
    for (const QString &argument : app.arguments()) {
        if (argument.startsWith(roomsOption))
            rooms = argument.mid(roomsOption.size()).toInt();
    }
    for (const QString &argument : app.arguments()) {
        if (argument == rssOption + QStringLiteral("ours"))
            return printGrowth<OurPage>();
        if (argument == rssOption + QStringLiteral("bare"))
            return printGrowth<BarePage>();
        if (argument == rssOption + QStringLiteral("pages-ours"))
            return printOpenPagesGrowth<OurPage>();
        if (argument == rssOption + QStringLiteral("pages-bare"))
            return printOpenPagesGrowth<BarePage>();
        if (argument == rssOption + QStringLiteral("rooms-ours"))
            return printRoomsGrowth(true, rooms);
        if (argument == rssOption + QStringLiteral("rooms-bare"))
            return printBareRoomsGrowth();
        if (argument == rssOption + QStringLiteral("unshown-ours"))
            return printRoomsGrowth(false, rooms);
        if (argument == rssOption + QStringLiteral("unshown-bare"))
            return printUnshownBareGrowth(rooms);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
