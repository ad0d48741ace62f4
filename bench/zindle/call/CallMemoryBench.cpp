// What a one-to-one video call holds in memory as it goes on: two engines on their C interface
// alone (as in the latency benchmark) call each other through the local chat and media services,
// each showing the other's camera on a direct renderer that drops the pictures and both talking
// a steady tone through their external audio, 10 ms a tick. The process's resident size is read
// every 10 s (printed as it is read); the services run in processes of their own and do not
// count. Counters: resident size after the first minute and at the end, and how much it grew a
// minute in between (goal: a 10-minute call stays flat after its first minute), and the pictures
// a second each engine showed of the other's camera.
#include "bench/common/ResidentMemory.h"
#include "bench/zindle/call/EngineAlone.h"
#include "bench/zindle/call/EngineProcesses.h"
#include "tests/tlv_sdk/media/x11/XvfbDisplay.h"
#include "tests/zindle/support/InProcessCalls.h"
#include "zindle/common/TlvText.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using namespace call_bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 90000;
constexpr auto kSampleEvery = 10s;
constexpr auto kSettling = 1min;
constexpr int kRate = 48000;
constexpr std::size_t kTick = kRate / 100;

// Both ends say a 500 Hz tone and have what they play taken and dropped, in real time.
class SteadyTalk
{
public:
    SteadyTalk(TLVPlatformHandle alice, TLVPlatformHandle bob)
        : m_thread([this, alice, bob] { talk(alice, bob); })
    {
    }
    ~SteadyTalk()
    {
        m_stop = true;
        m_thread.join();
    }
    SteadyTalk(const SteadyTalk &) = delete;
    SteadyTalk &operator=(const SteadyTalk &) = delete;

private:
    void talk(TLVPlatformHandle alice, TLVPlatformHandle bob)
    {
        std::array<std::int16_t, kTick> tone{};
        for (std::size_t i = 0; i < kTick; ++i)
            tone[i] = std::int16_t(3000 * std::sin(2 * M_PI * 500 * double(i) / kRate));
        std::array<std::int16_t, kTick> played{};
        auto due = Clock::now();
        while (!m_stop) {
            due += 10ms;
            std::this_thread::sleep_until(due);
            for (TLVPlatformHandle engine : {alice, bob}) {
                tlv_external_recording_insert_data(engine, tone.data(), int(kTick), kRate, 0);
                int length = 0;
                tlv_external_playout_get_data(engine, played.data(), kRate, 0, &length);
            }
        }
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A renderer on a sink that counts the pictures and keeps none.
class DroppingRenderer
{
public:
    DroppingRenderer(TLVPlatformHandle platform, const QString &sinkId)
        : m_platform(platform)
    {
        TLVRenderRequest request;
        std::memset(&request, 0, sizeof request);
        request.sinkId = toTlvString(sinkId);
        request.frameCallback = &DroppingRenderer::onPicture;
        tlv_direct_render_sink(&DroppingRenderer::onStarted, m_platform, this, &request);
    }
    ~DroppingRenderer()
    {
        if (m_rendererId >= 0)
            tlv_stop_render([](void *, const TLVError *) {}, m_platform, nullptr, m_rendererId);
    }
    DroppingRenderer(const DroppingRenderer &) = delete;
    DroppingRenderer &operator=(const DroppingRenderer &) = delete;

    std::int64_t pictures() const { return m_pictures; }

private:
    static void onStarted(void *opaque, const TLVError *error, int rendererId)
    {
        if (tlv_no_error(error))
            static_cast<DroppingRenderer *>(opaque)->m_rendererId = rendererId;
    }
    static void onPicture(void *opaque, const TLVVideoFrame *) { ++static_cast<DroppingRenderer *>(opaque)->m_pictures; }

    const TLVPlatformHandle m_platform;
    int m_rendererId = -1;
    std::atomic<std::int64_t> m_pictures{0};
};

void VideoCallMemory(benchmark::State &state)
{
    const auto duration = std::chrono::minutes(state.range(0));
    InProcessCallServices services;
    const QString failure = services.start();
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    EngineAlone alice(services.chat().resolverUrl(), services.authorityFile());
    EngineAlone bob(services.chat().resolverUrl(), services.authorityFile());
    if (!alice.join(services.media(), QStringLiteral("oto-memory"), 1)
        || !bob.join(services.media(), QStringLiteral("oto-memory"), 2)) {
        state.SkipWithError((alice.failure() + bob.failure()).toUtf8().constData());
        return;
    }
    const QString aliceCamera = bob.cameraSinkOf(1, kWaitMs);
    const QString bobCamera = alice.cameraSinkOf(2, kWaitMs);
    if (aliceCamera.isEmpty() || bobCamera.isEmpty()) {
        state.SkipWithError("a camera was not published");
        return;
    }
    for (auto _ : state) {
        DroppingRenderer aliceSees(alice.platform(), bobCamera);
        DroppingRenderer bobSees(bob.platform(), aliceCamera);
        const SteadyTalk talk(alice.platform(), bob.platform());
        const auto start = Clock::now();
        double settled = 0;
        std::int64_t picturesAtSettling = 0;
        for (auto due = start + kSampleEvery; due <= start + duration; due += kSampleEvery) {
            std::this_thread::sleep_until(due);
            const double resident = bench::residentMegabytes();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(due - start).count();
            std::fprintf(stderr, "%4lld s: %.1f MB resident, %lld and %lld pictures shown\n",
                         static_cast<long long>(seconds), resident, static_cast<long long>(aliceSees.pictures()),
                         static_cast<long long>(bobSees.pictures()));
            if (due - start == kSettling) {
                settled = resident;
                picturesAtSettling = aliceSees.pictures() + bobSees.pictures();
            }
        }
        const double minutesAfter = std::chrono::duration<double, std::ratio<60>>(duration - kSettling).count();
        const double end = bench::residentMegabytes();
        state.counters["rss_after_first_minute_mb"] = settled;
        state.counters["rss_end_mb"] = end;
        state.counters["growth_mb_per_minute"] = minutesAfter > 0 ? (end - settled) / minutesAfter : 0;
        state.counters["pictures_per_s_each"] =
            double(aliceSees.pictures() + bobSees.pictures() - picturesAtSettling) / 2 / (minutesAfter * 60);
    }
}

// A short call to look into, and the goal's ten minutes.
BENCHMARK(VideoCallMemory)->Arg(3)->Arg(10)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // The engines' cameras are their test pattern; null sound devices, external audio in front.
    const tlv::test::XvfbDisplay display(1024, 768, false);
    if (!display.failure().empty()) {
        std::fprintf(stderr, "%s\n", display.failure().c_str());
        return 1;
    }
    qputenv("TLV_VIDEO_SOURCE", "synthetic");
    return runCallBenchmarks(argc, argv);
}
