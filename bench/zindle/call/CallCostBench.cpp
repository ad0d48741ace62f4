// What one end of a one-to-one video call costs the machine, beside the same work done by
// GStreamer's elements from Debian, both measured in the same run over the same stretches.
//
// OneToOneCallCost: two engines on their C interface alone (as in the latency benchmark) call each
// other through the local chat and media services, each showing the other's camera on a direct
// renderer that drops the pictures and both talking a steady tone through their external audio.
// Beside them two GStreamer pipelines in processes of their own do the same work for each other
// over loopback UDP (SameWorkPipeline.h): capture-size source, scaling and conversion, VP8 at the
// bitrate the engines last reported sending and with their encoder settings, each end passing on
// as many pictures a second as its engine last reported sending, Opus 48 kHz stereo at 64 kbit/s,
// RTP, SRTP, jitter buffers, decoding, conversion to 32-bit RGB of as many decoded pictures a
// second as its engine showed over the last 2 s, sinks clocked in real time; both rates are
// followed as the engine's change. An engine decodes every picture it receives but shows only as
// many as its received-video limit lets through: 15 a second while its machine-load monitor
// finds the machine busy, 30 otherwise ("engine_machine_cpu_percent" tells which). Three
// stretches of 20 s are measured, a fresh pair of pipelines for each. Per engine: half this
// process's processor time (the media service runs in a process of its own); per pipeline end:
// its process's time; both in percent of one core. Counters, each as min, median and max over
// the three stretches: "engine_cpu_percent", "pipeline_cpu_percent", their ratio
// "engine_vs_pipeline" (goal: at most 0.8), the pictures a second each side sent
// ("engine_sent_fps", "pipeline_sent_fps") and showed of the other's camera ("engine_shown_fps",
// "pipeline_shown_fps"), each the mean of the two ends, the engines' sent video kbit/s, the
// machine load the engines read and the machine's one-minute load average. Each stretch's
// figures per end go to standard error.
#include "bench/common/LoadAverage.h"
#include "bench/common/ProcessCpu.h"
#include "bench/zindle/call/DroppingRenderer.h"
#include "bench/zindle/call/EngineBenchMain.h"
#include "bench/zindle/call/EnginePair.h"
#include "bench/zindle/call/SameWorkPipeline.h"
#include "bench/zindle/call/SteadyTalk.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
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
constexpr auto kMeasured = 20s;
constexpr auto kPoll = 100ms;
// An engine reports its sending every 2 s; the latest report lies within this.
constexpr auto kReportEvery = 2100ms;
constexpr auto kFollowEvery = 500ms;
// The engines' rates settle over their first reports, every 2 s.
constexpr std::size_t kSettlingReports = 5;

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

// The engines' sending as of their reports in [from, until]: mean pictures a second, kbit/s and
// the machine load in percent their monitors read.
struct Sending {
    double fps = 0;
    double kbps = 0;
    double machineCpu = 0;
};

