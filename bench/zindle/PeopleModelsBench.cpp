// Mention completion and the lobby's people list over a large roster, with their views shown and
// painted: the at sign alone in a message input whose completer opens its popup, each further
// keystroke of a mention, a roster reset while the popup is open, the at sign in a private
// room, each keystroke of the lobby's people search and a roster reset under the lobby's list.
// Beside each runs the reference: a bare sorting and filtering proxy over a list of the same names
// under a shown list view, taking the same steps (the same filters in turn, or the same reset) up
// to the painted list.
// Tab completion has no view; its case times the room's load and one filtering. Counters give
// milliseconds per keystroke or reset, the mean and, where keystrokes differ, the worst.
#include "tests/zindle/roomnrostermodels/FedClient.h"
#include "zindle/common/Utils.h"
#include "zindle/common/roomnrostermodels/AutoCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/NameFilter.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/TabCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/ChatInput/NickCompleter.h"
#include "zindle/qtwidget/tabcontent/RosterListView.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QXmppMucManager.h>
#include <QXmppRosterManager.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;
const QString roomJid = QStringLiteral("big@conference.localhost");

QString personName(int i)
{
    // Spread over many two-letter prefixes, mixed case.
    static const char *const first[] = {"alice", "Bob", "carol", "Dave", "erin", "Frank", "grace", "Heidi",
                                        "ivan", "Judy", "mallory", "Oscar", "peggy", "Trent", "victor", "Walter"};
    return QString::fromLatin1(first[i % 16]) + QStringLiteral(" Person%1").arg(i, 5, 10, QLatin1Char('0'));
}

QString jidOf(int i)
{
    return QStringLiteral("100_%1@localhost").arg(i);
}

void fillRoster(FedClient &fed, int contacts)
{
    QList<RosterContact> roster;
    for (int i = 0; i < contacts; ++i)
        roster.append({jidOf(i), personName(i), QStringLiteral("m%1").arg(i), i % 4});
    fed.pushRoster(roster);
}

QStringList namesOf(int people)
{
    QStringList names;
    for (int i = 0; i < people; ++i)
        names.append(personName(i));
    return names;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Lets the views lay out what changed and paints the list, as the next pass of the event loop
// would; the list is painted once more in full so a paint is always part of the figure.
void settle(QListView *list)
{
    QCoreApplication::processEvents();
    if (list)
        list->viewport()->repaint();
}

// Also carries out the deletions that closing a popup schedules.
void settleUntimed(QListView *list)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle(list);
}

struct Keystrokes
{
    double total = 0;
    double worst = 0;
    int count = 0;

    void add(double seconds)
    {
        total += seconds;
        worst = std::max(worst, seconds);
        ++count;
    }
};

// The reference list: the same names, sorted without regard to case, filtered by what was typed.
struct BareList
{
    explicit BareList(const QStringList &names)
        : names(names)
    {
        source.setStringList(names);
        proxy.setSourceModel(&source);
        proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.sort(0);
        view.setModel(&proxy);
        view.resize(300, 700);
        view.show();
        settleUntimed(&view);
    }

    double filter(const QString &text)
    {
        const auto start = Clock::now();
        proxy.setFilterFixedString(text);
        settle(&view);
        return secondsSince(start);
    }

    double reset()
    {
        const auto start = Clock::now();
        source.setStringList(names);
        settle(&view);
        return secondsSince(start);
    }

    // The filters a mention or search typed letter by letter and taken back sets in turn.
    void addKeystrokes(Keystrokes &keys, const QStringList &filters)
    {
        for (const QString &text : filters)
            keys.add(filter(text));
    }

    QStringList names;
    QStringListModel source;
    QSortFilterProxyModel proxy;
    QListView view;
};

// Tab completion's reference: the names loaded into a bare sorting proxy, then one filtering.
double bareLoadAndFilter(const QStringList &names)
{
    const auto start = Clock::now();
    QStringListModel source;
    QSortFilterProxyModel proxy;
    source.setStringList(names);
    proxy.setSourceModel(&source);
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.sort(0);
    proxy.setFilterFixedString(QStringLiteral("Da"));
    benchmark::DoNotOptimize(proxy.rowCount());
    return secondsSince(start);
}

// Times one key typed into the widget up to the painted list.
double timedKey(QWidget *widget, Qt::Key key, const std::function<QListView *()> &list)
{
    const auto start = Clock::now();
    QTest::keyClick(widget, key);
    settle(list());
    return secondsSince(start);
}

void setMilliseconds(benchmark::State &state, const char *name, double ours, double reference)
{
    const double iterations = double(state.iterations());
    state.counters[std::string(name) + "_ms"] = 1000 * ours / iterations;
    state.counters["reference_ms"] = 1000 * reference / iterations;
}

