#pragma once

#include <cstdint>

namespace tlv::media {

// Thins a stream of frames to a target rate, frame by frame, from their microsecond
// timestamps. A smoothed interval between accepted frames decides, so a source slightly too
// fast is not thinned and one twice as fast loses every second frame. No lock: each owner
// calls its own filter from one thread at a time.
class FrameRateFilter {
public:
    // A rate of 0 or less sets no limit: every frame with a newer timestamp passes.
    explicit FrameRateFilter(std::int32_t frameRate);

    // Starts over at a new rate; 0 or less lifts the limit.
    void setFrameRate(std::int32_t frameRate);
    // Moves to a new rate (0 or less lifts the limit) keeping the running average; false when
    // the rate is the current one (nothing changes then).
    bool changeFrameRate(std::int32_t frameRate);
    // True when the frame comes too early (or is not newer than the last accepted one).
    bool shouldDrop(std::int64_t timestamp);
    // Rate at which frames are offered, rounded to whole frames per second; 0 before two frames.
    std::uint16_t inputFrameRate() const;

    std::int32_t frameRate() const { return frameRate_; }
    std::int64_t minInterval() const { return minInterval_; }
    std::int64_t smoothedInterval() const { return smoothedInterval_; }
    // Timestamp of the last accepted frame; 0 before the first.
    std::int64_t lastTimestamp() const { return lastTimestamp_; }

private:
    void updateInputAverage(std::int64_t timestamp);

    std::int32_t frameRate_ = 0;
    std::int64_t minInterval_ = 0;
    std::int64_t smoothedInterval_ = 0;
    std::int64_t lastTimestamp_ = 0;  // 0: no frame accepted yet
    std::int64_t inputInterval_ = 0;
    std::int64_t lastInputTimestamp_ = 0;
};

}  // namespace tlv::media
