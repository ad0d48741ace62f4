// Memory of the real main window with 100 rooms open: a signed-in session handed to the
// window, which opens each room as a person clicking it in the directory does, each with its 20
// messages of history (posted beforehand by another person, so they come from the service's
// archive). Resident sizes are read after the process rested, at three moments: the window
// alone after sign-in; the 100 rooms clicked open in quick succession, each shown as it opens
// and left for the next before its page has loaded, once every page has; and after each room
// was shown in turn until its page was loaded and painted. Each side runs in a child process of
// its own (--window-pages=released|kept) against one chat service: the window as it is, dropping
// the pages of rooms not among those shown last, beside the same window keeping every page, as
// the reference. Three runs, with the machine's load. Needs a display, like the program: run it
// under xvfb-run. The windows draw as the program's do (SoftwareRendering).
#include "bench/common/LoadAverage.h"
#include "bench/zindle/ChildOptions.h"
#include "bench/zindle/QuietDebug.h"
#include "bench/zindle/Resting.h"
#include "bench/zindle/ServiceDirectory.h"
#include "tests/service/ChatService.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/SoftwareRendering.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/ZinMainWindow.h"
#include "zindle/qtwidget/tabcontent/RecentChatPages.h"
#include "zindle/qtwidget/tabcontent/TabContent.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinMucRoom.h"

#include <QApplication>
#include <QJsonArray>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryFile>
#include <QTest>
#include <QXmppMucManager.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int people = 100;
constexpr int openRooms = 100;
constexpr int messagesPerRoom = 20;
// Long enough for 100 joins and 2,000 messages on a loaded machine.
constexpr int historyWaitMs = 120000;
const QString pagesOption = QStringLiteral("--window-pages=");
const QString portOption = QStringLiteral("--port=");
const QString caOption = QStringLiteral("--ca=");
const QString released = QStringLiteral("released");
const QString kept = QStringLiteral("kept");

// Person 2 joins every room and says 20 things in each, of the kinds a room sees; true once
// the service has passed every message on (and so kept it in the room's history).
bool postHistory(XmppTestClient &poster)
{
    static const QStringList bodies{
        QStringLiteral("Morning all, the build is green again"),
        QStringLiteral("Notes from the meeting are at https://www.localhost/notes/42?view=full"),
        QStringLiteral("/me is reading the logs :)"),
        QStringLiteral("/code for (int i = 0; i < 3; ++i) retry();"),
        QStringLiteral("two lines\nof text"),
        QStringLiteral("Sounds good, I will take the second part"),
    };
    std::vector<QXmppMucRoom *> rooms;
    int passedOn = 0;
    for (int room = 1; room <= openRooms; ++room) {
        QXmppMucRoom *mucRoom = poster.client->zinMucManager()->addRoom(directoryRoomJid(room))->mucRoom();
        QObject::connect(mucRoom, &QXmppMucRoom::messageReceived, mucRoom, [&passedOn](const QXmppMessage &message) {
            if (!message.stamp().isValid() && !message.body().isEmpty())
                ++passedOn;
        });
        mucRoom->setNickName(QStringLiteral("Person 2"));
        mucRoom->join();
        rooms.push_back(mucRoom);
    }
    const auto allJoined = [&rooms] {
        return std::all_of(rooms.begin(), rooms.end(), [](QXmppMucRoom *room) { return room->isJoined(); });
    };
    if (!waitUntil(allJoined, historyWaitMs))
        return false;
    for (QXmppMucRoom *room : rooms)
        for (int i = 0; i < messagesPerRoom; ++i)
            room->sendMessage(bodies[i % bodies.size()]);
    return waitUntil([&passedOn] { return passedOn == openRooms * messagesPerRoom; }, historyWaitMs);
}

struct Figures {
    double alone = -1;
    double opened = -1;
    double shown = -1;
};

// Runs one side in a child process and reads the resident sizes it prints.
Figures childFigures(const QString &pages, const ChatService &service)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {pagesOption + pages, portOption + QString::number(service.port()), caOption + service.caCertificatePath()});
    Figures figures;
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return figures;
    const QStringList fields = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char(' '));
    figures.alone = fields.value(0).toDouble();
    figures.opened = fields.value(1).toDouble();
    figures.shown = fields.value(2).toDouble();
    return figures;
}

void setCounters(benchmark::State &state, const Figures &figures, const char *suffix)
{
    const std::string end(suffix);
    state.counters["window_alone" + end + "_MB"] = figures.alone;
    state.counters["rooms_100_opened" + end + "_MB"] = figures.opened;
    state.counters["rooms_100_shown" + end + "_MB"] = figures.shown;
    state.counters["per_room_opened" + end + "_MB"] = (figures.opened - figures.alone) / openRooms;
    state.counters["per_room_shown" + end + "_MB"] = (figures.shown - figures.alone) / openRooms;
}