void setKeystrokes(benchmark::State &state, const Keystrokes &keys, const Keystrokes &reference)
{
    state.counters["keystroke_ms"] = 1000 * keys.total / std::max(keys.count, 1);
    state.counters["worst_keystroke_ms"] = 1000 * keys.worst;
    state.counters["reference_keystroke_ms"] = 1000 * reference.total / std::max(reference.count, 1);
    state.counters["reference_worst_keystroke_ms"] = 1000 * reference.worst;
}

// A message input with its mention completer in a shown window; the popup is placed over the
// input five rows high, as the conversation widget places it.
struct MentionInput
{
    explicit MentionInput(AutoCompleteSortProxyModel *model, ParticipantsModel *participants)
    {
        auto *column = new QVBoxLayout(&window);
        column->addStretch();
        column->addWidget(input);
        window.resize(500, 400);
        completer.setTextEdit(input);
        completer.setModel(model);
        completer.setParticipants(participants);
        QObject::connect(&completer, &NickCompleter::viewCreated, &window, [this] {
            QListView *list = completer.view();
            const int rows = std::min(list->model()->rowCount(), 5);
            list->setGeometry(0, input->y() - rows * list->fontMetrics().height() - 20, input->width(),
                              rows * list->fontMetrics().height() + 20);
        });
        window.show();
        input->setFocus();
        QCoreApplication::processEvents();
    }

    QListView *popup() const { return completer.view(); }

    // Ends any mention and empties the input, leaving the popup closed.
    void clear()
    {
        QTest::keyClick(input, Qt::Key_Space);
        input->clear();
        settleUntimed(nullptr);
    }

    QWidget window;
    ChatTextInput *input = new ChatTextInput;
    NickCompleter completer{&window, &window};
};

// A roster loaded into its model, and the input completing mentions over it as in open rooms.
struct RosterMentions
{
    explicit RosterMentions(int contacts)
        : names(namesOf(contacts))
    {
        fillRoster(fed, contacts);
        emit fed.rosterManager()->rosterReceived();
    }

    FedClient fed;
    QStringList names;
    RosterModel roster{fed.rosterManager(), fed.serviceRoster()};
    MentionInput mentions{roster.mentionCompletionModel(), nullptr};
};

// Leaves the completion model filtered by an earlier mention, the popup closed.
void mentionBefore(MentionInput &mentions)
{
    mentions.clear();
    QTest::keyClicks(mentions.input, QStringLiteral("@da"));
    settleUntimed(mentions.popup());
    mentions.clear();
}

// "@" alone: the popup opens and lists every contact, sorted by score and name.
void RosterAtSignAlone(benchmark::State &state)
{
    RosterMentions people(int(state.range(0)));
    BareList bare(people.names);
    double ours = 0, reference = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mentionBefore(people.mentions);
        bare.filter(QStringLiteral("da"));
        state.ResumeTiming();
        ours += timedKey(people.mentions.input, Qt::Key_At, [&] { return people.mentions.popup(); });
        if (!people.mentions.popup())
            state.SkipWithError("the popup did not open");
        reference += bare.filter(QString());
    }
    setMilliseconds(state, "at_sign", ours, reference);
}

// A mention typed with the popup open: "@", two letters, then both taken back.
void RosterMentionKeystrokes(benchmark::State &state)
{
    RosterMentions people(int(state.range(0)));
    BareList bare(people.names);
    const auto popup = [&] { return people.mentions.popup(); };
    Keystrokes keys, reference;
    for (auto _ : state) {
        state.PauseTiming();
        mentionBefore(people.mentions);
        bare.filter(QStringLiteral("da"));
        state.ResumeTiming();
        for (Qt::Key key : {Qt::Key_At, Qt::Key_D, Qt::Key_A, Qt::Key_Backspace, Qt::Key_Backspace})
            keys.add(timedKey(people.mentions.input, key, popup));
        bare.addKeystrokes(reference, {QString(), QStringLiteral("d"), QStringLiteral("da"), QStringLiteral("d"), QString()});
    }
    setKeystrokes(state, keys, reference);
}

// A roster reset while "@" has the popup open: the proxy orders every contact again.
void RosterResetWhileSorting(benchmark::State &state)
{
    RosterMentions people(int(state.range(0)));
    people.mentions.clear();
    QTest::keyClick(people.mentions.input, Qt::Key_At);
    settleUntimed(people.mentions.popup());
    if (!people.mentions.popup())
        state.SkipWithError("the popup did not open");
    BareList bare(people.names);
    double ours = 0, reference = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        emit people.fed.rosterManager()->rosterReceived();
        settle(people.mentions.popup());
        ours += secondsSince(start);
        reference += bare.reset();
    }
    setMilliseconds(state, "reset", ours, reference);
}

