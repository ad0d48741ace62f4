// What one end of a one-to-one video call costs the machine, beside the same work done by
// GStreamer's elements from Debian, each side alone on the machine in turns within one run.
//
// OneToOneCallCost: two engines on their C interface alone (as in the latency benchmark) call each
// other through the local chat and media services, each showing the other's camera on a direct
// renderer that drops the pictures and both talking a steady tone through their external audio.
// Over a measured stretch the engines' rates are written down every 500 ms: per end the pictures
// a second and kbit/s of its latest sending report and the pictures a second it showed over the
// last 2 s. Then the call ends, and a pair of GStreamer ends (SameWorkPipeline.h) does the same
// work for each other over loopback UDP for as long, following the written-down rates through
// the stretch: an engine decodes every picture it receives but shows only as many as its
// received-video limit lets through (15 a second while its machine-load monitor finds the machine
// busy, 30 otherwise), and so does its reference end. Three such turns, each stretch a minute, a
// fresh call and fresh pipelines each time. Per engine: half this process's processor time (both
// engines, the talk thread and the counting renderers; the media service runs in a process of its
// own); per reference end: its processes' time; both in percent of one core. The argument tells
// whether busy processes run on half the cores throughout. Counters, each as min, median and max
// over the turns: "engine_cpu_percent", "reference_cpu_percent", their ratio
// "engine_vs_reference" (goal: at most 0.8) and "engine_vs_reference_without_source" (the
// reference's camera source, measured alone once after the turns as
// "reference_source_cpu_percent", taken out), the pictures a second each side sent and showed of
// the other's camera and the video kbit/s each sent ("engine_sent_fps", "reference_sent_fps",
// "engine_shown_fps", "reference_shown_fps", "engine_sent_kbps", "reference_sent_kbps": the
// engine's as it reports its network rate, which its reference end's encoder aims at; the
// reference's as its encoder gave out), each the mean of the two ends, the machine load the
// engines read and the machine's one-minute load average. Each stretch's figures go to standard
// error.
//
// ReferenceBesideLaunch: the reference ends as this benchmark runs them, beside the same pipeline
// descriptions run by gst-launch-1.0, at the same fixed rates, a minute each in turns, each side
// first in every other turn, three turns: "own_cpu_percent", "launch_cpu_percent" and
// "own_vs_launch" (the reference is lean when near 1), and the rates the own ends achieved.
#include "bench/common/CpuLoad.h"
#include "bench/common/LoadAverage.h"
#include "bench/common/ProcessCpu.h"
#include "bench/common/ProcessWakeups.h"
#include "bench/zindle/call/DroppingRenderer.h"
#include "bench/zindle/call/EngineBenchMain.h"
#include "bench/zindle/call/EnginePair.h"
#include "bench/zindle/call/SameWorkPipeline.h"
#include "bench/zindle/call/SteadyTalk.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace call_bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 90000;
// Pipelines start in a second or two.
constexpr int kPipelineStartMs = 20000;
constexpr int kRuns = 3;
constexpr auto kMeasured = 60s;
constexpr auto kPoll = 100ms;
// An engine reports its sending every 2 s; the latest report lies within this.
constexpr auto kReportEvery = 2100ms;
constexpr auto kFollowEvery = 500ms;
// The engines' rates settle over their first reports, every 2 s.
constexpr std::size_t kSettlingReports = 5;
// What the engines did in earlier runs, for the fixed-rate comparison.
constexpr PipelineRates kLaunchRates{130, 29, 15};

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

double seconds(std::chrono::nanoseconds time)
{
    return std::chrono::duration<double>(time).count();
}

// As a videorate takes it: whole pictures a second, at least one, at most the camera's.
int pictureRate(double fps)
{
    return std::clamp(int(std::lround(fps)), 1, 30);
}

// The pictures a second an engine showed over the last 2 s, from counts taken as it goes.
class ShownRate
{
public:
    explicit ShownRate(const DroppingRenderer &renderer)
        : m_renderer(renderer)
    {
        sample();
    }

    void sample()
    {
        const auto now = Clock::now();
        m_counts.emplace_back(now, m_renderer.pictures());
        while (m_counts.size() > 2 && now - m_counts[1].first >= kWindow)
            m_counts.pop_front();
    }

    double perSecond() const
    {
        const auto &[from, first] = m_counts.front();
        const auto &[until, last] = m_counts.back();
        return until > from ? double(last - first) / seconds(until - from) : 0;
    }

private:
    static constexpr auto kWindow = 2s;
    const DroppingRenderer &m_renderer;
    std::deque<std::pair<Clock::time_point, std::int64_t>> m_counts;
};

// What one side did in one measured stretch.
using Stretch = std::map<std::string, double>;

