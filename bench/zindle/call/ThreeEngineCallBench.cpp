// A three-person video call on one machine: three engines on their C interface alone, each in a
// process of its own (this program started again with "--engine"), join one scope of the local
// media service found through the local chat service's resolver, each publishing its synthetic
// camera and talking through its external audio, and each watching the other two cameras on
// direct renderers. A minute is measured with busy processes beside the call: on half the cores
// in one run; in three more calls, each with services and engines of its own, on every core; and
// in three calls with all three talking at once, and three with them talking staggered, on half
// the cores.
//
// Pictures: a picture of a sender's camera is due at its camera's start plus its counter's
// intervals (the start bounded by the sender's own preview, as in the one-to-one benchmark, and
// the counter's high bits, cut away in the sent picture, found from the moment it was seen); the
// processes share the machine's monotonic clock, so a receiver's sighting less the due time is
// the picture's one-way latency. Speech, in turn: the engines say a 20 ms tone burst every
// 400 ms, each at a pitch of its own, all at the same moments, so that a burst meets the others'
// at its sayer's end only after 400 ms, and nobody talks over another (the share
// "u<sender>_said_over" shows bursts said while another's played at the sayer's end all the
// same). Speech at once ("at_once" 1): each engine hums its pitch all along and says a 50 ms
// burst every 400 ms at a second pitch of its own, so every burst and every moment of a hum
// reaches a listener while that listener talks itself, as in a room where all speak. Speech
// staggered ("at_once" 2): no hum, the 50 ms bursts at the second pitches, each engine's a third
// of the interval (133 ms) after the one before, so that with a mouth-to-ear delay near that a
// burst reaches its next listener as that one starts its own, the moment a sender's echo control
// must not take the near end for echo ("u<sender>_said_over" shows how many did). A burst counts
// as heard by an engine when its pitch starts playing there within 300 ms.
// A burst's audio latency runs from its start to the first block its pitch starts playing in
// before the sender's next burst; one found but after 300 ms was heard late, one not found at
// all never; its level is the loudest its pitch played there (said at 8000), so a burst cut
// down on the way shows apart from one lost or delayed.
// Counters per receiving engine and sender ("u<receiver>_from_u<sender>_*"): pictures a second
// shown, video p50/p95 in ms, audio p50/p95 in ms, the shares of bursts heard, heard late and
// never heard, the bursts' level p10/p50; per engine its process's processor time in percent of
// one core and the share of its bursts said over another's; and the worst of each over the call
// ("min_pictures_per_s", "max_video_p50_ms", "max_audio_p50_ms", "min_heard"). Per engine as a
// sender, the means of its two-second reports over the call: "u<sender>_sent_fps" pictures a
// second out of its encoder, "u<sender>_sent_kbps", and "u<sender>_machine_cpu_percent", the
// whole machine's load its frame-rate adaptation read; "min_sent_fps" and "machine_cpu_percent"
// (the engines' mean) over the call, and the machine's one-minute load average at its end
// ("load_1min"). Pictures a second shown well below those sent: lost on the way or dropped at the
// receiver, which shows at most 15 a second once its load monitor has found the machine busy (a
// mean of 60 % or more, some 20 s after it started, so a measured minute may hold both rates);
// few sent with a busy machine: the sender's choice.
// Playout gaps: a listener meets a gap where a burst of another user is heard late or never, one
// gap for each run of such moments ("u<receiver>_gaps_per_min", "max_gaps_per_min"); a gap at the
// same moment for every listener comes from upstream of them all ("gaps_at_every_listener").
// "u<engine>_frozen" counts the times a media link of the engine went unanswered (its consent
// checks and media, about 2 s), "frozen" all of them: without a real outage there is none.
// The media service's own word on forwarding late (see its forward_timing.py), summed over its
// lines in the measured minute: "service_late_datagrams", "service_worst_forward_ms",
// "service_waited_to_run_ms" and "service_dropped" (by a full receive queue).
// Talking at once or staggered, also per receiving engine and sender:
// "u<receiver>_from_u<sender>_cut_or_lost", the bursts heard for less than 40 ms in all or not at
// all, and its most over the call, "max_cut_or_lost" (goal: none); at once also "..._hum_dropouts" and
// "..._hum_dropout_ms", the stretches the sender's hum played more than 20 dB below its median
// there and their length, beside "..._hum_level_p50" (noise suppression takes a steady hum down
// by some 20 dB, steadily); per sender "u<sender>_dropouts_at_every_listener", its hum's
// dropouts that met one at the other listener (within 100 ms): cut at the sayer's end, or held
// up on the way to both (the service's lateness tells), and "dropouts_at_every_listener", summed
// over the senders (goal: none).
// Goals: at least 12 pictures a second of every other camera, 98 % of the bursts heard and
// video under 150 ms at the median, for every engine; with every core busy, at most one gap a
// minute per listener (median of the three calls) and no link frozen.
#include "bench/common/CpuLoad.h"
#include "bench/common/LoadAverage.h"
#include "bench/common/ProcessCpu.h"
#include "bench/zindle/call/CallFigures.h"
#include "bench/zindle/call/EngineAlone.h"
#include "bench/zindle/call/EngineBenchMain.h"
#include "bench/zindle/call/EngineProcesses.h"
#include "bench/zindle/call/SyntheticMarks.h"
#include "tests/zindle/support/CallServices.h"
#include "tests/zindle/support/XmppTestClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace call_bench;
using namespace std::chrono_literals;

