/*
 * Paces grey test frames to registered callbacks and turns a displayed grey back into a frame
 * number. Renderers register through static functions that reach the one live feeder by a
 * file-level pointer; run then starts a thread per entry of its phases, which reports each frame
 * and hands it to the renderers of its sink. One mutex covers the renderer table, the stop flag
 * and the deliveries.
 */
#include "bench/zindle/callrender/FrameFeeder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace call_render_bench {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::chrono::microseconds kInterval{1000000 / 30};

FrameFeeder *feeder = nullptr;
char handleTarget;

// Grey: every chroma sample in the middle.
struct GreyFrame {
    // The plane pointers lead into the vectors beside them. Moving a GreyFrame keeps those
    // buffers, so a growing std::vector of them is fine, but a copy would still point at the
    // source's planes.
    explicit GreyFrame(std::uint8_t luma)
        : y(std::size_t(kWidth) * kHeight, luma), chroma(std::size_t(kWidth / 2) * (kHeight / 2), 128)
    {
        std::memset(&frame, 0, sizeof frame);
        frame.format = TLV_FRAME_FORMAT_I420;
        frame.width = kWidth;
        frame.height = kHeight;
        frame.stride[0] = kWidth;
        frame.stride[1] = frame.stride[2] = kWidth / 2;
        frame.plane[0] = y.data();
        frame.plane[1] = frame.plane[2] = chroma.data();
    }
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> chroma;
    TLVVideoFrame frame;
};

TLVError success()
{
    TLVError error;
    std::memset(&error, 0, sizeof error);
    return error;
}

} // namespace

std::uint8_t lumaOf(std::uint32_t frame)
{
    return std::uint8_t(40 + 24 * (frame % kLevels));
}

std::uint32_t frameOf(int grey, std::uint32_t latest)
{
    // Studio-range luma as the item's conversion shows it.
    const double luma = grey / 1.164 + 16;
    const auto level = std::uint32_t(std::clamp(int(std::lround((luma - 40) / 24)), 0, kLevels - 1));
    // Picks the newest number not above `latest` that has the shown level: with `latest` 21 (level
    // 5) and a shown level of 7, (5 + 8 - 7) % 8 = 6 gives 15. While `latest` is smaller than the
    // step back, the result wraps to a huge number, which measure drops as beyond the frames
    // delivered.
    return latest - (latest % kLevels + kLevels - level) % kLevels;
}

FrameFeeder::FrameFeeder()
{
    assert(!feeder);
    feeder = this;
}

FrameFeeder::~FrameFeeder()
{
    stop();
    feeder = nullptr;
}

TolvioRenderApi FrameFeeder::renderApi()
{
    return {&FrameFeeder::directRenderSink, &FrameFeeder::stopRender};
}

TLVPlatformHandle FrameFeeder::platformHandle()
{
    return reinterpret_cast<TLVPlatformHandle>(&handleTarget);
}

void FrameFeeder::directRenderSink(TLVIntResultCallback callback, TLVPlatformHandle, void *opaque,
                                   const TLVRenderRequest *request)
{
    int id = 0;
    {
        std::lock_guard<std::mutex> guard(feeder->m_lock);
        id = feeder->m_nextId++;
        feeder->m_renderers[id] = {std::string(request->sinkId.body, request->sinkId.length), request->frameCallback,
                                   opaque};
    }
    const TLVError error = success();
    callback(opaque, &error, id);
}

void FrameFeeder::stopRender(TLVResultCallback callback, TLVPlatformHandle, void *opaque, int rendererId)
{
    {
        // Deliveries hold the same mutex, so once the entry is erased no further frame callback
        // gets its opaque pointer.
        std::lock_guard<std::mutex> guard(feeder->m_lock);
        feeder->m_renderers.erase(rendererId);
    }
    const TLVError error = success();
    callback(opaque, &error);
}

void FrameFeeder::run(Clock::time_point start, const std::map<std::string, std::chrono::milliseconds> &phases,
                      const std::function<void(const std::string &sink, std::uint32_t frame)> &delivered)
{
    for (const auto &[sink, phase] : phases) {
        m_threads.emplace_back([this, sink = sink, first = start + phase, delivered] {
            std::vector<GreyFrame> frames;
            for (std::uint32_t level = 0; level < kLevels; ++level)
                frames.emplace_back(lumaOf(level));
            for (std::uint32_t n = 0;; ++n) {
                // Each deadline is counted from `first`, so a late wake-up does not shift the
                // later frames.
                std::this_thread::sleep_until(first + n * kInterval);
                // Held through the callbacks, so they must not start or stop a renderer
                // themselves: the mutex is not recursive.
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_stopping)
                    return;
                delivered(sink, n);
                for (const auto &entry : m_renderers)
                    if (entry.second.sink == sink)
                        entry.second.callback(entry.second.opaque, &frames[n % kLevels].frame);
            }
        });
    }
}

void FrameFeeder::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    // Joined without the mutex, since each thread needs it to see the flag.
    for (std::thread &thread : m_threads)
        thread.join();
    m_threads.clear();
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = false;
}

} // namespace call_render_bench
