// Stands in for the engine's renderers: video items started on a sink get a grey 640 x 480 I420
// frame every 33 ms from a thread of the sink's own, each frame's grey level telling its number.
#pragma once

#include "zindle/common/TolvioQuickItem.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace call_render_bench {

using Clock = std::chrono::steady_clock;

constexpr int kLevels = 8;
// The luma of frame n, and the frame number nearest `latest` that a shown grey level (0-255, as
// displayed) stands for.
std::uint8_t lumaOf(std::uint32_t frame);
std::uint32_t frameOf(int grey, std::uint32_t latest);

class FrameFeeder
{
public:
    FrameFeeder();
    ~FrameFeeder();
    FrameFeeder(const FrameFeeder &) = delete;
    FrameFeeder &operator=(const FrameFeeder &) = delete;

    // For items of this feeder.
    static TolvioRenderApi renderApi();
    static TLVPlatformHandle platformHandle();

    // Starts a thread for each sink that was started on, the first frame of each at `start`
    // plus the sink's phase. `delivered` is told of every frame before it is handed.
    void run(Clock::time_point start, const std::map<std::string, std::chrono::milliseconds> &phases,
             const std::function<void(const std::string &sink, std::uint32_t frame)> &delivered);
    void stop();

private:
    static void directRenderSink(TLVIntResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                 const TLVRenderRequest *request);
    static void stopRender(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, int rendererId);

    struct Renderer {
        std::string sink;
        TLVFrameCallback callback;
        void *opaque;
    };
    std::mutex m_lock;
    std::map<int, Renderer> m_renderers;
    int m_nextId = 1;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace call_render_bench