void RoomsInMainWindowMemory(benchmark::State &state)
{
    QJsonArray rooms;
    for (int room = 1; room <= openRooms; ++room)
        rooms.append(directoryRoom(room));
    QTemporaryFile directoryFile;
    ChatService service;
    const QString error = startWithDirectory(service, directoryFile, directoryJson(people, rooms));
    if (!error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    // Stays in the rooms while the windows open them, as the rooms' other occupant.
    XmppTestClient poster(service, QStringLiteral("user2@example.com"), QStringLiteral("pw-2"));
    if (!poster.connectAndWait() || !postHistory(poster)) {
        state.SkipWithError("the rooms' history was not posted");
        return;
    }
    for (auto _ : state) {
        const Figures ours = childFigures(released, service);
        const Figures reference = childFigures(kept, service);
        if (ours.shown < 0 || reference.shown < 0) {
            state.SkipWithError("a child process failed");
            return;
        }
        setCounters(state, ours, "");
        setCounters(state, reference, "_kept");
        state.counters["rooms_100_shown_ratio"] = ours.shown / reference.shown;
    }
    state.counters["load_1min"] = bench::oneMinuteLoadAverage();
}

ZinMucRoom *joinedRoom(ServerConnection &session, const QString &jid)
{
    return session.client()->zinMucManager()->room(jid);
}

ZinWebView *roomPage(ZinMainWindow &window, const QString &jid)
{
    auto *page = qobject_cast<TabContent *>(window.conversationPage(jid));
    return page ? page->webView() : nullptr;
}

// Clicks every room open, one after the other as fast as the window takes the clicks: each is
// shown and painted, then left for the next. True once every room holds its history and no page
// is still loading.
bool openInQuickSuccession(ZinMainWindow &window, ServerConnection &session)
{
    for (int room = 1; room <= openRooms; ++room) {
        const QString jid = directoryRoomJid(room);
        window.onChannelActivated(jid);
        if (!roomPage(window, jid))
            return false;
        window.grab();
        settle();
    }
    return waitUntil(
        [&] {
            for (int room = 1; room <= openRooms; ++room) {
                const QString jid = directoryRoomJid(room);
                const ZinMucRoom *joined = joinedRoom(session, jid);
                const ZinWebView *page = roomPage(window, jid);
                if (!joined || !joined->haveBacklog() || !page || !(page->isPageLoaded() || page->isPageReleased()))
                    return false;
            }
            return true;
        },
        historyWaitMs);
}

// Shows the room in the window and waits until its page is loaded and holds the join-time
// history, then paints the window and lets the widgets settle, as after a person's click.
bool showUntilLoaded(ZinMainWindow &window, ServerConnection &session, const QString &jid)
{
    window.onChannelActivated(jid);
    const bool shown = waitUntil([&] {
        const ZinMucRoom *room = joinedRoom(session, jid);
        const ZinWebView *page = roomPage(window, jid);
        return room && room->haveBacklog() && page && page->isPageLoaded();
    });
    window.grab();
    settle();
    return shown;
}

// The child's side: prints the resident sizes of the signed-in window alone, with every room
// clicked open in quick succession, and after each was shown in turn.
int printWindowMemory()
{
    if (optionValue(pagesOption) == kept)
        RecentChatPages::instance().setLimit(openRooms);
    SessionEnvironment environment;
    environment.setServicePort(optionValue(portOption).toUShort());
    environment.trustOnly(QSslCertificate::fromPath(optionValue(caOption)));
    QApplication::setQuitOnLastWindowClosed(false);
    Utils::initIcons();
    ZinMainWindow::loadStyleSheet();
    const std::unique_ptr<ServerConnection> session = SessionEnvironment::makeSession();
    if (!signInAndLoad(*session, QStringLiteral("user1@example.com"), QStringLiteral("pw-1")))
        return 1;
    // Goes before the session whose conversations it shows.
    auto window = std::make_unique<ZinMainWindow>();
    window->setServerConnection(session.get());
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 1;
    window->grab();
    settle();
    const double alone = restingResidentMegabytes();
    if (!openInQuickSuccession(*window, *session))
        return 1;
    const double opened = restingResidentMegabytes();
    for (int room = 1; room <= openRooms; ++room)
        if (!showUntilLoaded(*window, *session, directoryRoomJid(room)))
            return 1;
    std::printf("%f %f %f\n", alone, opened, restingResidentMegabytes());
    window.reset();
    settle();
    return 0;
}

} // namespace

BENCHMARK(RoomsInMainWindowMemory)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "The main window needs a display: run this under xvfb-run.\n");
        return 1;
    }
    SoftwareRendering::choose();
    QApplication app(argc, argv);
    installQuietDebug();
    Utils::initialize();
    if (!optionValue(pagesOption).isEmpty())
        return printWindowMemory();
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("reference", "the product itself: the window that drops pages beside the same window keeping every page");
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