constexpr int kWaitMs = 90000;
constexpr auto kWarmUp = 3s;
constexpr auto kMeasured = 60s;
constexpr std::array<std::int64_t, 3> kUsers{1, 2, 3};
// Each user's pitch: whole cycles in a 10 ms block, so the others' pitches do not leak into it.
constexpr std::array<double, 3> kPitchHz{600, 1200, 1800};
// Talking at once, each user hums its pitch all along and says its bursts at one of these.
constexpr std::array<double, 3> kBurstPitchHz{900, 1500, 2100};
constexpr int kRate = 48000;
constexpr std::size_t kBlock = kRate / 100;
constexpr auto kTick = 10ms;
constexpr auto kPullAfterInsert = kTick / 2;
constexpr auto kBurstEvery = 400ms;
constexpr auto kBurstLength = 20ms;
// Talking at once, a burst is as long as a short word; one heard shorter than kWholeLength, or
// not at all, was cut.
constexpr auto kBurstAtOnceLength = 50ms;
constexpr auto kWholeLength = 40ms;
constexpr auto kHeardWithin = 300ms;
constexpr double kBurstLevel = 8000;
constexpr double kHeardLevel = 1500;
// Played blocks quieter than this in a pitch are not kept: nothing was said there.
constexpr double kKeptLevel = 100;
// How long before and after a listener's dropout of a hum another's counts as the same one: the
// listeners' playout delays differ by less.
constexpr auto kSameDropout = 100ms;
constexpr double kDropoutBelowMedian = 10;  // 20 dB
const QString kScope = QStringLiteral("three-way");
const QString kEngineOption = QStringLiteral("--engine");

// How the users talk: their bursts at the same moments with silence between; at once, each
// humming all along and saying its bursts over the others' humming; or each saying its bursts a
// third of their interval after the one before, about when that one's reach it.
enum class Talking { Aligned = 0, AtOnce = 1, Staggered = 2 };

std::int64_t nanosOf(Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

Clock::time_point atNanos(std::int64_t nanos)
{
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanos)));
}

// The moments the users start their bursts in the measured stretch, each listened for in it
// until the next.
std::vector<Clock::time_point> burstsIn(Clock::time_point from, Clock::time_point until)
{
    std::vector<Clock::time_point> bursts;
    for (auto at = from; at + kBurstEvery <= until; at += kBurstEvery)
        bursts.push_back(at);
    return bursts;
}

// The moments a user starts its bursts: staggered, a third of the interval after the user before,
// each listened for until the stretch's end.
std::vector<Clock::time_point> burstsOf(std::size_t user, Talking talking, Clock::time_point from,
                                        Clock::time_point until)
{
    if (talking != Talking::Staggered)
        return burstsIn(from, until);
    std::vector<Clock::time_point> bursts = burstsIn(from, until - kBurstEvery);
    for (Clock::time_point &burst : bursts)
        burst += user * kBurstEvery / kUsers.size();
    return bursts;
}

// The amplitude of the pitch in the block (Goertzel).
double levelOf(const std::vector<std::int16_t> &block, double pitchHz)
{
    const double coefficient = 2 * std::cos(2 * M_PI * pitchHz / kRate);
    double previous = 0;
    double beforePrevious = 0;
    for (const std::int16_t sample : block) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(block.size());
}

// A sent picture shows its counter's low bits only, the others cut away with its left edge, at
// least a byte of them: the picture seen at `at` is the last one due by then with that low byte
// (a picture is seen less than 256 intervals, 8.5 s, after it was due).
Clock::time_point dueOf(std::uint32_t counter, Clock::time_point cameraStart, Clock::time_point at)
{
    const auto latest = std::int64_t((at - cameraStart) / kFrameInterval);
    const std::int64_t back = ((latest - std::int64_t(counter & 0xff)) % 256 + 256) % 256;
    return cameraStart + (latest - back) * kFrameInterval;
}

