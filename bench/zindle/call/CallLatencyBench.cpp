// One-way video latency and audio/video skew of a one-to-one video call in real time, the
// synthetic cameras drawing their counter into each picture and the engines' external audio in
// place of sound devices, through the local chat service and the local media service.
//
// VideoCallThroughTheClients: two signed-in clients of this process, each a main window whose
// call flow places (or answers through its ring window) the call over its media controller and
// the real engine library; a picture counts as shown when Bob's call window swaps the first
// frame it drew the picture into (read back from the frame buffer). Reference in the same run,
// VideoCallEnginesAlone: two engines on their C interface alone, joined to a scope of the same
// services with the client's camera limits; a picture counts as shown when Bob's engine hands it
// to a direct renderer. The client's counters "delivered_*_ms" time the same hand-over in the
// client (a direct renderer beside the window's item, on its sink), where the client's own part
// begins; "*_over_engine_ms" are the client's figures less those of the reference.
//
// A picture is due at the camera's start plus its counter's intervals; the start is bounded by
// the earliest sighting of Alice's preview (a direct renderer on her engine's preview sink; in the
// client her window's self-view converts each picture first, a millisecond at most). Every
// 12th picture (400 ms) Alice says a 20 ms tone burst at the moment the picture is due; a burst's
// latency runs from where it was said to where Bob's engine first played it, on the 48 kHz clock
// of the external audio (no sound device, whose buffers would come on top). Skew: a mark's burst
// latency minus the time until the first picture due at or after the mark was shown (the marked
// picture, unless the sender dropped it); positive: the sound comes after the picture. Counters:
// video, audio and skew percentiles in ms, the shares of pictures shown and bursts heard, and
// "marks_shown", the share of marks whose own picture was shown: a mark whose picture was not
// sent or was dropped is timed by a later picture, its skew holding the gap, not a delay.
// A minute is measured, with busy processes on half the cores the benchmark may run on (all,
// unless `taskset` narrows them) beside the call, as a call meets
// other work on the machine; "process_cpu_percent" is the whole process's processor time over it
// (both engines, and in the client's run both clients), in percent of one core. Reference in the
// same run: libvpx called directly encodes and decodes the camera's pictures at its size, as
// many a second as Alice's engine last said it sent, on a thread beside the call
// ("libvpx_cpu_percent", "libvpx_fps"); "cpu_per_end_vs_libvpx" is half the
// process's time, the reference's thread left out, over libvpx's: what each end of the call
// costs beside what its video's coding alone would.
// Goals: video under 100 ms at the median and 150 ms at the 95th percentile; each end at most
// 1.5 times libvpx's processor time; the sound at most 45 ms before its picture and at most 125 ms after
// it (skew within -45..+125 ms as counted here).
// What Alice's engine chose to send, as it reported every two seconds over the measured stretch
// (means; the engines alone only): "sent_fps" pictures a second out of her encoder, "sent_kbps"
// and "machine_cpu_percent", the whole machine's load her frame-rate adaptation reads. Pictures
// sent but not shown were lost on the way or dropped at Bob's end; pictures not sent were the
// sender's choice. The busy processes alone keep half the machine busy; with the call and its
// services beside them the whole machine's load usually reaches the mark (60 % on average over
// an engine's last samples) at which each engine shows the video it receives at 15 pictures a
// second: about half of the camera's pictures are shown then, though nearly all are sent.
#include "bench/common/CpuLoad.h"
#include "bench/common/ProcessCpu.h"
#include "bench/zindle/call/CallFigures.h"
#include "bench/zindle/call/EngineAlone.h"
#include "bench/zindle/call/MarkedSpeech.h"
#include "bench/zindle/call/RenderedPictures.h"
#include "bench/zindle/call/SoundSurroundings.h"
#include "bench/zindle/call/SyntheticMarks.h"
#include "bench/zindle/call/Vp8Reference.h"
#include "bench/zindle/QuietDebug.h"
#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"
#include "tests/zindle/support/InProcessCalls.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/TolvioController.h"
#include "zindle/common/TolvioInterface.h"
#include "zindle/common/TolvioQuickItem.h"
#include "zindle/qtwidget/CallManager.h"

#include <QApplication>
#include <QEventLoop>
#include <QQuickItem>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

