#include "tlv_sdk/src/client/core/media/video/FecDelayEstimator.h"

#include <cmath>

namespace tlv::media::video {
namespace {

constexpr std::uint64_t kWindowMicros = 5000000;
constexpr std::uint64_t kRefreshMicros = 2000000;
constexpr float kDeviations = 2.5f;

}  // namespace

void FecDelayEstimator::update(std::uint64_t mediaTime, std::uint64_t now) {
    if (mediaTime == lastMediaTime_) {
        return;
    }
    if (lastUpdate_ != 0) {
        samples_.push_back({mediaTime - lastMediaTime_, now});
    }
    lastMediaTime_ = mediaTime;
    if (samples_.empty()) {
        lastUpdate_ = now;
        return;
    }
    while (samples_.back().arrival - samples_.front().arrival > kWindowMicros) {
        samples_.pop_front();
    }
    if (now - lastUpdate_ <= kRefreshMicros) {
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
    const auto value = static_cast<std::int64_t>(kDeviations * std::sqrt(variance) + mean) * 1000;
    const auto current = static_cast<std::int64_t>(estimate_);
    estimate_ = static_cast<std::uint64_t>(value < current ? (current + value + 1) >> 1 : value);
    lastUpdate_ = now;
}

}  // namespace tlv::media::video