// The rates of both ends every kFollowEvery through an engine stretch.
using RateTimeline = std::vector<std::array<PipelineRates, 2>>;

// The latest sending report of an engine, or nothing.
std::optional<SendingReport> latestSending(const EngineAlone &engine)
{
    return meanSending(engine.sending(), Clock::now() - kReportEvery, Clock::now());
}

// A call of two engines measured over one stretch, its rates written down into `timeline`.
// Empty, with `failure` set, when the call did not start.
std::optional<Stretch> measureEngines(RateTimeline *timeline, std::string *failure)
{
    EnginePair call;
    const QString started = call.start(QStringLiteral("oto-cost"), kWaitMs);
    if (!started.isEmpty()) {
        *failure = started.toStdString();
        return std::nullopt;
    }
    const std::array<const EngineAlone *, 2> engines{&call.alice(), &call.bob()};
    DroppingRenderer aliceSees(call.alice().platform(), call.bobCamera());
    DroppingRenderer bobSees(call.bob().platform(), call.aliceCamera());
    const SteadyTalk talk(call.alice().platform(), call.bob().platform());
    if (!waitUntil(
            [&] {
                return aliceSees.pictures() > 0 && bobSees.pictures() > 0
                       && engines[0]->sending().size() >= kSettlingReports
                       && engines[1]->sending().size() >= kSettlingReports;
            },
            kWaitMs)) {
        *failure = "the engines showed no pictures of each other or did not report their sending";
        return std::nullopt;
    }
    std::array<ShownRate, 2> shownRates{ShownRate(aliceSees), ShownRate(bobSees)};
    std::this_thread::sleep_for(kReportEvery);

    const auto from = Clock::now();
    const auto cpu = bench::processCpuTime();
    const std::array<std::int64_t, 2> pictures{aliceSees.pictures(), bobSees.pictures()};
    timeline->clear();
    for (auto due = from; due < from + kMeasured; due += kFollowEvery) {
        std::this_thread::sleep_until(due);
        std::array<PipelineRates, 2> rates{};
        for (int end = 0; end < 2; ++end) {
            shownRates[end].sample();
            const SendingReport sending = latestSending(*engines[end]).value_or(SendingReport{});
            rates[end] = {std::max(64, int(std::lround(sending.kbps))), pictureRate(sending.fps),
                          pictureRate(shownRates[end].perSecond())};
        }
        timeline->push_back(rates);
    }
    const double wall = seconds(Clock::now() - from);

    Stretch stretch;
    stretch["cpu_percent"] = 100 * seconds(bench::processCpuTime() - cpu) / 2 / wall;
    stretch["shown_fps"] = double(aliceSees.pictures() - pictures[0] + bobSees.pictures() - pictures[1]) / 2 / wall;
    std::array<SendingReport, 2> sent{};
    for (int end = 0; end < 2; ++end)
        sent[end] = meanSending(engines[end]->sending(), from, Clock::now()).value_or(SendingReport{});
    stretch["sent_fps"] = (sent[0].fps + sent[1].fps) / 2;
    stretch["sent_kbps"] = (sent[0].kbps + sent[1].kbps) / 2;
    stretch["machine_cpu_percent"] = (sent[0].machineCpu + sent[1].machineCpu) / 2;
    stretch["load_1min"] = bench::oneMinuteLoadAverage();
    std::fprintf(stderr,
                 "  engines: %.1f %% of a core each, sent %.1f/s at %.0f kbit/s, showed %.1f/s, read a machine load of "
                 "%.0f %%; load %.2f\n",
                 stretch["cpu_percent"], stretch["sent_fps"], stretch["sent_kbps"], stretch["shown_fps"],
                 stretch["machine_cpu_percent"], stretch["load_1min"]);
    return stretch;
}