// What became of one sender's bursts at one receiver.
struct BurstFates {
    // Of each burst heard, in time or late: its first onset less its start, ms.
    std::vector<double> delaysMs;
    // Of each burst: the loudest its pitch played before the sender's next.
    std::vector<double> levels;
    // Of each burst: heard late or never.
    std::vector<bool> missed;
    std::size_t heard = 0;
    std::size_t late = 0;
    std::size_t never = 0;
    // Bursts heard for less than kWholeLength in all, or not at all.
    std::size_t cut = 0;
};

BurstFates fatesOf(const std::vector<Clock::time_point> &bursts, const std::vector<Clock::time_point> &onsets,
                   const std::vector<std::pair<Clock::time_point, double>> &levels)
{
    BurstFates fates;
    for (const Clock::time_point burst : bursts) {
        const auto within = [&](Clock::time_point at) { return at >= burst && at < burst + kBurstEvery; };
        double loudest = 0;
        int loudBlocks = 0;
        for (const auto &[at, level] : levels) {
            if (within(at)) {
                loudest = std::max(loudest, level);
                loudBlocks += level > kHeardLevel;
            }
        }
        fates.levels.push_back(loudest);
        fates.cut += loudBlocks * kTick < kWholeLength;
        const auto onset = std::find_if(onsets.begin(), onsets.end(), within);
        fates.missed.push_back(onset == onsets.end() || *onset - burst >= kHeardWithin);
        if (onset == onsets.end()) {
            ++fates.never;
            continue;
        }
        fates.delaysMs.push_back(std::chrono::duration<double, std::milli>(*onset - burst).count());
        ++(*onset - burst < kHeardWithin ? fates.heard : fates.late);
    }
    return fates;
}

// The share of `bursts` said while another user's pitch played at the sayer's end, by the
// levels played there: the blocks pulled from a burst before it began until a burst after it
// ended meet it in the sayer's echo control.
double saidOver(const std::vector<Clock::time_point> &bursts,
                const std::map<std::int64_t, std::vector<std::pair<Clock::time_point, double>>> &playedThere)
{
    const auto over = std::count_if(bursts.begin(), bursts.end(), [&](Clock::time_point burst) {
        return std::any_of(playedThere.begin(), playedThere.end(), [&](const auto &other) {
            return std::any_of(other.second.begin(), other.second.end(), [&](const auto &played) {
                return played.second > kHeardLevel && played.first >= burst - kBurstLength
                       && played.first < burst + 2 * kBurstLength;
            });
        });
    });
    return bursts.empty() ? 0 : double(over) / double(bursts.size());
}

// From when to when.
using Stretch = std::pair<Clock::time_point, Clock::time_point>;

// The stretches a hum played more than 20 dB below its median there, from its played blocks'
// levels: noise suppression takes a steady tone down steadily, a cut drops it at once.
std::vector<Stretch> dropoutsOf(const std::vector<std::pair<Clock::time_point, double>> &levels)
{
    std::vector<double> all;
    for (const auto &[at, level] : levels)
        all.push_back(level);
    const double cutBelow = percentile(all, 0.5) / kDropoutBelowMedian;
    std::vector<Stretch> dropouts;
    bool quiet = false;
    for (const auto &[at, level] : levels) {
        if (level < cutBelow && !quiet)
            dropouts.emplace_back(at, at + kTick);
        else if (level < cutBelow)
            dropouts.back().second = at + kTick;
        quiet = level < cutBelow;
    }
    return dropouts;
}

// Runs of moments marked true: one gap each.
int runsOf(const std::vector<bool> &marked)
{
    int runs = 0;
    for (std::size_t i = 0; i < marked.size(); ++i)
        runs += marked[i] && (i == 0 || !marked[i - 1]);
    return runs;
}

// What the media service said of its forwarding late, summed over its lines.
struct ServiceLateness {
    double lateDatagrams = 0;
    double worstMs = 0;
    double waitedToRunMs = 0;
    double dropped = 0;
};

ServiceLateness latenessIn(const QString &output)
{
    static const QRegularExpression line(QStringLiteral(
        "^forwarding late: (\\d+) of \\d+ datagrams over \\d+ ms, worst (\\d+) ms, waited to run (\\d+) ms, dropped (\\d+)$"),
                                         QRegularExpression::MultilineOption);
    ServiceLateness lateness;
    for (auto match = line.globalMatch(output); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        lateness.lateDatagrams += found.captured(1).toDouble();
        lateness.worstMs = std::max(lateness.worstMs, found.captured(2).toDouble());
        lateness.waitedToRunMs += found.captured(3).toDouble();
        lateness.dropped += found.captured(4).toDouble();
    }
    return lateness;
}