namespace {

using namespace call_bench;
using namespace std::chrono_literals;

const QString aliceJid = QStringLiteral("100_1@localhost");
const QString bobJid = QStringLiteral("100_2@localhost");
// Engines sign in to the streamer and bring up their media links: generous on a loaded machine.
constexpr int kWaitMs = 90000;
constexpr auto kWarmUp = 3s;
constexpr auto kMeasured = 60s;
constexpr int kMarkEvery = 12;

// The reference's figures, for the client's comparison.
std::optional<CallFigures> engineAlone;

// The platform handle of a client's engine, as its video items get it.
struct EngineHandle : TolvioInterface {
    TLVPlatformHandle handle() const { return m_platformHandle; }
};

// Once the client's engine has started: its handle, its sound turned to external audio.
TLVPlatformHandle externalAudioEngine(CallClient &client, QString *failure)
{
    TolvioController *controller = client.session->tolvioController();
    if (!waitUntil([&] { return controller->isReady(); }, kWaitMs)) {
        *failure = QStringLiteral("the media engine did not start");
        return nullptr;
    }
    EngineHandle engine;
    controller->providePlatformHandle(&engine);
    return useExternalAudio(engine.handle(), failure) ? engine.handle() : nullptr;
}

using Sightings = std::function<std::vector<Sighting>()>;

// Alice talks with marks while the pictures are shown; figures of the measured stretch, one for
// each place the pictures are seen.
// `sentFps`: the pictures a second Alice's engine last said it sent, which the reference follows.
std::vector<CallFigures> measure(benchmark::State &state, const PictureTap &preview,
                                 const std::vector<Sightings> &places, TLVPlatformHandle alice, TLVPlatformHandle bob,
                                 std::function<double()> sentFps)
{
    const bench::CpuLoad load;
    const auto cpuStart = bench::processCpuTime();
    const auto wallStart = std::chrono::steady_clock::now();
    Vp8Reference reference(640, 480, 30, std::move(sentFps));
    MarkedSpeech speech(alice, bob);
    speech.start([&] { return cameraStart(preview.sightings()); }, kWarmUp, kMeasured, kMarkEvery);
    // A plain event loop runs meanwhile, so the client's windows draw as they would in the
    // program: waits that nap between passes would add their naps to every picture's time.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (speech.finished())
            loop.quit();
    });
    check.start(50);
    QTimer::singleShot(kWaitMs + std::chrono::duration_cast<std::chrono::milliseconds>(kWarmUp + kMeasured).count(), &loop,
                       &QEventLoop::quit);
    loop.exec();
    reference.stop();
    const double callCpu = std::chrono::duration<double>(bench::processCpuTime() - cpuStart - reference.threadCpu()).count();
    const double codecCpu = std::chrono::duration<double>(reference.codecCpu()).count();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    state.counters["process_cpu_percent"] = 100.0 * callCpu / wall;
    state.counters["libvpx_cpu_percent"] = 100.0 * codecCpu / wall;
    state.counters["libvpx_fps"] = reference.decoded() / wall;
    state.counters["cpu_per_end_vs_libvpx"] = callCpu / 2 / codecCpu;
    const auto start = cameraStart(preview.sightings());
    std::vector<CallFigures> figures;
    for (const Sightings &place : places) {
        if (speech.finished() && start)
            figures.push_back(figuresOf(place(), *start, speech));
    }
    return figures;
}

void reportSending(benchmark::State &state, const std::vector<SendingReport> &reports, Clock::time_point from,
                   Clock::time_point until)
{
    const std::optional<SendingReport> mean = meanSending(reports, from, until);
    if (!mean)
        return;
    state.counters["sent_fps"] = mean->fps;
    state.counters["sent_kbps"] = mean->kbps;
    state.counters["machine_cpu_percent"] = mean->machineCpu;
}

bool reported(benchmark::State &state, const std::vector<CallFigures> &measured)
{
    const CallFigures *figures = measured.empty() ? nullptr : &measured.front();
    if (!figures || !figures->complete()) {
        const QString what = figures ? QStringLiteral("%1 pictures shown, %2 bursts played, %3 marks both")
                                           .arg(figures->videoMs.size())
                                           .arg(figures->audioMs.size())
                                           .arg(figures->skewMs.size())
                                     : QStringLiteral("the talk did not end");
        state.SkipWithError(("incomplete measured stretch: " + what).toUtf8().constData());
        return false;
    }
    report(state, *figures);
    return true;
}

void VideoCallEnginesAlone(benchmark::State &state)
{
    InProcessCallServices services;
    const QString failure = services.start();
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    const QString scope = QStringLiteral("oto-latency");
    EngineAlone alice(services.chat().resolverUrl(), services.authorityFile());
    EngineAlone bob(services.chat().resolverUrl(), services.authorityFile());
    if (!alice.join(services.media(), scope, 1) || !bob.join(services.media(), scope, 2)) {
        state.SkipWithError((alice.failure() + bob.failure()).toUtf8().constData());
        return;
    }
    const QString aliceCamera = bob.cameraSinkOf(1, kWaitMs);
    PictureTap preview(alice.platform(), alice.previewSink());
    if (aliceCamera.isEmpty()) {
        state.SkipWithError("Bob did not hear of Alice's camera");
        return;
    }
    if (!waitUntil([&] { return !preview.sightings().empty(); }, kWaitMs)) {
        state.SkipWithError("Alice's preview shows no picture");
        return;
    }
    PictureTap shown(bob.platform(), aliceCamera, &preview);
    if (!waitUntil([&] { return !shown.sightings().empty(); }, kWaitMs)) {
        state.SkipWithError("Bob saw no picture of Alice's camera");
        return;
    }
    for (auto _ : state) {
        const Clock::time_point from = Clock::now() + kWarmUp;
        const auto figures = measure(state, preview, {[&] { return shown.sightings(); }}, alice.platform(),
                                     bob.platform(), [&] {
                                         const auto reports = alice.sending();
                                         return reports.empty() ? 0.0 : reports.back().fps;
                                     });
        if (!reported(state, figures))
            return;
        reportSending(state, alice.sending(), from, Clock::now());
        engineAlone = figures.front();
    }
}

