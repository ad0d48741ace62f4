/*
 * Plays decoded frames out at the pace of their capture times. push() queues frames, and the
 * worker in run() takes one at a time, decides how far to stretch or shorten its showing, hands it
 * to the listener and sleeps until it is due to end. computeAdjustment() steers by the audio when
 * that has a playout time and by the depth of the queue otherwise. mutex_ guards the queue and the
 * pacing state but is free while the listener runs. Nothing is shown before start(), and both
 * start() and stop() join a running worker first.
 */
#include "tlv_sdk/src/client/core/media/video/LipSync.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/ThreadName.h"
#include "tlv_sdk/src/common/Utils.h"

#include <algorithm>
#include <chrono>

namespace tlv::media::video {
namespace {

constexpr auto kEmptyQueueWait = std::chrono::milliseconds(66);

}  // namespace

// Callables missing from `timing` fall back to the monotonic clock and waitUntil(). The fallbacks
// capture `this`, so the object must stay at its address.
LipSync::LipSync(std::int64_t remoteUserId, std::weak_ptr<FrameReceiver> frameListener, Timing timing)
    : remoteUserId_(remoteUserId),
      frameListener_(std::move(frameListener)),
      now_(timing.now ? std::move(timing.now)
                      : [] { return static_cast<std::int64_t>(utils::getMonotonicMicros()); }),
      sleepUntil_(timing.sleepUntil ? std::move(timing.sleepUntil)
                                    : [this](std::int64_t until) { waitUntil(until, false); }),
      sleepUntilFrame_(timing.sleepUntilFrame ? std::move(timing.sleepUntilFrame)
                                              : [this](std::int64_t until) { waitUntil(until, true); }) {}

// Joins the worker before the members it uses are destroyed; destroying a joinable std::thread
// would end the program.
LipSync::~LipSync() { restart(false); }

void LipSync::setFramePool(std::shared_ptr<ObjectPool<Frame>> pool) {
    std::lock_guard<std::mutex> lock(mutex_);
    framePool_ = std::move(pool);
}

void LipSync::setAudioItem(std::shared_ptr<AudioSyncChainItem> item) {
    std::lock_guard<std::mutex> lock(mutex_);
    audioItem_ = std::move(item);
}

void LipSync::setFrameRate(std::int32_t fps) {
    std::lock_guard<std::mutex> lock(mutex_);
    frameRateFilter_.setFrameRate(fps);
}

std::int64_t LipSync::getAvOffset() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return avOffset_;
}

std::uint32_t LipSync::framesInWindow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return framesInWindow_;
}

void LipSync::push(const std::shared_ptr<Frame>& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The newcomer is dropped rather than the oldest frame, so the frames already queued keep
    // their spacing.
    if (queue_.size() >= kMaxQueued) {
        TLV_LOG_WARN_LIMITED("LipSync: (" << remoteUserId_ << ") buffer overflow: "
                                          << queue_.back()->timestamp - queue_.front()->timestamp
                                          << ", threadId = " << threadId_);
        recycle(frame);
        return;
    }
    // An untimed frame has no place in time to keep: a sender that started over sends pictures
    // before its first sender report places them.
    if (!queue_.empty() && frame->timestamp != 0 && frame->timestamp < queue_.back()->timestamp) {
        TLV_LOG_WARN_LIMITED("LipSync: (" << remoteUserId_ << ") expecting increasing timestamps\n\tdiff = "
                                          << frame->timestamp - queue_.back()->timestamp);
        recycle(frame);
        return;
    }
    // Equal capture times get here too; the earlier frame of such a pair is then given a duration
    // of 0.
    queue_.push_back(frame);
    condition_.notify_all();
}