Sending sendingOf(const std::vector<const EngineAlone *> &engines, Clock::time_point from, Clock::time_point until)
{
    Sending sending;
    int count = 0;
    for (const EngineAlone *engine : engines) {
        for (const SendingReport &report : engine->sending()) {
            if (report.at < from || report.at > until)
                continue;
            sending.fps += report.fps;
            sending.kbps += report.kbps;
            sending.machineCpu += report.machineCpu;
            ++count;
        }
    }
    if (count > 0) {
        sending.fps /= count;
        sending.kbps /= count;
        sending.machineCpu /= count;
    }
    return sending;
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

// What a pair of engines and a pair of pipelines did in one measured stretch.
using Stretch = std::map<std::string, double>;

// Runs a fresh pair of pipelines at the engines' latest sending and measures both pairs over
// the same stretch. Empty, with `failure` set, when the pipelines did not show pictures.
std::optional<Stretch> measureStretch(const EngineAlone &alice, const EngineAlone &bob,
                                      const std::array<const DroppingRenderer *, 2> &shown, std::string *failure)
{
    const Sending latest = sendingOf({&alice, &bob}, Clock::now() - kReportEvery, Clock::now());
    const int kbps = std::max(64, int(std::lround(latest.kbps)));
    const int fps = pictureRate(latest.fps);
    std::array<ShownRate, 2> engineShows{ShownRate(*shown[0]), ShownRate(*shown[1])};
    std::this_thread::sleep_for(kReportEvery);
    for (ShownRate &rate : engineShows)
        rate.sample();
    const std::vector<int> ports = freeUdpPorts(4);
    QTemporaryDir logs;
    if (ports.size() < 4 || !logs.isValid()) {
        *failure = "no free ports or no directory for the pipelines' output";
        return std::nullopt;
    }
    const PipelinePorts left{ports[0], ports[1], ports[2], ports[3]};
    std::array<SameWorkPipeline, 2> pipelines{
        SameWorkPipeline(0, left, kbps, fps, pictureRate(engineShows[0].perSecond()),
                         logs.filePath(QStringLiteral("left.log")).toStdString()),
        SameWorkPipeline(1, left.crossed(), kbps, fps, pictureRate(engineShows[1].perSecond()),
                         logs.filePath(QStringLiteral("right.log")).toStdString())};
    const auto failed = [&] {
        for (SameWorkPipeline &pipeline : pipelines) {
            if (!pipeline.failure().empty())
                *failure = pipeline.failure();
        }
        return !failure->empty();
    };
    // As a receiver that has not decoded a picture asks its sender for a key frame.
    if (!waitUntil(
            [&] {
                for (int end = 0; end < 2; ++end) {
                    if (pipelines[end].picturesShown() == 0)
                        pipelines[1 - end].requestKeyFrame();
                }
                return failed()
                       || (pipelines[0].picturesShown() > 0 && pipelines[1].picturesShown() > 0);
            },
            kPipelineStartMs)
        || failed()) {
        if (failure->empty())
            *failure = "the pipelines showed no pictures: " + pipelines[0].output() + pipelines[1].output();
        return std::nullopt;
    }

    const auto from = Clock::now();
    const auto engineCpu = bench::processCpuTime();
    const std::array<std::chrono::nanoseconds, 2> pipelineCpu{pipelines[0].cpuTime(), pipelines[1].cpuTime()};
    const std::array<std::int64_t, 2> enginePictures{shown[0]->pictures(), shown[1]->pictures()};
    const std::array<std::int64_t, 2> pipelinePictures{pipelines[0].picturesShown(), pipelines[1].picturesShown()};
    const std::array<std::int64_t, 2> pipelineSentPictures{pipelines[0].picturesSent(), pipelines[1].picturesSent()};
    // Each end sends as many pictures a second as its engine said it sent last, and shows as
    // many as its engine showed lately.
    const std::array<const EngineAlone *, 2> engines{&alice, &bob};
    while (Clock::now() < from + kMeasured) {
        std::this_thread::sleep_for(kFollowEvery);
        for (int end = 0; end < 2; ++end) {
            engineShows[end].sample();
            pipelines[end].followSent(
                pictureRate(sendingOf({engines[end]}, Clock::now() - kReportEvery, Clock::now()).fps));
            pipelines[end].followShown(pictureRate(engineShows[end].perSecond()));
        }
    }
    const double wall = seconds(Clock::now() - from);
    if (failed())
        return std::nullopt;

    Stretch stretch;
    stretch["engine_cpu_percent"] = 100 * seconds(bench::processCpuTime() - engineCpu) / 2 / wall;
    double pipelineCpuSum = 0;
    double engineShownSum = 0;
    double pipelineShownSum = 0;
    double pipelineSentSum = 0;
    for (int end = 0; end < 2; ++end) {
        const double endCpu = 100 * seconds(pipelines[end].cpuTime() - pipelineCpu[end]) / wall;
        const double engineShown = double(shown[end]->pictures() - enginePictures[end]) / wall;
        const double pipelineShown = double(pipelines[end].picturesShown() - pipelinePictures[end]) / wall;
        const double pipelineSent = double(pipelines[end].picturesSent() - pipelineSentPictures[end]) / wall;
        std::fprintf(stderr, "  end %d: pipeline %.1f %% of a core, sends %.1f/s, shows %.1f/s; engine shows %.1f/s\n",
                     end, endCpu, pipelineSent, pipelineShown, engineShown);
        pipelineCpuSum += endCpu;
        engineShownSum += engineShown;
        pipelineShownSum += pipelineShown;
        pipelineSentSum += pipelineSent;
    }
    stretch["pipeline_cpu_percent"] = pipelineCpuSum / 2;
    stretch["engine_vs_pipeline"] = stretch["engine_cpu_percent"] / stretch["pipeline_cpu_percent"];
    stretch["engine_shown_fps"] = engineShownSum / 2;
    stretch["pipeline_shown_fps"] = pipelineShownSum / 2;
    stretch["pipeline_sent_fps"] = pipelineSentSum / 2;
    const Sending sent = sendingOf({&alice, &bob}, from, Clock::now());
    stretch["engine_sent_fps"] = sent.fps;
    stretch["engine_sent_kbps"] = sent.kbps;
    stretch["engine_machine_cpu_percent"] = sent.machineCpu;
    stretch["load_1min"] = bench::oneMinuteLoadAverage();
    std::fprintf(stderr,
                 "  engines %.1f %% of a core each, sent %.1f/s at %.0f kbit/s, read a machine load of %.0f %%; "
                 "pipelines %.1f %% each, from %d/s at %d kbit/s; ratio %.2f; load %.1f\n",
                 stretch["engine_cpu_percent"], sent.fps, sent.kbps, sent.machineCpu, stretch["pipeline_cpu_percent"],
                 fps, kbps, stretch["engine_vs_pipeline"], stretch["load_1min"]);
    return stretch;
}

void reportSpread(benchmark::State &state, const std::vector<Stretch> &stretches)
{
    for (const auto &[name, value] : stretches.front()) {
        std::vector<double> values;
        for (const Stretch &stretch : stretches)
            values.push_back(stretch.at(name));
        std::sort(values.begin(), values.end());
        state.counters[name + "_min"] = values.front();
        state.counters[name + "_median"] = values[values.size() / 2];
        state.counters[name + "_max"] = values.back();
    }
}

void OneToOneCallCost(benchmark::State &state)
{
    EnginePair call;
    const QString failure = call.start(QStringLiteral("oto-cost"), kWaitMs);
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    EngineAlone &alice = call.alice();
    EngineAlone &bob = call.bob();
    DroppingRenderer aliceSees(alice.platform(), call.bobCamera());
    DroppingRenderer bobSees(bob.platform(), call.aliceCamera());
    const SteadyTalk talk(alice.platform(), bob.platform());
    // Both showing pictures, and their sending settled.
    if (!waitUntil(
            [&] {
                return aliceSees.pictures() > 0 && bobSees.pictures() > 0
                       && alice.sending().size() >= kSettlingReports && bob.sending().size() >= kSettlingReports;
            },
            kWaitMs)) {
        state.SkipWithError("the engines showed no pictures of each other or did not report their sending");
        return;
    }
    // A pipeline that ended is told so in its failure, not by a signal on writing to it.
    std::signal(SIGPIPE, SIG_IGN);
    for (auto _ : state) {
        std::vector<Stretch> stretches;
        for (int run = 0; run < kRuns; ++run) {
            std::string pipelineFailure;
            std::fprintf(stderr, "stretch %d:\n", run + 1);
            const auto stretch = measureStretch(alice, bob, {&aliceSees, &bobSees}, &pipelineFailure);
            if (!stretch) {
                state.SkipWithError(pipelineFailure.c_str());
                return;
            }
            stretches.push_back(*stretch);
        }
        reportSpread(state, stretches);
    }
}

BENCHMARK(OneToOneCallCost)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return call_bench::runEngineBenchmarks(argc, argv);
}