// What one engine's process measured, as it writes it and the benchmark reads it.
struct EngineFigures {
    std::int64_t cameraStart = 0;
    double cpuPercent = 0;
    // Its media links found unanswered over the call.
    int frozen = 0;
    // What the engine chose to send of its camera over the measured stretch, and the machine's
    // load its frame-rate adaptation read meanwhile (means of its two-second reports).
    SendingReport sending{};
    std::map<std::int64_t, std::vector<Sighting>> seen;
    std::map<std::int64_t, std::vector<Clock::time_point>> heard;
    // Per other user: each played block's level of the user's (burst) pitch, at least kKeptLevel.
    std::map<std::int64_t, std::vector<std::pair<Clock::time_point, double>>> levels;
    // Talking at once, per other user: each played block's level of its hum in the measured stretch.
    std::map<std::int64_t, std::vector<std::pair<Clock::time_point, double>>> hums;
};

// Says the user's bursts (and hums, talking at once) and listens, a block each tick, until
// `until`; the moments each other user's burst pitch began to be played and its levels go to
// `figures`, as do the levels of its hum and the process's processor time over the measured stretch.
void talk(TLVPlatformHandle engine, std::size_t self, Talking talking, Clock::time_point from,
          Clock::time_point until, EngineFigures *figures)
{
    const bool atOnce = talking == Talking::AtOnce;
    const bool overlapping = talking != Talking::Aligned;
    const auto burstLength = overlapping ? kBurstAtOnceLength : kBurstLength;
    const std::array<double, 3> &burstPitchHz = overlapping ? kBurstPitchHz : kPitchHz;
    const std::vector<Clock::time_point> said = burstsOf(self, talking, from, until);
    std::vector<std::int16_t> block(kBlock);
    std::vector<std::int16_t> played(kBlock);
    std::array<bool, kUsers.size()> sounding{};
    std::optional<std::chrono::nanoseconds> cpuFrom;
    for (auto tick = Clock::now(); tick < until; tick += kTick) {
        // A microphone hands a block in once it has been said.
        std::this_thread::sleep_until(tick + kTick);
        for (std::size_t i = 0; i < kBlock; ++i) {
            const Clock::time_point at = tick + std::chrono::microseconds(i * 1000000 / kRate);
            const bool saying = std::any_of(said.begin(), said.end(),
                                            [&](Clock::time_point burst) { return at >= burst && at < burst + burstLength; });
            const double burst = saying ? std::sin(2 * M_PI * burstPitchHz[self] * double(i) / kRate) : 0;
            const double hum = atOnce ? std::sin(2 * M_PI * kPitchHz[self] * double(i) / kRate) : 0;
            block[i] = std::int16_t(kBurstLevel * (burst + hum));
        }
        tlv_external_recording_insert_data(engine, block.data(), int(kBlock), kRate, 0);
        std::this_thread::sleep_until(tick + kTick + kPullAfterInsert);
        int length = 0;
        std::fill(played.begin(), played.end(), 0);
        tlv_external_playout_get_data(engine, played.data(), kRate, 0, &length);
        const Clock::time_point heardAt = tick + kTick + kPullAfterInsert;
        if (!cpuFrom && heardAt >= from)
            cpuFrom = bench::processCpuTime();
        for (std::size_t other = 0; other < kUsers.size(); ++other) {
            if (other == self)
                continue;
            const double level = levelOf(played, burstPitchHz[other]);
            const bool loud = level > kHeardLevel;
            if (loud && !sounding[other])
                figures->heard[kUsers[other]].push_back(heardAt);
            if (level >= kKeptLevel)
                figures->levels[kUsers[other]].emplace_back(heardAt, level);
            sounding[other] = loud;
            if (atOnce && heardAt >= from)
                figures->hums[kUsers[other]].emplace_back(heardAt, levelOf(played, kPitchHz[other]));
        }
    }
    const double wall = std::chrono::duration<double>(until - from).count();
    figures->cpuPercent =
        cpuFrom ? 100.0 * std::chrono::duration<double>(bench::processCpuTime() - *cpuFrom).count() / wall : 0;
}