// Must not be called from the listener's callback, which runs on the thread joined here. thread_
// is read before mutex_ is taken, so callers have to serialise start(), stop() and destruction.
void LipSync::restart(bool run) {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex so that the worker cannot test the flag, miss the notification
            // and then fall asleep.
            stopping_ = true;
        }
        condition_.notify_all();
        // Joined with the mutex free, because the worker needs it to get out of its waits.
        thread_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    windowStart_ = 0;
    framesInWindow_ = 0;
    queueAdjust_ = 0;
    avOffset_ = 0;
    startFilterOver();
    if (framePool_) {
        framePool_->releaseAll(queue_);
    }
    queue_.clear();
    if (run) {
        // The mutex is still held, so the new worker blocks in takeFrame() until threadId_ is
        // stored.
        thread_ = std::thread([this] { this->run(); });
        threadId_ = thread_.get_id();
    }
}

void LipSync::run() {
    utils::nameCurrentThread("lip sync");
    // `base` is when the current frame is due to end. It advances by durations, not by the clock,
    // so a late delivery shortens the next sleep instead of adding up.
    std::int64_t base = now_();
    for (;;) {
        bool waited = false;
        bool durationGuessed = false;
        std::shared_ptr<Frame> frame = takeFrame(waited, durationGuessed);
        if (!frame) {
            return;
        }
        // After a gap the schedule starts from now; otherwise the frames that follow would be
        // rushed out to catch up.
        if (waited) {
            base = now_();
        }
        const std::optional<std::int64_t> adjustment = computeAdjustment(*frame);
        // A dropped frame leaves `base` alone, so the next one is taken without a sleep.
        if (!adjustment) {
            std::lock_guard<std::mutex> lock(mutex_);
            recycle(std::move(frame));
            continue;
        }
        // With base 1,000,000, a 40,000 µs frame and an adjustment of -5,714, the frame ends at
        // 1,034,286.
        base += frame->duration + *adjustment;
        const std::int64_t captureTime = frame->timestamp;
        deliver(std::move(frame));
        if (durationGuessed) {
            base = awaitFollower(base, captureTime);
        }
        sleepUntil_(base);
        advanceWindow();
    }
}

void LipSync::advanceWindow() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t now = now_();
    if (windowStart_ == 0) {
        windowStart_ = now;
    }
    if (now - windowStart_ >= kWindowMicros) {
        framesInWindow_ = 0;
        windowStart_ = now;
    }
}

// A frame shown with nothing queued after it lasts a guessed duration; the next frame arriving
// meanwhile tells its real one, and it is shown no longer than that.
std::int64_t LipSync::awaitFollower(std::int64_t until, std::int64_t captureTime) {
    sleepUntilFrame_(until);
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty() || captureTime == 0 || queue_.front()->timestamp < captureTime) {
        return until;
    }
    // A follower later than its capture time ends the frame on arrival.
    const std::int64_t duration = queue_.front()->timestamp - captureTime;
    // `until` was built on the guess of 66,666. If the follower was captured 40,000 µs later, the
    // end moves 26,666 earlier, but not before now.
    return duration < kDefaultDuration ? std::max(until - kDefaultDuration + duration, now_()) : until;
}

// None once the lip sync stops.
std::shared_ptr<Frame> LipSync::takeFrame(bool& waited, bool& durationGuessed) {
    std::unique_lock<std::mutex> lock(mutex_);
    waited = queue_.empty();
    while (queue_.empty() && !stopping_) {
        condition_.wait_for(lock, kEmptyQueueWait);
    }
    // Frames still queued at a stop are not shown; restart() hands them to the pool.
    if (stopping_) {
        return nullptr;
    }
    std::shared_ptr<Frame> frame = std::move(queue_.front());
    queue_.pop_front();
    // push() keeps the queue's capture times from decreasing.
    const bool nextKnown = !queue_.empty() && frame->timestamp != 0 && queue_.front()->timestamp != 0;
    durationGuessed = !nextKnown;
    frame->duration =
        nextKnown ? static_cast<std::uint32_t>(queue_.front()->timestamp - frame->timestamp) : kDefaultDuration;
    return frame;
}

