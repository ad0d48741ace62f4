#include "tlv_sdk/src/client/core/media/video/FecDelayEstimator.h"

#include <algorithm>
#include <cmath>

namespace tlv::media::video {
namespace {

constexpr std::int64_t kClockRate = 90000;
constexpr std::uint64_t kWindowMicros = 5000000;
constexpr std::uint64_t kRefreshMicros = 2000000;
constexpr float kDeviations = 2.5f;

}  // namespace

void FecDelayEstimator::update(std::uint32_t rtpTimestamp, std::uint64_t now) {
    if (rtpTimestamp == lastTimestamp_) {
        return;
    }
    if (lastUpdate_ != 0) {
        // A block older than the last one, or further ahead than the window, is no gap
        // between neighbouring blocks: a reordered or forged repair packet, or a restart.
        const auto ticks = static_cast<std::int32_t>(rtpTimestamp - lastTimestamp_);
        const std::int64_t delta = std::int64_t{ticks} * 1000000 / kClockRate;
        if (delta > 0 && static_cast<std::uint64_t>(delta) <= kWindowMicros) {
            samples_.push_back({static_cast<std::uint64_t>(delta), now});
        }
    }
    lastTimestamp_ = rtpTimestamp;
    if (samples_.empty()) {
        lastUpdate_ = now;
        return;
    }
    while (samples_.back().arrival - samples_.front().arrival > kWindowMicros) {
        samples_.pop_front();
    }
    // The first gap gives an estimate at once: without one the jitter buffer hands packets on
    // before their block's repair packets arrive, and FEC repairs nothing.
    if (estimate_ != 0 && now - lastUpdate_ <= kRefreshMicros) {
        return;
    }
    const auto count = static_cast<float>(samples_.size());
    // Sample statistics: divided by n - 1 once there are two or more.
    const float divisor = samples_.size() > 1 ? count - 1 : 1;
    float sum = 0;
    for (const Sample& sample : samples_) {
        sum += static_cast<float>(sample.delta) / 1000;
    }
    const float mean = sum / divisor;
    float squares = 0;
    for (const Sample& sample : samples_) {
        const float difference = static_cast<float>(sample.delta) / 1000 - mean;
        squares += difference * difference;
    }
    const float variance = squares / divisor;
    const auto value = std::min(static_cast<std::int64_t>(kDeviations * std::sqrt(variance) + mean) * 1000,
                                static_cast<std::int64_t>(kMaxEstimate));
    const auto current = static_cast<std::int64_t>(estimate_);
    estimate_ = static_cast<std::uint64_t>(value < current ? (current + value + 1) >> 1 : value);
    lastUpdate_ = now;
}

}  // namespace tlv::media::video