// Alice's picture in Bob's call window, once it is the focused video being rendered.
TolvioQuickItem *focusedVideo(CallWindow *window, const QString &jid)
{
    TolvioQuickItem *video = nullptr;
    waitUntil(
        [&] {
            const auto *person = window->rootObject()->findChild<QQuickItem *>(QStringLiteral("person ") + jid);
            video = person ? person->findChild<TolvioQuickItem *>() : nullptr;
            return video && video->isRendering() && video->width() * 2 > window->width();
        },
        kWaitMs);
    return video && video->isRendering() ? video : nullptr;
}

void VideoCallThroughTheClients(benchmark::State &state)
{
    InProcessCallServices services;
    QString failure = services.start();
    CallClient alice;
    CallClient bob;
    if (failure.isEmpty() && (!alice.signIn(aliceEmail, alicePassword)
                              || !bob.signIn(QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw"))))
        failure = QStringLiteral("a client did not sign in");
    const TLVPlatformHandle aliceEngine = failure.isEmpty() ? externalAudioEngine(alice, &failure) : nullptr;
    const TLVPlatformHandle bobEngine = failure.isEmpty() ? externalAudioEngine(bob, &failure) : nullptr;
    CallSteps steps;
    if (failure.isEmpty() && !placeAndAnswer(alice, bob, bobJid, CallNotificationWindow::AcceptVideo, kWaitMs, steps))
        failure = QStringLiteral("the call did not start: ") + QString::fromStdString(steps.text())
                  + services.media().output();
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    TolvioQuickItem *video = focusedVideo(bob.callWindow(), aliceJid);
    if (!video || !waitUntil([&] { return !alice.callWindow()->localVideoSink().isEmpty(); }, kWaitMs)) {
        state.SkipWithError("Bob's window does not show Alice's camera");
        return;
    }
    PictureTap preview(aliceEngine, alice.callWindow()->localVideoSink());
    if (!waitUntil([&] { return !preview.sightings().empty(); }, kWaitMs)) {
        state.SkipWithError("Alice's preview shows no picture");
        return;
    }
    // Beside the window's item, on the sink it renders (named after it).
    PictureTap delivered(bobEngine, video->objectName(), &preview);
    if (!waitUntil([&] { return !delivered.sightings().empty(); }, kWaitMs)) {
        state.SkipWithError("Bob's engine handed no picture of Alice's camera");
        return;
    }
    RenderedPictures shown(bob.callWindow(), video, delivered, preview);
    if (!waitUntil([&] { return !shown.sightings().empty() || !shown.readable(); }, kWaitMs) || !shown.readable()) {
        state.SkipWithError("no picture of Alice's camera could be read back from Bob's window");
        return;
    }
    alice.measureStreams();
    for (auto _ : state) {
        const auto figures = measure(state, preview,
                                     {[&] { return shown.sightings(); }, [&] { return delivered.sightings(); }},
                                     aliceEngine, bobEngine, [&] { return double(alice.streams.sentVideoFps()); });
        if (!reported(state, figures))
            return;
        // Where the client's own part begins: Bob's engine hands the picture to its renderers.
        state.counters["delivered_p50_ms"] = percentile(figures.back().videoMs, 0.5);
        state.counters["delivered_p95_ms"] = percentile(figures.back().videoMs, 0.95);
        if (engineAlone) {
            const auto over = [&](const char *name, const std::vector<double> &client,
                                  const std::vector<double> &engine, double share) {
                state.counters[name] = percentile(client, share) - percentile(engine, share);
            };
            over("video_p50_over_engine_ms", figures.front().videoMs, engineAlone->videoMs, 0.5);
            over("video_p95_over_engine_ms", figures.front().videoMs, engineAlone->videoMs, 0.95);
            over("skew_p50_over_engine_ms", figures.front().skewMs, engineAlone->skewMs, 0.5);
        }
    }
    alice.callWindow()->hangUp();
    waitUntil([&] { return bob.inState(CallWindow::TheyHungUp); }, kWaitMs);
}

// The reference first: the client's run compares with it.
BENCHMARK(VideoCallEnginesAlone)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(VideoCallThroughTheClients)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // A display, a sound server and directories of the run's own; the engines' cameras are
    // their test pattern.
    const tlv::test::XvfbDisplay display(1024, 768, false);
    if (!display.failure().empty()) {
        fprintf(stderr, "%s\n", display.failure().c_str());
        return 1;
    }
    qputenv("TLV_VIDEO_SOURCE", "synthetic");
    qputenv("QT_QPA_PLATFORM", "xcb");
    SoundSurroundings surroundings;
    if (!surroundings.ready()) {
        fprintf(stderr, "the sound server did not start\n");
        return 1;
    }
    QApplication application(argc, argv);
    installQuietDebug();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