// The queued span, widened by one frame interval: n frames cover n + 1 intervals of showing.
std::int64_t LipSync::bufferedDuration() const {
    const auto n = static_cast<std::int64_t>(queue_.size());
    // Fewer than two frames have no span, and an untimed end makes the span meaningless.
    if (n < 2 || queue_.front()->timestamp == 0 || queue_.back()->timestamp == 0) {
        return kDefaultDuration;
    }
    return (queue_.back()->timestamp - queue_.front()->timestamp) * (n + 1) / n;
}

std::optional<std::int64_t> LipSync::computeAdjustment(const Frame& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A 40,000 µs frame with 200,000 buffered gives 100,000 - 40,000 - 200,000 = -140,000. Half of
    // the change is taken at a time, so queueAdjust_ goes from 0 to -70,000 and the frame ends at
    // once. It is kept up to date even while audio steers, ready for when the audio time is
    // missing.
    const std::int64_t shortfall = kTargetBuffered - frame.duration - bufferedDuration();
    queueAdjust_ += (shortfall - queueAdjust_) >> 1;
    if (!audioItem_ || frame.timestamp == 0) {
        return queueAdjust_;
    }
    const std::int64_t audioTime = audioItem_->getPlayoutTime(-avOffset_);
    if (audioTime == 0) {
        return queueAdjust_;
    }
    const std::int64_t diff = frame.timestamp - audioTime;
    // Such a difference is logged but still enters the smoothing below.
    if (diff >= kImplausibleDifference || diff <= -kImplausibleDifference) {
        TLV_LOG_WARN_LIMITED("(" << remoteUserId_ << ") difference between video and audio too large: " << diff
                                 << ", video = " << frame.timestamp << ", audio = " << audioTime);
    }
    // Moves halfway to the new value: a 40,000 µs frame stamped 60,000 ahead of the audio takes
    // the offset from 0 to 10,000.
    avOffset_ += (diff - frame.duration - avOffset_) >> 1;
    // One frame is changed by at most a seventh of its duration, 5,714 for 40,000. An offset of
    // 10,000 lengthens it by that much, one of -10,000 shortens it, and offsets within 5,714
    // either way leave it alone.
    const std::int64_t step = frame.duration / 7;
    if (avOffset_ < -step) {
        if (avOffset_ < -kMaxVideoLag) {
            return std::nullopt;
        }
        return -step;
    }
    return avOffset_ > step ? step : 0;
}

void LipSync::deliver(std::shared_ptr<Frame> frame) {
    bool tooEarly = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A capture time before the last one shown starts the filter over rather than having
        // every frame dropped until the sender's clock catches up: the clock stepped back, or
        // the frame is untimed (0, shown as it comes, as an empty filter passes it).
        if (frame->timestamp < frameRateFilter_.lastTimestamp()) {
            startFilterOver();
        }
        tooEarly = frameRateFilter_.shouldDrop(frame->timestamp);
    }
    // The listener is called without the mutex, so push() can go on meanwhile. Frames it gives
    // back in `released`, or the frame that was not shown, are recycled once the mutex is held
    // again.
    const std::shared_ptr<FrameReceiver> listener = frameListener_.lock();
    FrameReceiver::ReleaseList released;
    const bool shown = !tooEarly && listener;
    if (shown) {
        listener->onSharedFrame(frame, released);
    } else {
        released.push_back(std::move(frame));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    framesInWindow_ += shown ? 1 : 0;
    for (auto& done : released) {
        recycle(std::move(done));
    }
}

void LipSync::waitUntil(std::int64_t until, bool endOnFrame) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::int64_t remaining = until - now_();
    if (remaining > 0) {
        // push() notifies the same condition, so the predicate sends an ordinary sleep back to
        // waiting when only a frame has arrived.
        condition_.wait_for(lock, std::chrono::microseconds(remaining),
                            [&] { return stopping_ || (endOnFrame && !queue_.empty()); });
    }
}

// Called with the mutex held.
void LipSync::startFilterOver() { frameRateFilter_ = FrameRateFilter(frameRateFilter_.frameRate()); }

// Called with the mutex held.
void LipSync::recycle(std::shared_ptr<Frame> frame) const {
    if (framePool_) {
        framePool_->release(std::move(frame));
    }
}

}  // namespace tlv::media::video
