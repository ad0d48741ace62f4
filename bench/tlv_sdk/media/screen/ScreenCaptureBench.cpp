// Desktop capture of a 1920 x 1080 screen as fast as it can go (frame interval 1 ms) against
// the bare shared-memory image read it is built on, in the same run on one Xvfb display.
// Counters: frames per second and CPU milliseconds per frame of each; the goal is capture at
// no less than 0.8 of the bare read's frame rate.
#include "tlv_sdk/src/client/core/media/screen/X11ScreenCapture.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include "tests/tlv_sdk/media/x11/TestWindows.h"
#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"
#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/client/core/media/x11/XConnection.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace tlv::media {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void reportRates(benchmark::State& state, std::int64_t frames, double cpuSeconds) {
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = frames > 0 ? cpuSeconds * 1000 / static_cast<double>(frames) : 0;
}

// Counts delivered frames; the benchmark loop waits for each one.
class FrameCounter : public FrameReceiver {
public:
    void onSharedFrame(const std::shared_ptr<video::Frame>& frame, ReleaseList& released) override {
        onFrame(*frame);
        released.push_back(frame);
    }
    void onFrame(const video::Frame&) override {
        std::lock_guard<std::mutex> guard(lock_);
        ++frames_;
        arrived_.notify_all();
    }
    void waitForMoreThan(std::int64_t frames) {
        std::unique_lock<std::mutex> guard(lock_);
        arrived_.wait(guard, [&] { return frames_ > frames; });
    }
    std::int64_t frames() {
        std::lock_guard<std::mutex> guard(lock_);
        return frames_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::int64_t frames_ = 0;
};

void BM_DesktopCapture(benchmark::State& state) {
    const auto capture = X11ScreenCapture::create();
    const auto counter = std::make_shared<FrameCounter>();
    capture->addFrameReceiver(counter);
    capture->setFrameRate(1000);
    capture->startCapture("desktop_0", nullptr);
    counter->waitForMoreThan(0);
    const std::int64_t before = counter->frames();
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        counter->waitForMoreThan(counter->frames());
    }
    const std::int64_t frames = counter->frames() - before;
    const double cpuSeconds = processCpuSeconds() - cpuBefore;
    capture->stopCapture();
    reportRates(state, frames, cpuSeconds);
}

// The reference: reading the whole screen into one shared-memory image, nothing else.
void BM_BareShmGetImage(benchmark::State& state) {
    const auto connection = x11::XConnection::open();
    Display* display = connection->display();
    const int screen = DefaultScreen(display);
    XShmSegmentInfo segment{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                    nullptr, &segment, kWidth, kHeight);
    segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(display, &segment);
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    const double cpuBefore = processCpuSeconds();
    std::int64_t frames = 0;
    for (auto _ : state) {
        XShmGetImage(display, DefaultRootWindow(display), image, 0, 0, AllPlanes);
        ++frames;
    }
    reportRates(state, frames, processCpuSeconds() - cpuBefore);
    XShmDetach(display, &segment);
    XSync(display, False);
    shmdt(segment.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
}

BENCHMARK(BM_BareShmGetImage)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DesktopCapture)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace tlv::media

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    tlv::test::XvfbDisplay server(tlv::media::kWidth, tlv::media::kHeight, false);
    if (!server.failure().empty()) {
        fprintf(stderr, "%s\n", server.failure().c_str());
        return 1;
    }
    // A picture with detail, so that reading and converting it is not a special case.
    tlv::test::TestWindows windows;
    windows.setRootColour(0x3366cc);
    for (int i = 0; i < 12; ++i) {
        windows.create("", 300, 200, 0x102030u * static_cast<std::uint32_t>(i + 1), false, i * 140, i * 70);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
