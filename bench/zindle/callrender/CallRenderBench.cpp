// The client's own part of showing a remote picture in the call window, on an X display of its
// own: from the moment the engine hands a frame to the video item's callback to the swap of the
// first window frame that holds it (read back from the frame buffer). The scene is the call
// window's while a one-to-one video call runs: the remote picture filling an 800 x 600 window and
// the self-view in its corner, both fed 30 frames a second (the self-view half a frame later).
//
// VideoItems: the client's video items, converting, painting and uploading each frame.
// ColourChanges, the reference in the same run: the same frames change the colour of two plain
// rectangles through a queued call, the least any change of a scene costs from another thread.
// Argument 1 runs the GUI thread as QTest::qWaitFor does (one pass over the pending events, then
// 10 ms asleep), as the benchmark of a whole call through two clients waits; 0 runs a plain event
// loop, as the program does.
// Counters: latency percentiles in ms, the share of the remote frames shown, and the processor
// time of the whole process (all its threads: conversion, painting, software OpenGL) per second.
#include "bench/zindle/callrender/FrameFeeder.h"
#include "bench/zindle/callrender/ShownFrames.h"
#include "bench/zindle/QuietDebug.h"
#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"
#include "zindle/common/TolvioQuickItem.h"

#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using namespace call_render_bench;
using namespace std::chrono_literals;

constexpr auto kWarmUp = 2s;
constexpr auto kMeasured = 10s;
// Inside the remote picture, away from the self-view.
const QPoint kSamplePixel(200, 200);
const std::map<std::string, std::chrono::milliseconds> kPhases{{"remote", 0ms}, {"preview", 16ms}};

const char kVideoScene[] = R"(
import QtQuick 2.15
import Brevant 2.0
Rectangle {
    color: "#333"
    TolvioVideo { objectName: "remote"; anchors.fill: parent; cropMode: VideoCropMode.CropVideo }
    Rectangle {
        anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 10
        width: 162; height: 122; color: "black"
        TolvioVideo { objectName: "preview"; x: 1; y: 1; width: 160; height: 120; mirrored: true }
    }
})";