bool write(const QString &path, const EngineFigures &figures)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out << "camera " << qint64(figures.cameraStart) << '\n' << "cpu " << figures.cpuPercent << '\n';
    out << "frozen " << figures.frozen << '\n';
    out << "sending " << figures.sending.fps << ' ' << figures.sending.kbps << ' ' << figures.sending.machineCpu << '\n';
    for (const auto &[user, sightings] : figures.seen) {
        for (const Sighting &sighting : sightings)
            out << "seen " << qint64(user) << ' ' << sighting.counter << ' ' << qint64(nanosOf(sighting.at)) << '\n';
    }
    for (const auto &[user, onsets] : figures.heard) {
        for (const Clock::time_point at : onsets)
            out << "heard " << qint64(user) << ' ' << qint64(nanosOf(at)) << '\n';
    }
    for (const auto &[user, levels] : figures.levels) {
        for (const auto &[at, level] : levels)
            out << "level " << qint64(user) << ' ' << qint64(nanosOf(at)) << ' ' << level << '\n';
    }
    for (const auto &[user, levels] : figures.hums) {
        for (const auto &[at, level] : levels)
            out << "hum " << qint64(user) << ' ' << qint64(nanosOf(at)) << ' ' << level << '\n';
    }
    return true;
}

std::optional<EngineFigures> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    EngineFigures figures;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList words = in.readLine().split(QLatin1Char(' '));
        if (words.size() == 2 && words[0] == QLatin1String("camera"))
            figures.cameraStart = words[1].toLongLong();
        else if (words.size() == 2 && words[0] == QLatin1String("cpu"))
            figures.cpuPercent = words[1].toDouble();
        else if (words.size() == 2 && words[0] == QLatin1String("frozen"))
            figures.frozen = words[1].toInt();
        else if (words.size() == 4 && words[0] == QLatin1String("sending"))
            figures.sending = {Clock::time_point(), words[1].toDouble(), words[2].toDouble(), words[3].toDouble()};
        else if (words.size() == 4 && words[0] == QLatin1String("seen"))
            figures.seen[words[1].toLongLong()].push_back({words[2].toUInt(), atNanos(words[3].toLongLong())});
        else if (words.size() == 3 && words[0] == QLatin1String("heard"))
            figures.heard[words[1].toLongLong()].push_back(atNanos(words[2].toLongLong()));
        else if (words.size() == 4 && words[0] == QLatin1String("level"))
            figures.levels[words[1].toLongLong()].emplace_back(atNanos(words[2].toLongLong()), words[3].toDouble());
        else if (words.size() == 4 && words[0] == QLatin1String("hum"))
            figures.hums[words[1].toLongLong()].emplace_back(atNanos(words[2].toLongLong()), words[3].toDouble());
    }
    return figures;
}

// One engine's process: arguments user, resolver, authorities, output file; the call-signing
// secret comes as the first line on its input, the measured stretch ("go <from> <until>", ns of
// the monotonic clock, and how the users talk) as the next, once it has said "ready" on its output.
int runEngine(const QStringList &arguments)
{
    if (arguments.size() != 4) {
        std::fprintf(stderr, "engine: user, resolver, authorities and output expected\n");
        return 2;
    }
    const std::int64_t user = arguments[0].toLongLong();
    const auto self = std::size_t(std::find(kUsers.begin(), kUsers.end(), user) - kUsers.begin());
    std::string secret;
    std::getline(std::cin, secret);
    EngineAlone engine(arguments[1], arguments[2]);
    if (self == kUsers.size() || !engine.join(secret, kScope, user)) {
        std::fprintf(stderr, "engine %lld: %s\n", static_cast<long long>(user), qPrintable(engine.failure()));
        return 1;
    }
    PictureTap preview(engine.platform(), engine.previewSink());
    std::map<std::int64_t, std::unique_ptr<PictureTap>> taps;
    for (const std::int64_t other : kUsers) {
        const QString sink = other == user ? QString() : engine.cameraSinkOf(other, kWaitMs);
        if (other != user && !sink.isEmpty())
            // The cameras are alike, so this engine's own gives the others' shape; the counters
            // read are right in their low byte only (see dueOf).
            taps[other] = std::make_unique<PictureTap>(engine.platform(), sink, &preview);
    }
    const bool seeing = waitUntil([&] {
        return !preview.sightings().empty() && taps.size() + 1 == kUsers.size()
               && std::all_of(taps.begin(), taps.end(), [](const auto &tap) { return !tap.second->sightings().empty(); });
    }, kWaitMs);
    if (!seeing) {
        std::fprintf(stderr, "engine %lld: preview read %zu times, %zu other cameras\n", static_cast<long long>(user),
                     preview.sightings().size(), taps.size());
        for (const auto &[other, tap] : taps) {
            std::fprintf(stderr, "  camera of %lld: %dx%d pictures, read %zu times\n", static_cast<long long>(other),
                         tap->pictureSize().width(), tap->pictureSize().height(), tap->sightings().size());
        }
        return 1;
    }
    std::cout << "ready" << std::endl;
    // Nobody reads the output during the call: what the engine prints must not fill the pipe.
    const int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, STDOUT_FILENO);
    close(nowhere);
    std::string go;
    long long from = 0;
    long long until = 0;
    int talking = 0;
    if (!(std::cin >> go >> from >> until >> talking) || go != "go")
        return 1;
    EngineFigures figures;
    talk(engine.platform(), self, Talking(talking), atNanos(from), atNanos(until), &figures);
    figures.sending = meanSending(engine.sending(), atNanos(from), atNanos(until)).value_or(SendingReport{});
    figures.frozen = engine.connectionProblems();
    const auto start = cameraStart(preview.sightings());
    figures.cameraStart = start ? nanosOf(*start) : 0;
    for (const auto &[other, tap] : taps)
        figures.seen[other] = tap->sightings();
    return write(arguments[3], figures) ? 0 : 1;
}


