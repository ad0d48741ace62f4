/*
 * Collects the width and height of delivered pictures under one mutex, so that a test thread can
 * block until enough have come and read the sizes while another thread still delivers.
 */
#pragma once

#include "tlv_sdk/src/client/core/media/control/VideoSink.h"
#include "tlv_sdk/src/client/core/media/video/Frame.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tlv::test {

// Keeps the size of every picture it is shown.
class SizeRecordingSink : public media::VideoSink {
public:
    std::string id() const override { return "size-recording"; }
    void setFrameResizeListener(std::weak_ptr<render::FrameResizeEventListener>) override {}
    void onSharedFrame(const std::shared_ptr<media::video::Frame>& frame, ReleaseList& released) override {
        onFrame(*frame);
        // Only the size is kept: the reference goes onto the caller's list and the sink holds
        // none.
        released.push_back(frame);
    }
    void onFrame(const media::video::Frame& frame) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sizes_.emplace_back(frame.width, frame.height);
        changed_.notify_all();
    }
    // True once `count` pictures arrived; waits at most `limit`.
    bool waitFor(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is also checked before the first wait, so pictures that came before the
        // call count.
        return changed_.wait_for(lock, limit, [&] { return sizes_.size() >= count; });
    }
    std::vector<std::pair<int, int>> sizes() {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy made under the lock, so later pictures don't change what the caller holds.
        return sizes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int, int>> sizes_;
};

}  // namespace tlv::test