// A pair of reference ends run by `runner`, measured over as long as the timeline lasts (at a
// fixed rate, when it holds one entry, for kMeasured). Empty, with `failure` set, when the
// pipelines failed or showed no pictures.
std::optional<Stretch> measureReference(SameWorkPipeline::Runner runner, const RateTimeline &timeline,
                                        const std::string &pictures, std::string *failure)
{
    const std::vector<int> ports = freeUdpPorts(4);
    QTemporaryDir logs;
    if (ports.size() < 4 || !logs.isValid()) {
        *failure = "no free ports or no directory for the pipelines' output";
        return std::nullopt;
    }
    const PipelinePorts left{ports[0], ports[1], ports[2], ports[3]};
    const std::string directory = logs.path().toStdString();
    std::array<std::unique_ptr<SameWorkPipeline>, 2> ends{
        std::make_unique<SameWorkPipeline>(runner, 0, left, timeline.front()[0], pictures, directory),
        std::make_unique<SameWorkPipeline>(runner, 1, left.crossed(), timeline.front()[1], pictures, directory)};
    const auto failed = [&] {
        for (const auto &end : ends) {
            if (failure->empty())
                *failure = end->failure();
        }
        return !failure->empty();
    };
    // Both receive before either sends: each gets the other's first picture, a key frame.
    std::this_thread::sleep_for(1s);
    for (const auto &end : ends)
        end->startSending();
    if (runner == SameWorkPipeline::Runner::Own
        && !waitUntil([&] { return failed() || (ends[0]->counts().shown > 0 && ends[1]->counts().shown > 0); },
                      kPipelineStartMs)) {
        *failure = "the pipelines showed no pictures";
        return std::nullopt;
    }
    if (failed())
        return std::nullopt;

    const auto from = Clock::now();
    const std::array<std::chrono::nanoseconds, 2> cpu{ends[0]->cpuTime(), ends[1]->cpuTime()};
    const std::array<PipelineCounts, 2> counts{ends[0]->counts(), ends[1]->counts()};
    const int steps = timeline.size() > 1 ? int(timeline.size()) : int(kMeasured / kFollowEvery);
    for (int step = 1; step < steps; ++step) {
        std::this_thread::sleep_until(from + step * kFollowEvery);
        for (int end = 0; end < 2; ++end)
            ends[end]->follow(timeline[std::min(std::size_t(step), timeline.size() - 1)][end]);
    }
    std::this_thread::sleep_until(from + steps * kFollowEvery);
    const double wall = seconds(Clock::now() - from);
    const std::array<PipelineCounts, 2> countsAfter{ends[0]->counts(), ends[1]->counts()};
    const std::array<std::chrono::nanoseconds, 2> cpuAfter{ends[0]->cpuTime(), ends[1]->cpuTime()};
    if (failed())
        return std::nullopt;

    Stretch stretch;
    for (int end = 0; end < 2; ++end) {
        const double endCpu = 100 * seconds(cpuAfter[end] - cpu[end]) / wall;
        const double sent = double(countsAfter[end].sent - counts[end].sent) / wall;
        const double shown = double(countsAfter[end].shown - counts[end].shown) / wall;
        const double kbps = double(countsAfter[end].bytes - counts[end].bytes) * 8 / 1000 / wall;
        stretch["cpu_percent"] += endCpu / 2;
        if (runner == SameWorkPipeline::Runner::Launch) {
            std::fprintf(stderr, "  gst-launch end %d: %.1f %% of a core\n", end, endCpu);
            continue;
        }
        std::fprintf(stderr, "  reference end %d: %.1f %% of a core, sent %.1f/s at %.0f kbit/s, showed %.1f/s\n", end,
                     endCpu, sent, kbps, shown);
        stretch["sent_fps"] += sent / 2;
        stretch["shown_fps"] += shown / 2;
        stretch["sent_kbps"] += kbps / 2;
    }
    stretch["load_1min"] = bench::oneMinuteLoadAverage();
    std::fprintf(stderr, "  %.1f %% of a core each; load %.2f\n", stretch["cpu_percent"], stretch["load_1min"]);
    return stretch;
}

// The processor time of a reference end's camera source alone, in percent of one core: the mean of
// two sources run together over kMeasured, as the two ends run them.
std::optional<double> measureSource(const std::string &pictures)
{
    QTemporaryDir logs;
    if (!logs.isValid())
        return std::nullopt;
    std::array<std::unique_ptr<tlv::test::ChildProcess>, 2> sources{
        startCameraSource(pictures, logs.filePath(QStringLiteral("0.log")).toStdString()),
        startCameraSource(pictures, logs.filePath(QStringLiteral("1.log")).toStdString())};
    std::this_thread::sleep_for(kReportEvery);
    const auto cpuTime = [&] {
        std::chrono::nanoseconds total{};
        for (const auto &source : sources)
            total += source->running() ? bench::processActivity(source->pid()).cpuTime : std::chrono::nanoseconds{};
        return total;
    };
    const auto from = Clock::now();
    const auto cpu = cpuTime();
    std::this_thread::sleep_for(kMeasured);
    const double percent = 100 * seconds(cpuTime() - cpu) / 2 / seconds(Clock::now() - from);
    for (auto &source : sources) {
        if (source->ended())
            return std::nullopt;
    }
    std::fprintf(stderr, "camera source alone: %.1f %% of a core each; load %.2f\n", percent,
                 bench::oneMinuteLoadAverage());
    return percent;
}

// Each figure's min, median and max over the stretches, as counters named with the prefix.
void reportSpread(benchmark::State &state, const std::string &prefix, const std::vector<Stretch> &stretches)
{
    for (const auto &[name, value] : stretches.front()) {
        std::vector<double> values;
        for (const Stretch &stretch : stretches)
            values.push_back(stretch.at(name));
        std::sort(values.begin(), values.end());
        state.counters[prefix + name + "_min"] = values.front();
        state.counters[prefix + name + "_median"] = values[values.size() / 2];
        state.counters[prefix + name + "_max"] = values.back();
    }
}

