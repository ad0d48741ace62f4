// What a host pays to draw a camera picture (640 x 480) into a 320 x 240 window through a window
// renderer, with the largest rectangle (16384 x 16384, the window showing its top left corner)
// beside the window's own size, the reference. Interleaved, the one that goes first alternating,
// so both meet the same machine state; one Xvfb display. Counters: milliseconds per draw of
// each, their ratio, and the machine's one-minute load average; min, median and max over 3 runs.
#include "tlv_sdk/src/client/core/media/render/RendererController.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/common/LoadAverage.h"
#include "tests/tlv_sdk/media/render/TestPictures.h"
#include "tests/tlv_sdk/media/x11/TestWindows.h"
#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 240;

double minimum(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

double maximum(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

void LargestRectangleBesideTheWindowsSize(benchmark::State& state) {
    tlv::test::TestWindows windows;
    const auto window = windows.create("preview", kWindowWidth, kWindowHeight, 0x202020, false, 0, 0);
    const auto controller = tlv::media::RendererController::create();
    const auto sink = controller->createSink();
    const auto rendererId = controller->startRender(sink->id(), "", 0, 0, [] {});
    sink->onFrame(*tlv::test::positionCodedFrame(640, 480));
    const auto drawWindow = [&] {
        return controller->draw(rendererId, window, 0, 0, kWindowHeight, kWindowWidth);
    };
    const auto drawLargest = [&] {
        return controller->draw(rendererId, window, 0, 0, tlv::render::kLargestTargetSide,
                                tlv::render::kLargestTargetSide);
    };
    Clock::duration windowTime{}, largestTime{};
    bool windowFirst = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool firstDrawn = windowFirst ? drawWindow() : drawLargest();
        const auto middle = Clock::now();
        const bool secondDrawn = windowFirst ? drawLargest() : drawWindow();
        const auto end = Clock::now();
        if (!firstDrawn || !secondDrawn) {
            state.SkipWithError("a draw failed");
            break;
        }
        windowTime += windowFirst ? middle - start : end - middle;
        largestTime += windowFirst ? end - middle : middle - start;
        windowFirst = !windowFirst;
    }
    const double draws = static_cast<double>(state.iterations());
    const double windowMs = std::chrono::duration<double, std::milli>(windowTime).count() / draws;
    const double largestMs = std::chrono::duration<double, std::milli>(largestTime).count() / draws;
    state.counters["window_ms"] = windowMs;
    state.counters["largest_ms"] = largestMs;
    state.counters["largest_to_window"] = largestMs / windowMs;
    state.counters["load_1min"] = bench::oneMinuteLoadAverage();
    controller->stopRender(rendererId);
}
BENCHMARK(LargestRectangleBesideTheWindowsSize)
    ->Iterations(200)
    ->Repetitions(3)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    tlv::test::XvfbDisplay server(640, 480, false);
    if (!server.failure().empty()) {
        std::fprintf(stderr, "%s\n", server.failure().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