// A room whose occupants are all in the roster.
struct CrowdedRoom
{
    explicit CrowdedRoom(int occupants)
        : nicks(namesOf(occupants))
    {
        fillRoster(fed, occupants);
        for (int i = 0; i < occupants; ++i)
            fed.receiveOccupant(roomJid + QLatin1Char('/') + personName(i), jidOf(i), QXmppMucItem::ParticipantRole);
    }

    FedClient fed;
    RosterModel roster{fed.rosterManager(), fed.serviceRoster()};
    QXmppMucRoom *room = fed.room(roomJid);
    QStringList nicks;
};

// Tab completion: the room's load and one filtering by a two-letter prefix.
void RoomLoadAndTabComplete(benchmark::State &state)
{
    CrowdedRoom crowd(int(state.range(0)));
    double load = 0, filter = 0, reference = 0;
    for (auto _ : state) {
        ParticipantsModel model(&crowd.roster, ZinDiscoveryItem::Public);
        const auto start = Clock::now();
        model.setRoom(crowd.room);
        const auto loaded = Clock::now();
        model.tabCompleteModel()->setCompleteFrom(QStringLiteral("Da"));
        benchmark::DoNotOptimize(model.tabCompleteModel()->rowCount());
        load += std::chrono::duration<double>(loaded - start).count();
        filter += secondsSince(loaded);
        reference += bareLoadAndFilter(crowd.nicks);
    }
    setMilliseconds(state, "load", load, reference);
    setMilliseconds(state, "tab_filter", filter, reference);
}

// "@" alone in a private room: the special names and every occupant, present occupants first.
void RoomAtSignAlone(benchmark::State &state)
{
    CrowdedRoom crowd(int(state.range(0)));
    ParticipantsModel participants(&crowd.roster, ZinDiscoveryItem::Public);
    participants.setRoom(crowd.room);
    MentionInput mentions(AutoCompleteSortProxyModel::create(&participants, &participants), &participants);
    BareList bare(crowd.nicks);

    double ours = 0, reference = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mentionBefore(mentions);
        bare.filter(QStringLiteral("da"));
        state.ResumeTiming();
        ours += timedKey(mentions.input, Qt::Key_At, [&] { return mentions.popup(); });
        reference += bare.filter(QString());
    }
    setMilliseconds(state, "at_sign", ours, reference);
}

// The lobby's people pane: its search field filtering the roster under the people list.
struct LobbyPeople
{
    explicit LobbyPeople(int contacts)
        : names(namesOf(contacts))
    {
        fillRoster(fed, contacts);
        emit fed.rosterManager()->rosterReceived();
        auto *column = new QVBoxLayout(&pane);
        column->addWidget(search);
        column->addWidget(list);
        list->setModel(createNameFilter(&roster, UserNameRole, list));
        auto *filter = static_cast<QSortFilterProxyModel *>(list->model());
        QObject::connect(search, &QLineEdit::textChanged, filter, &QSortFilterProxyModel::setFilterFixedString);
        pane.resize(300, 700);
        pane.show();
        search->setFocus();
        settleUntimed(list);
    }

    FedClient fed;
    QStringList names;
    RosterModel roster{fed.rosterManager(), fed.serviceRoster()};
    QWidget pane;
    QLineEdit *search = new QLineEdit;
    RosterListView *list = new RosterListView(RosterListView::PlainList, false);
};

// Typing "da" into the lobby's search and taking it back.
void LobbySearchKeystrokes(benchmark::State &state)
{
    LobbyPeople lobby(int(state.range(0)));
    BareList bare(lobby.names);
    const auto list = [&]() -> QListView * { return lobby.list; };
    Keystrokes keys, reference;
    for (auto _ : state) {
        for (Qt::Key key : {Qt::Key_D, Qt::Key_A, Qt::Key_Backspace, Qt::Key_Backspace})
            keys.add(timedKey(lobby.search, key, list));
        bare.addKeystrokes(reference, {QStringLiteral("d"), QStringLiteral("da"), QStringLiteral("d"), QString()});
    }
    setKeystrokes(state, keys, reference);
}

// A roster reset under the lobby's unfiltered people list.
void LobbyRosterReset(benchmark::State &state)
{
    LobbyPeople lobby(int(state.range(0)));
    BareList bare(lobby.names);
    double ours = 0, reference = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        emit lobby.fed.rosterManager()->rosterReceived();
        settle(lobby.list);
        ours += secondsSince(start);
        reference += bare.reset();
    }
    setMilliseconds(state, "reset", ours, reference);
}

} // namespace

BENCHMARK(RosterAtSignAlone)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RosterMentionKeystrokes)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RosterResetWhileSorting)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RoomLoadAndTabComplete)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(RoomAtSignAlone)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(LobbySearchKeystrokes)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(LobbyRosterReset)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The input reads its spell-checking settings: keep them away from the user's own.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication app(argc, argv);
    Utils::initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