// Talking over another: per pair the bursts cut; at once also the hum's dropouts, and per sender
// the dropouts of its hum that met one at the other listener too.
void reportOverlapping(benchmark::State &state, const std::map<std::int64_t, EngineFigures> &engines,
                       Talking talking, Clock::time_point from, Clock::time_point until)
{
    const std::vector<std::pair<Clock::time_point, double>> noLevels;
    double mostCut = 0;
    int atEveryListener = 0;
    for (std::size_t index = 0; index < kUsers.size(); ++index) {
        const std::int64_t sender = kUsers[index];
        std::vector<std::vector<Stretch>> dropoutsAt;
        for (const auto &[receiver, received] : engines) {
            if (receiver == sender)
                continue;
            const auto heard = received.heard.find(sender);
            const auto levels = received.levels.find(sender);
            const auto hums = received.hums.find(sender);
            const auto &hum = hums == received.hums.end() ? noLevels : hums->second;
            const BurstFates fates =
                fatesOf(burstsOf(index, talking, from, until), heard == received.heard.end() ? std::vector<Clock::time_point>() : heard->second,
                        levels == received.levels.end() ? std::vector<std::pair<Clock::time_point, double>>()
                                                        : levels->second);
            const std::string pair = QStringLiteral("u%1_from_u%2_").arg(receiver).arg(sender).toStdString();
            state.counters[pair + "cut_or_lost"] = double(fates.cut);
            mostCut = std::max(mostCut, double(fates.cut));
            if (talking != Talking::AtOnce)
                continue;
            dropoutsAt.push_back(hum.empty() ? std::vector<Stretch>{{from, until}} : dropoutsOf(hum));
            double dropoutMs = 0;
            for (const auto &[start, end] : dropoutsAt.back())
                dropoutMs += std::chrono::duration<double, std::milli>(end - start).count();
            state.counters[pair + "hum_dropouts"] = double(dropoutsAt.back().size());
            state.counters[pair + "hum_dropout_ms"] = dropoutMs;
            std::vector<double> humLevels;
            for (const auto &[at, level] : hum)
                humLevels.push_back(level);
            state.counters[pair + "hum_level_p50"] = percentile(humLevels, 0.5);
        }
        if (talking != Talking::AtOnce)
            continue;
        int everywhere = 0;
        for (const auto &[start, end] : dropoutsAt.front()) {
            everywhere += std::all_of(dropoutsAt.begin() + 1, dropoutsAt.end(), [&](const auto &elsewhere) {
                return std::any_of(elsewhere.begin(), elsewhere.end(), [&](const auto &other) {
                    return other.first < end + kSameDropout && start < other.second + kSameDropout;
                });
            });
        }
        state.counters[QStringLiteral("u%1_dropouts_at_every_listener").arg(sender).toStdString()] = everywhere;
        atEveryListener += everywhere;
    }
    state.counters["max_cut_or_lost"] = mostCut;
    if (talking == Talking::AtOnce)
        state.counters["dropouts_at_every_listener"] = atEveryListener;
}

