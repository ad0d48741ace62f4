/*
 * Wraps the real VP8 encoder so that a test can see what its caller asked for and when. Each
 * override records the call under one mutex and then passes it on to the base class. A test can
 * wait for a number of calls, or close the gate to hold encode() in progress.
 */
#pragma once

#include "tlv_sdk/src/client/core/media/video/VideoEncoderVP8.h"

#include "tests/tlv_sdk/media/video/Gate.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tlv::test {

// The VP8 encoder, watched: key-frame requests, bitrates and change maps are recorded, and
// encoding can be held at a gate to keep the caller's thread busy.
class ObservedEncoder : public media::video::VideoEncoderVP8 {
public:
    void requestKeyFrame() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++keyFrameRequests_;
        changed_.notify_all();
        VideoEncoderVP8::requestKeyFrame();
    }

    void setBitrate(std::uint32_t kbps) override {
        std::lock_guard<std::mutex> lock(mutex_);
        bitrates_.push_back(kbps);
        VideoEncoderVP8::setBitrate(kbps);
    }

    bool encode(const media::video::Frame& frame, const media::video::ActiveMap* map = nullptr) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++encodeCalls_;
            // The map is copied, since the pointer belongs to the caller; a null map is kept as
            // nullopt, so the list has one entry for each call.
            maps_.push_back(map ? std::optional<media::video::ActiveMap>(*map) : std::nullopt);
            changed_.notify_all();
        }
        // The call is counted before the gate and the mutex is already released, so
        // waitForEncodeCalls() can return and other calls can be recorded while this one is held.
        gate_.pass();
        return VideoEncoderVP8::encode(frame, map);
    }

    void close() { gate_.close(); }
    void open() { gate_.open(); }
    void waitForEncodeCalls(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count is a running total, so earlier calls satisfy the wait too. There is no
        // timeout.
        changed_.wait(lock, [&] { return encodeCalls_ >= count; });
    }

    void waitForKeyFrameRequests(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return keyFrameRequests_ >= count; });
    }

    int keyFrameRequests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return keyFrameRequests_;
    }
    std::vector<std::uint32_t> bitrates() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bitrates_;
    }
    std::vector<std::optional<media::video::ActiveMap>> maps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return maps_;
    }

private:
    // Guards the counters and the two lists, which are handed out as copies.
    std::mutex mutex_;
    std::condition_variable changed_;
    Gate gate_;
    int encodeCalls_ = 0;
    int keyFrameRequests_ = 0;
    std::vector<std::uint32_t> bitrates_;
    std::vector<std::optional<media::video::ActiveMap>> maps_;
};

}  // namespace tlv::test
