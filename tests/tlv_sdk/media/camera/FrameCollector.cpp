#include "tests/tlv_sdk/media/camera/FrameCollector.h"

#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/client/core/media/video/Frame.h"

namespace tlv::test {

void FrameCollector::onFrame(const media::video::Frame& frame) {
    SeenFrame seen{frame.format,    frame.width,    frame.height, frame.strides[0],
                   frame.timestamp, frame.duration, readSyntheticCounter(frame), readSyntheticBarLeft(frame)};
    std::lock_guard<std::mutex> guard(lock_);
    frames_.push_back(seen);
    arrived_.notify_all();
}

bool FrameCollector::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, timeout, [&] { return frames_.size() >= count; });
}

std::vector<SeenFrame> FrameCollector::frames() {
    std::lock_guard<std::mutex> guard(lock_);
    return frames_;
}

void FrameCollector::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    frames_.clear();
}

std::uint32_t readSyntheticCounter(const media::video::Frame& frame) {
    // The middle of each code block; the top row is the last one in memory.
    const int row = frame.height - 1 - media::kSyntheticCodeRows / 2;
    std::uint32_t counter = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const int x = bit * media::kSyntheticCodeBlock + media::kSyntheticCodeBlock / 2;
        const bool set = frame.planes[0][row * frame.strides[0] + 3 * x] > 0xc0;
        counter = (counter << 1) | (set ? 1U : 0U);
    }
    return counter;
}

}  // namespace tlv::test

namespace tlv::test {

int readSyntheticBarLeft(const media::video::Frame& frame) {
    const std::uint8_t* row = frame.planes[0] + (frame.height / 2) * frame.strides[0];
    for (int x = 0; x < frame.width; ++x) {
        if (row[3 * x] > 0xc0) {
            return x;
        }
    }
    return -1;
}

}  // namespace tlv::test