void report(benchmark::State &state, const std::map<std::int64_t, EngineFigures> &engines, Talking talking,
            Clock::time_point from, Clock::time_point until, const ServiceLateness &service)
{
    const double seconds = std::chrono::duration<double>(until - from).count();
    const std::size_t moments = burstsOf(0, talking, from, until).size();
    std::vector<bool> missedByEvery(moments, true);
    double mostGaps = 0;
    int frozen = 0;
    double fewestPictures = INFINITY;
    double slowestMedian = 0;
    double slowestAudio = 0;
    double leastHeard = 1;
    double fewestSent = INFINITY;
    double machineCpu = 0;
    for (const auto &[receiver, received] : engines) {
        const QString name = QStringLiteral("u%1").arg(receiver);
        state.counters[(name + QStringLiteral("_process_cpu_percent")).toStdString()] = received.cpuPercent;
        // As a sender: what it chose to send tells a camera it sent sparingly from pictures lost
        // or dropped at a receiver; the load it read tells a busy machine from a slow engine.
        state.counters[(name + QStringLiteral("_sent_fps")).toStdString()] = received.sending.fps;
        state.counters[(name + QStringLiteral("_sent_kbps")).toStdString()] = received.sending.kbps;
        state.counters[(name + QStringLiteral("_machine_cpu_percent")).toStdString()] = received.sending.machineCpu;
        fewestSent = std::min(fewestSent, received.sending.fps);
        machineCpu += received.sending.machineCpu / double(engines.size());
        state.counters[(name + QStringLiteral("_said_over")).toStdString()] =
            saidOver(burstsOf(std::size_t(std::find(kUsers.begin(), kUsers.end(), receiver) - kUsers.begin()), talking,
                              from, until),
                     received.levels);
        state.counters[(name + QStringLiteral("_frozen")).toStdString()] = received.frozen;
        frozen += received.frozen;
        // Moments with a burst of any other user missed here.
        std::vector<bool> missedHere(moments, false);
        for (std::size_t index = 0; index < kUsers.size(); ++index) {
            const std::int64_t sender = kUsers[index];
            if (sender == receiver)
                continue;
            const Clock::time_point cameraStart = atNanos(engines.at(sender).cameraStart);
            // Each picture once, when first seen.
            std::map<Clock::time_point, Clock::time_point> shown;
            const auto seen = received.seen.find(sender);
            for (const Sighting &sighting : seen == received.seen.end() ? std::vector<Sighting>() : seen->second) {
                const Clock::time_point due = dueOf(sighting.counter, cameraStart, sighting.at);
                if (due >= from && due < until)
                    shown.emplace(due, sighting.at);
            }
            std::vector<double> videoMs;
            for (const auto &[due, at] : shown)
                videoMs.push_back(std::chrono::duration<double, std::milli>(at - due).count());
            const auto heard = received.heard.find(sender);
            const auto levels = received.levels.find(sender);
            const std::vector<Clock::time_point> bursts = burstsOf(index, talking, from, until);
            const BurstFates fates =
                fatesOf(bursts, heard == received.heard.end() ? std::vector<Clock::time_point>() : heard->second,
                        levels == received.levels.end() ? std::vector<std::pair<Clock::time_point, double>>()
                                                        : levels->second);
            const auto shareOf = [&](std::size_t count) {
                return bursts.empty() ? 0 : double(count) / double(bursts.size());
            };
            const double pictures = double(videoMs.size()) / seconds;
            const std::string pair = QStringLiteral("%1_from_u%2_").arg(name).arg(sender).toStdString();
            state.counters[pair + "pictures_per_s"] = pictures;
            state.counters[pair + "video_p50_ms"] = percentile(videoMs, 0.5);
            state.counters[pair + "video_p95_ms"] = percentile(videoMs, 0.95);
            state.counters[pair + "audio_p50_ms"] = percentile(fates.delaysMs, 0.5);
            state.counters[pair + "audio_p95_ms"] = percentile(fates.delaysMs, 0.95);
            state.counters[pair + "heard"] = shareOf(fates.heard);
            state.counters[pair + "heard_late"] = shareOf(fates.late);
            state.counters[pair + "never_heard"] = shareOf(fates.never);
            state.counters[pair + "level_p10"] = percentile(fates.levels, 0.1);
            state.counters[pair + "level_p50"] = percentile(fates.levels, 0.5);
            fewestPictures = std::min(fewestPictures, pictures);
            slowestMedian = videoMs.empty() ? INFINITY : std::max(slowestMedian, percentile(videoMs, 0.5));
            slowestAudio = fates.delaysMs.empty() ? INFINITY : std::max(slowestAudio, percentile(fates.delaysMs, 0.5));
            leastHeard = std::min(leastHeard, shareOf(fates.heard));
            for (std::size_t moment = 0; moment < moments; ++moment)
                missedHere[moment] = missedHere[moment] || fates.missed[moment];
        }
        const double gapsPerMinute = runsOf(missedHere) * 60 / seconds;
        state.counters[(name + QStringLiteral("_gaps_per_min")).toStdString()] = gapsPerMinute;
        mostGaps = std::max(mostGaps, gapsPerMinute);
        for (std::size_t moment = 0; moment < moments; ++moment)
            missedByEvery[moment] = missedByEvery[moment] && missedHere[moment];
    }
    state.counters["min_pictures_per_s"] = fewestPictures;
    state.counters["max_video_p50_ms"] = slowestMedian;
    state.counters["max_audio_p50_ms"] = slowestAudio;
    state.counters["min_heard"] = leastHeard;
    state.counters["min_sent_fps"] = fewestSent;
    state.counters["machine_cpu_percent"] = machineCpu;
    state.counters["load_1min"] = bench::oneMinuteLoadAverage();
    state.counters["max_gaps_per_min"] = mostGaps;
    state.counters["gaps_at_every_listener"] = runsOf(missedByEvery);
    state.counters["frozen"] = frozen;
    state.counters["service_late_datagrams"] = service.lateDatagrams;
    state.counters["service_worst_forward_ms"] = service.worstMs;
    state.counters["service_waited_to_run_ms"] = service.waitedToRunMs;
    state.counters["service_dropped"] = service.dropped;
}

