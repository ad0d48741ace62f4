#pragma once

#include "tlv_sdk/src/client/core/media/control/FrameReceiver.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tlv::test {

// What a receiver saw of one frame; `counter` is the synthetic pattern's frame counter.
struct SeenFrame {
    std::uint8_t format = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    std::int64_t timestamp = 0;
    std::int64_t duration = 0;
    std::uint32_t counter = 0;
    int barLeft = -1;  // the synthetic pattern's white bar, from its middle row
};

// Keeps what it is given and lets a test wait for it.
class FrameCollector : public media::FrameReceiver {
public:
    void onSharedFrame(const std::shared_ptr<media::video::Frame>&, ReleaseList&) override {}
    void onFrame(const media::video::Frame& frame) override;

    // False when fewer than `count` frames arrived within the time.
    bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::vector<SeenFrame> frames();
    void clear();

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<SeenFrame> frames_;
};

// The counter drawn into a synthetic camera's picture (bottom-up RGB24).
std::uint32_t readSyntheticCounter(const media::video::Frame& frame);
// The counter of a synthetic picture captured `capturedWidth` x `capturedHeight`, read from the
// luma plane (top row first) of that picture as decoded, perhaps scaled down to `width` x `height`.
std::uint32_t readSyntheticCounterInLuma(const std::uint8_t* luma, int stride, int width, int height,
                                         int capturedWidth, int capturedHeight);
// True when the counters read from pictures shown one after another never go back and end
// above where they began: a camera's pictures, in order, with its clock running.
bool advancing(const std::vector<std::uint32_t>& counters);
// The first column of the synthetic pattern's white bar; -1 when there is none.
int readSyntheticBarLeft(const media::video::Frame& frame);

}  // namespace tlv::test
