// Loading a 5,000-contact roster and a 2,000-occupant room into their models and filtering each
// by a two-letter prefix through the completion proxies; an at sign with nothing after it over
// both, and a roster reset once the mention proxy sorts. A plain sort of the same names with the
// same case folding runs beside each, as the reference. Counters give rows per second, or
// milliseconds per keystroke or reset.
#include "tests/zindle/roomnrostermodels/FedClient.h"
#include "zindle/common/roomnrostermodels/AutoCompleteSortProxyModel.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/roomnrostermodels/TabCompleteSortProxyModel.h"

#include <QApplication>
#include <QXmppMucManager.h>
#include <QXmppRosterManager.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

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

double referenceSort(const QStringList &names)
{
    const auto start = Clock::now();
    QStringList folded;
    folded.reserve(names.size());
    for (const QString &name : names)
        folded.append(name.toCaseFolded());
    std::sort(folded.begin(), folded.end());
    benchmark::DoNotOptimize(folded);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void setRates(benchmark::State &state, int rows, double load, double filter, double reference)
{
    const double total = double(state.iterations()) * rows;
    state.counters["load_rows_per_s"] = total / load;
    state.counters["filter_rows_per_s"] = total / filter;
    state.counters["reference_sort_rows_per_s"] = total / reference;
}

void RosterLoadAndFilter(benchmark::State &state)
{
    const int contacts = int(state.range(0));
    FedClient fed;
    fillRoster(fed, contacts);
    QStringList names;
    for (int i = 0; i < contacts; ++i)
        names.append(personName(i));
    RosterModel roster(fed.rosterManager(), fed.serviceRoster());

    double load = 0, filter = 0, reference = 0;
    for (auto _ : state) {
        roster.clear();
        const auto start = Clock::now();
        emit fed.rosterManager()->rosterReceived();
        const auto loaded = Clock::now();
        AutoCompleteSortProxyModel proxy;
        proxy.setSourceModel(&roster);
        QMetaObject::invokeMethod(&proxy, "setUserSearch", Q_ARG(QString, QStringLiteral("da")));
        benchmark::DoNotOptimize(proxy.rowCount());
        const auto filtered = Clock::now();
        load += std::chrono::duration<double>(loaded - start).count();
        filter += std::chrono::duration<double>(filtered - loaded).count();
        reference += referenceSort(names);
    }
    setRates(state, contacts, load, filter, reference);
}

// A room whose occupants are all in the roster.
struct CrowdedRoom
{
    explicit CrowdedRoom(int occupants)
    {
        fillRoster(fed, occupants);
        for (int i = 0; i < occupants; ++i) {
            nicks.append(personName(i));
            fed.receiveOccupant(roomJid + QLatin1Char('/') + personName(i), jidOf(i), QXmppMucItem::ParticipantRole);
        }
    }

    FedClient fed;
    RosterModel roster{fed.rosterManager(), fed.serviceRoster()};
    QXmppMucRoom *room = fed.room(roomJid);
    QStringList nicks;
};

void RoomLoadAndFilter(benchmark::State &state)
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
        const auto filtered = Clock::now();
        load += std::chrono::duration<double>(loaded - start).count();
        filter += std::chrono::duration<double>(filtered - loaded).count();
        reference += referenceSort(crowd.nicks);
    }
    setRates(state, crowd.nicks.size(), load, filter, reference);
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void typeMention(AutoCompleteSortProxyModel &proxy, const QString &typed)
{
    QMetaObject::invokeMethod(&proxy, "setUserSearch", Q_ARG(QString, typed));
    benchmark::DoNotOptimize(proxy.rowCount());
}

void setMilliseconds(benchmark::State &state, const char *name, double ours, double reference)
{
    const double iterations = double(state.iterations());
    state.counters[std::string(name) + "_ms"] = 1000 * ours / iterations;
    state.counters["reference_sort_ms"] = 1000 * reference / iterations;
}

// A loaded roster and a mention proxy sorting it.
struct SortedRoster
{
    explicit SortedRoster(int contacts)
    {
        fillRoster(fed, contacts);
        for (int i = 0; i < contacts; ++i)
            names.append(personName(i));
        emit fed.rosterManager()->rosterReceived();
        proxy.setSourceModel(&roster);
    }

    FedClient fed;
    QStringList names;
    RosterModel roster{fed.rosterManager(), fed.serviceRoster()};
    AutoCompleteSortProxyModel proxy;
};

// "@" alone over the roster: every contact is listed, sorted by score and name.
void RosterAtSignAlone(benchmark::State &state)
{
    SortedRoster people(int(state.range(0)));
    double ours = 0, reference = 0;
    for (auto _ : state) {
        typeMention(people.proxy, QStringLiteral("x")); // leave the empty search, so each round starts anew
        const auto start = Clock::now();
        typeMention(people.proxy, QStringLiteral(""));
        ours += secondsSince(start);
        reference += referenceSort(people.names);
    }
    setMilliseconds(state, "at_sign", ours, reference);
}

// A roster reset once "@" has been used: the sorting proxy orders every contact again.
void RosterResetWhileSorting(benchmark::State &state)
{
    SortedRoster people(int(state.range(0)));
    typeMention(people.proxy, QStringLiteral(""));
    double ours = 0, reference = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        emit people.fed.rosterManager()->rosterReceived();
        benchmark::DoNotOptimize(people.proxy.rowCount());
        ours += secondsSince(start);
        reference += referenceSort(people.names);
    }
    setMilliseconds(state, "reset", ours, reference);
}

// "@" alone in a room: the special names and every occupant, present occupants first.
void RoomAtSignAlone(benchmark::State &state)
{
    CrowdedRoom crowd(int(state.range(0)));
    ParticipantsModel participants(&crowd.roster, ZinDiscoveryItem::Public);
    participants.setRoom(crowd.room);
    AutoCompleteSortProxyModel *proxy = AutoCompleteSortProxyModel::create(&participants, &participants);
    proxy->setSource(&participants);

    double ours = 0, reference = 0;
    for (auto _ : state) {
        typeMention(*proxy, QStringLiteral("x"));
        const auto start = Clock::now();
        typeMention(*proxy, QStringLiteral(""));
        ours += secondsSince(start);
        reference += referenceSort(crowd.nicks);
    }
    setMilliseconds(state, "at_sign", ours, reference);
}

} // namespace

BENCHMARK(RosterLoadAndFilter)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(RoomLoadAndFilter)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(RosterAtSignAlone)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(RosterResetWhileSorting)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(RoomAtSignAlone)->Arg(2000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
