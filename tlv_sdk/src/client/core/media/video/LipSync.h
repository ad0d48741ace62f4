#pragma once

#include "tlv_sdk/src/client/core/media/AudioSyncChainItem.h"
#include "tlv_sdk/src/client/core/media/FrameRateFilter.h"
#include "tlv_sdk/src/client/core/media/VideoSyncChainItem.h"
#include "tlv_sdk/src/client/core/media/control/FrameReceiver.h"
#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tlv::media::video {

// Paces the decoded frames of one remote video stream out to its frame listener on a thread
// of its own: each frame is shown until the next one's capture time (a frame with none queued
// after it until the next arrives, at most kDefaultDuration), nudged to keep about
// 100 ms of video queued and, with an audio item attached, towards the audio being played
// (frames lagging it by more than 3 s are dropped). Every frame it drops or that the
// listener gives back returns to the frame pool.
class LipSync : public VideoSyncChainItem {
public:
    // Monotonic time in µs, and waits until such a time, the second ending early too when a
    // frame is queued; tests step them. The default waits end early when the lip sync stops.
    struct Timing {
        std::function<std::int64_t()> now;
        std::function<void(std::int64_t until)> sleepUntil;
        std::function<void(std::int64_t until)> sleepUntilFrame;
    };

    static constexpr std::size_t kMaxQueued = 51;
    static constexpr std::int64_t kTargetBuffered = 100000;
    static constexpr std::int64_t kDefaultDuration = 66666;
    static constexpr std::int64_t kMaxVideoLag = 3000000;
    static constexpr std::int64_t kImplausibleDifference = 10000000;
    static constexpr std::int32_t kDefaultFrameRate = 30;
    static constexpr std::int64_t kWindowMicros = 2000000;

    LipSync(std::int64_t remoteUserId, std::weak_ptr<FrameReceiver> frameListener, Timing timing = {});
    ~LipSync() override;

    LipSync(const LipSync&) = delete;
    LipSync& operator=(const LipSync&) = delete;

    void setFramePool(std::shared_ptr<ObjectPool<Frame>> pool);
    void setAudioItem(std::shared_ptr<AudioSyncChainItem> item) override;
    // Queues a frame; a frame older than the newest queued one, or beyond kMaxQueued, is dropped.
    void push(const std::shared_ptr<Frame>& frame);
    // Both start over: queued frames go back to the pool and the pacing state is cleared.
    void start() { restart(true); }
    void stop() { restart(false); }
    void setFrameRate(std::int32_t fps);
    // Smoothed lead of the video over the audio, µs (negative: video behind).
    std::int64_t getAvOffset() const;
    // Frames handed to the listener since the current two-second window began.
    std::uint32_t framesInWindow() const;

private:
    void restart(bool run);
    void run();
    std::shared_ptr<Frame> takeFrame(bool& waited, bool& durationGuessed);
    // The end of showing the frame captured at `captureTime`, due `until` by its guessed
    // duration: earlier when the next frame arrives before then.
    std::int64_t awaitFollower(std::int64_t until, std::int64_t captureTime);
    // The change to the frame's showing time, or none when the frame is to be dropped.
    std::optional<std::int64_t> computeAdjustment(const Frame& frame);
    std::int64_t bufferedDuration() const;
    void deliver(std::shared_ptr<Frame> frame);
    void waitUntil(std::int64_t until, bool endOnFrame);
    void advanceWindow();
    void recycle(std::shared_ptr<Frame> frame) const;
    void startFilterOver();

    const std::int64_t remoteUserId_;
    const std::weak_ptr<FrameReceiver> frameListener_;
    const std::function<std::int64_t()> now_;
    const std::function<void(std::int64_t)> sleepUntil_;
    const std::function<void(std::int64_t)> sleepUntilFrame_;
    std::shared_ptr<ObjectPool<Frame>> framePool_;
    std::thread thread_;
    std::thread::id threadId_;  // for log lines from other threads
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool stopping_ = false;
    std::deque<std::shared_ptr<Frame>> queue_;  // oldest first
    std::shared_ptr<AudioSyncChainItem> audioItem_;
    std::int64_t windowStart_ = 0;  // monotonic µs; 0 until the first frame was shown
    std::uint32_t framesInWindow_ = 0;
    std::int64_t queueAdjust_ = 0;
    std::int64_t avOffset_ = 0;
    FrameRateFilter frameRateFilter_{kDefaultFrameRate};
};

}  // namespace tlv::media::video
