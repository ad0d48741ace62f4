#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "tlv_sdk/src/client/core/media/control/FrameReceiver.h"
#include "tlv_sdk/src/client/core/media/video/Frame.h"

namespace tlv::test {

// Collects what a capture source delivers: each frame's size and times, and a copy of the last one.
class FrameLog : public media::FrameReceiver {
public:
    struct Entry {
        std::int32_t width;
        std::int32_t height;
        std::int64_t timestamp;
        std::int64_t duration;
        std::chrono::steady_clock::time_point arrival;
    };

    void onSharedFrame(const std::shared_ptr<media::video::Frame>& frame, ReleaseList& released) override {
        onFrame(*frame);
        released.push_back(frame);
    }

    void onFrame(const media::video::Frame& frame) override {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.push_back({frame.width, frame.height, frame.timestamp, frame.duration, std::chrono::steady_clock::now()});
        last_.copyFrom(frame);
    }

    std::vector<Entry> entries() {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_;
    }

    std::size_t count() {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_.size();
    }

    // Calls `read` with the last frame, under the log's lock.
    template <typename Reader>
    void withLastFrame(Reader read) {
        std::lock_guard<std::mutex> guard(lock_);
        read(static_cast<const media::video::Frame&>(last_));
    }

private:
    std::mutex lock_;
    std::vector<Entry> entries_;
    media::video::Frame last_;
};

// 0xRRGGBB of the pixel at column x, row y from the top of a bottom-up RGB24 frame.
inline std::uint32_t pixelAt(const media::video::Frame& frame, int x, int y) {
    const std::uint8_t* pixel = frame.planes[0] + (frame.height - 1 - y) * frame.strides[0] + 3 * x;
    return std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
}

}  // namespace tlv::test