void ThreeEngineCall(benchmark::State &state)
{
    CallServices services;
    const QString failure = services.start();
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    const QTemporaryDir outputs;
    std::map<std::int64_t, std::unique_ptr<QProcess>> engines;
    for (const std::int64_t user : kUsers) {
        auto engine = std::make_unique<QProcess>();
        engine->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        engine->start(QCoreApplication::applicationFilePath(),
                      {kEngineOption, QString::number(user), services.chat().resolverUrl(), services.authorityFile(),
                       outputs.filePath(QString::number(user))});
        engine->waitForStarted(kWaitMs);
        engine->write(QByteArray::fromStdString(services.media().secret() + "\n"));
        engine->waitForBytesWritten(kWaitMs);
        engines[user] = std::move(engine);
    }
    for (auto &[user, engine] : engines) {
        // The engine waits for each camera and then for their pictures.
        if (!says(*engine, "ready", int(kUsers.size() + 1) * kWaitMs)) {
            state.SkipWithError(QStringLiteral("engine %1 did not see the others' cameras").arg(user).toUtf8().constData());
            return;
        }
    }
    for (auto _ : state) {
        const bench::CpuLoad load(double(state.range(0)) / 100);
        const Clock::time_point from = Clock::now() + kWarmUp;
        const Clock::time_point until = from + kMeasured;
        const QByteArray go =
            QStringLiteral("go %1 %2 %3\n").arg(nanosOf(from)).arg(nanosOf(until)).arg(state.range(1)).toUtf8();
        for (auto &[user, engine] : engines) {
            engine->write(go);
            engine->waitForBytesWritten(kWaitMs);
        }
        LocalMediaService &media = services.media();
        media.readAvailable();
        std::this_thread::sleep_until(from);
        media.readAvailable();
        const qsizetype before = media.output().size();
        for (auto at = from; at < until; at += 1s) {
            std::this_thread::sleep_until(std::min(at + 1s, until));
            media.readAvailable();
        }
        const ServiceLateness lateness = latenessIn(media.output().mid(before));
        std::map<std::int64_t, EngineFigures> measured;
        for (auto &[user, engine] : engines) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (!engine->waitForFinished(int(left) + kWaitMs) || engine->exitCode() != 0) {
                state.SkipWithError(QStringLiteral("engine %1 did not finish").arg(user).toUtf8().constData());
                return;
            }
            const auto figures = read(outputs.filePath(QString::number(user)));
            if (!figures || figures->cameraStart == 0) {
                state.SkipWithError(QStringLiteral("engine %1 left no figures").arg(user).toUtf8().constData());
                return;
            }
            measured[user] = *figures;
        }
        const auto talking = Talking(state.range(1));
        report(state, measured, talking, from, until, lateness);
        if (talking != Talking::Aligned)
            reportOverlapping(state, measured, talking, from, until);
    }
}

// The arguments: busy processes per core, in percent, and how the users talk (Talking).
void threeCalls(benchmark::internal::Benchmark *calls)
{
    calls->Iterations(1)->Repetitions(3)
        ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
        ->UseRealTime()->Unit(benchmark::kSecond);
}

BENCHMARK(ThreeEngineCall)->ArgNames({"busy_per_core_percent", "at_once"})->Args({50, 0})->Iterations(1)
    ->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(ThreeEngineCall)->ArgNames({"busy_per_core_percent", "at_once"})->Args({100, 0})->Apply(threeCalls);
BENCHMARK(ThreeEngineCall)->ArgNames({"busy_per_core_percent", "at_once"})->Args({50, 1})->Apply(threeCalls);
BENCHMARK(ThreeEngineCall)->ArgNames({"busy_per_core_percent", "at_once"})->Args({50, 2})->Apply(threeCalls);

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == kEngineOption) {
        // The display, sound server and directories are the benchmark's, inherited.
        return runEngineProcess(argc, argv, runEngine);
    }
    // The engines' processes share the display, the sound server and the directories.
    return call_bench::runEngineBenchmarks(argc, argv);
}