// The first side's processor time over the second's in each turn, as one more figure of the first.
void addRatio(const std::string &name, std::vector<Stretch> &first, const std::vector<Stretch> &second)
{
    for (std::size_t turn = 0; turn < first.size(); ++turn)
        first[turn][name] = first[turn].at("cpu_percent") / second[turn].at("cpu_percent");
}

// What both benchmarks run in: the camera's pictures in a folder of their own, and busy processes
// on half the cores when asked for.
struct Surroundings {
    explicit Surroundings(bool halfLoad)
    {
        // A pipeline that ended is told so in its failure, not by a signal on writing to it.
        std::signal(SIGPIPE, SIG_IGN);
        if (directory.isValid() && writeCameraPictures(directory.path().toStdString()))
            pictures = directory.path().toStdString();
        if (halfLoad)
            load.emplace();
    }

    QTemporaryDir directory;
    // Empty when they could not be written.
    std::string pictures;
    std::optional<bench::CpuLoad> load;
};

void OneToOneCallCost(benchmark::State &state)
{
    const Surroundings surroundings(state.range(0) != 0);
    const std::string &pictures = surroundings.pictures;
    if (pictures.empty()) {
        state.SkipWithError("the camera's pictures could not be written");
        return;
    }
    for (auto _ : state) {
        std::vector<Stretch> engines;
        std::vector<Stretch> references;
        for (int run = 0; run < kRuns; ++run) {
            std::string failure;
            RateTimeline timeline;
            std::fprintf(stderr, "turn %d:\n", run + 1);
            auto engine = measureEngines(&timeline, &failure);
            auto reference = engine ? measureReference(SameWorkPipeline::Runner::Own, timeline, pictures, &failure) : std::nullopt;
            if (!reference) {
                state.SkipWithError(failure.c_str());
                return;
            }
            engines.push_back(*engine);
            references.push_back(*reference);
            std::fprintf(stderr, "  engine / reference %.2f\n", engine->at("cpu_percent") / reference->at("cpu_percent"));
        }
        // The engine's synthetic camera draws only what changed; the reference's source reads whole
        // pictures. The ratio without that source tells what the rest of the work costs.
        const std::optional<double> source = measureSource(pictures);
        if (!source) {
            state.SkipWithError("the camera source alone did not run");
            return;
        }
        state.counters["reference_source_cpu_percent"] = *source;
        for (std::size_t turn = 0; turn < engines.size(); ++turn)
            engines[turn]["vs_reference_without_source"] =
                engines[turn].at("cpu_percent") / (references[turn].at("cpu_percent") - *source);
        addRatio("vs_reference", engines, references);
        reportSpread(state, "engine_", engines);
        reportSpread(state, "reference_", references);
    }
}

void ReferenceBesideLaunch(benchmark::State &state)
{
    const Surroundings surroundings(state.range(0) != 0);
    const std::string &pictures = surroundings.pictures;
    if (pictures.empty()) {
        state.SkipWithError("the camera's pictures could not be written");
        return;
    }
    const RateTimeline fixed(1, {kLaunchRates, kLaunchRates});
    for (auto _ : state) {
        std::vector<Stretch> own;
        std::vector<Stretch> launched;
        for (int run = 0; run < kRuns; ++run) {
            std::string failure;
            std::fprintf(stderr, "turn %d:\n", run + 1);
            // Each first in every other turn, so a machine that grows busier favours neither.
            const bool ownFirst = run % 2 == 0;
            std::optional<Stretch> launchStretch;
            if (!ownFirst)
                launchStretch = measureReference(SameWorkPipeline::Runner::Launch, fixed, pictures, &failure);
            auto ownStretch = failure.empty() ? measureReference(SameWorkPipeline::Runner::Own, fixed, pictures, &failure)
                                              : std::nullopt;
            if (ownFirst && ownStretch)
                launchStretch = measureReference(SameWorkPipeline::Runner::Launch, fixed, pictures, &failure);
            if (!ownStretch || !launchStretch) {
                state.SkipWithError(failure.c_str());
                return;
            }
            own.push_back(*ownStretch);
            launched.push_back(*launchStretch);
        }
        addRatio("vs_launch", own, launched);
        reportSpread(state, "own_", own);
        reportSpread(state, "launch_", launched);
    }
}

BENCHMARK(OneToOneCallCost)->ArgName("half_load")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(ReferenceBesideLaunch)->ArgName("half_load")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return call_bench::runEngineBenchmarks(argc, argv);
}