const char kColourScene[] = R"(
import QtQuick 2.15
Rectangle {
    color: "#333"
    Rectangle { objectName: "remote"; anchors.fill: parent; color: "black" }
    Rectangle {
        anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 10
        width: 162; height: 122; color: "black"
        Rectangle { objectName: "preview"; x: 1; y: 1; width: 160; height: 120; color: "black" }
    }
})";

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &time) { return double(time.tv_sec) * 1000 + double(time.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Scene {
    QQmlEngine engine;
    QQuickView view{&engine, nullptr};
    QQuickItem *remote = nullptr;
    QQuickItem *preview = nullptr;
};

std::unique_ptr<Scene> showScene(const char *qml)
{
    auto scene = std::make_unique<Scene>();
    QQmlComponent component(&scene->engine);
    component.setData(qml, QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    scene->view.setContent(QUrl(), &component, root);
    scene->view.setResizeMode(QQuickView::SizeRootObjectToView);
    scene->view.resize(800, 600);
    scene->view.show();
    if (!QTest::qWaitForWindowExposed(&scene->view))
        return nullptr;
    scene->remote = root->findChild<QQuickItem *>(QStringLiteral("remote"));
    scene->preview = root->findChild<QQuickItem *>(QStringLiteral("preview"));
    return scene;
}

// The GUI thread for a while: its own event loop, or passes over the events with naps between.
void runFor(std::chrono::milliseconds duration, bool napping)
{
    if (!napping) {
        QEventLoop loop;
        QTimer::singleShot(duration, &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(10);
    }
}

// Feeds the scene's sinks while the GUI thread runs and reports how late the remote frames were
// shown.
void measure(benchmark::State &state, FrameFeeder &feeder, Scene &scene)
{
    std::mutex lock;
    std::vector<Clock::time_point> deliveredAt;
    std::atomic<std::uint32_t> latest{0};
    const ShownFrames shown(&scene.view, kSamplePixel, latest);
    const Clock::time_point start = Clock::now() + 100ms;
    feeder.run(start, kPhases, [&](const std::string &sink, std::uint32_t frame) {
        if (sink != "remote")
            return;
        std::lock_guard<std::mutex> guard(lock);
        deliveredAt.push_back(Clock::now());
        latest = frame;
    });
    runFor(std::chrono::duration_cast<std::chrono::milliseconds>(100ms + kWarmUp), state.range(0) != 0);
    const double cpuBefore = processCpuMs();
    runFor(std::chrono::duration_cast<std::chrono::milliseconds>(kMeasured), state.range(0) != 0);
    const double cpuMs = processCpuMs() - cpuBefore;
    feeder.stop();
    std::vector<double> latencies;
    std::size_t handed = 0;
    for (const Sighting &sighting : shown.sightings()) {
        if (sighting.at < start + kWarmUp || sighting.frame >= deliveredAt.size())
            continue;
        latencies.push_back(std::chrono::duration<double, std::milli>(sighting.at - deliveredAt[sighting.frame]).count());
    }
    for (const Clock::time_point at : deliveredAt)
        handed += at >= start + kWarmUp ? 1 : 0;
    if (latencies.empty()) {
        state.SkipWithError("no frame was shown");
        return;
    }
    state.counters["latency_p50_ms"] = percentile(latencies, 0.5);
    state.counters["latency_p95_ms"] = percentile(latencies, 0.95);
    state.counters["cpu_ms_per_s"] = cpuMs / std::chrono::duration<double>(kMeasured).count();
    state.counters["shown_share"] = double(latencies.size()) / double(std::max<std::size_t>(handed, 1));
}

void VideoItems(benchmark::State &state)
{
    TolvioQuickItem::registerQmlTypes();
    FrameFeeder feeder;
    const auto scene = showScene(kVideoScene);
    if (!scene || !scene->remote || !scene->preview) {
        state.SkipWithError("the scene did not show");
        return;
    }
    for (QQuickItem *item : {scene->remote, scene->preview}) {
        auto *video = static_cast<TolvioQuickItem *>(item);
        video->setRenderApi(FrameFeeder::renderApi());
        video->setPlatformHandle(FrameFeeder::platformHandle());
        video->startRender(item->objectName(), video->isMirrored());
    }
    for (auto _ : state)
        measure(state, feeder, *scene);
}

// A frame callback that turns the frame's grey into its rectangle's colour, on the GUI thread.
void paintRectangle(void *opaque, const TLVVideoFrame *frame)
{
    auto *rectangle = static_cast<QQuickItem *>(opaque);
    const int grey = std::clamp(int(std::lround(1.164 * (frame->plane[0][0] - 16))), 0, 255);
    QMetaObject::invokeMethod(
        rectangle, [rectangle, grey] { rectangle->setProperty("color", QColor(grey, grey, grey)); },
        Qt::QueuedConnection);
}

void ColourChanges(benchmark::State &state)
{
    FrameFeeder feeder;
    const auto scene = showScene(kColourScene);
    if (!scene || !scene->remote || !scene->preview) {
        state.SkipWithError("the scene did not show");
        return;
    }
    for (QQuickItem *rectangle : {scene->remote, scene->preview}) {
        TLVRenderRequest request;
        std::memset(&request, 0, sizeof request);
        const QByteArray sink = rectangle->objectName().toUtf8();
        std::memcpy(request.sinkId.body, sink.constData(), std::size_t(sink.size()));
        request.sinkId.length = std::uint32_t(sink.size());
        request.frameCallback = &paintRectangle;
        FrameFeeder::renderApi().directRenderSink([](void *, const TLVError *, int) {}, FrameFeeder::platformHandle(),
                                                  rectangle, &request);
    }
    for (auto _ : state)
        measure(state, feeder, *scene);
}

// The reference first.
BENCHMARK(ColourChanges)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(VideoItems)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const tlv::test::XvfbDisplay display(1024, 768, false);
    if (!display.failure().empty()) {
        std::fprintf(stderr, "%s\n", display.failure().c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    installQuietDebug();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
