#include "tlv_sdk/src/client/core/media/FrameRateFilter.h"

namespace tlv::media {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;

// 95 % of the nominal interval, so a source slightly too fast is not thinned; no limit (0)
// for a rate of 0 or less.
std::int64_t minIntervalOf(std::int32_t frameRate) {
    return frameRate > 0 ? (kMicrosPerSecond / frameRate) * 95 / 100 : 0;
}

// One eighth of the way from average to sample; >> on the signed value rounds toward minus infinity.
std::int64_t movedAverage(std::int64_t average, std::int64_t sample) { return average + ((sample - average + 4) >> 3); }

}  // namespace

FrameRateFilter::FrameRateFilter(std::int32_t frameRate) { setFrameRate(frameRate); }

void FrameRateFilter::setFrameRate(std::int32_t frameRate) {
    if (frameRate == frameRate_) {
        return;
    }
    frameRate_ = frameRate;
    minInterval_ = minIntervalOf(frameRate);
    smoothedInterval_ = 2 * minInterval_;
    lastTimestamp_ = 0;
}

bool FrameRateFilter::changeFrameRate(std::int32_t frameRate) {
    if (frameRate == frameRate_) {
        return false;
    }
    frameRate_ = frameRate;
    minInterval_ = minIntervalOf(frameRate);
    return true;
}

void FrameRateFilter::updateInputAverage(std::int64_t timestamp) {
    if (lastInputTimestamp_ == 0) {
        lastInputTimestamp_ = timestamp;
    } else if (timestamp > lastInputTimestamp_) {
        inputInterval_ = movedAverage(inputInterval_, timestamp - lastInputTimestamp_);
        lastInputTimestamp_ = timestamp;
    }
}

bool FrameRateFilter::shouldDrop(std::int64_t timestamp) {
    updateInputAverage(timestamp);
    if (lastTimestamp_ == 0) {
        lastTimestamp_ = timestamp;
        return false;
    }
    if (timestamp <= lastTimestamp_) {
        return true;
    }
    const std::int64_t interval = timestamp - lastTimestamp_;
    const std::int64_t average = smoothedInterval_ > 0 ? movedAverage(smoothedInterval_, interval) : interval;
    // A dropped frame leaves lastTimestamp, so the next one is measured over a longer interval.
    if (minInterval_ > 0 && average < minInterval_) {
        return true;
    }
    smoothedInterval_ = average;
    lastTimestamp_ = timestamp;
    return false;
}

std::uint16_t FrameRateFilter::inputFrameRate() const {
    if (inputInterval_ <= 0) {
        return 0;
    }
    return static_cast<std::uint16_t>((kMicrosPerSecond + inputInterval_ / 2) / inputInterval_);
}

}  // namespace tlv::media
