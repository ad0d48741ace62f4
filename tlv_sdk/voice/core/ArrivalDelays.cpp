#include "tlv_sdk/voice/core/ArrivalDelays.h"

#include <algorithm>
#include <vector>

namespace tlv::voice {
namespace {

constexpr std::int64_t kQuickestOverMicros = 2000000;
constexpr std::int64_t kPercentileOverMicros = 3000000;
constexpr double kPercentile = 0.95;
// A delay this far above the percentile is a peak: the network or a busy machine held the
// packet up. It counts only once another one reached its height.
constexpr double kPeakOverMs = 40;
// Peaks of one spike come together, or one after another: those this far apart are two.
constexpr std::int64_t kPeaksApartMicros = 500000;
constexpr std::int64_t kPeaksRememberedMicros = 10000000;
constexpr double kPacketMs = 20;  // arrivals come in steps of a packet

}  // namespace

void ArrivalDelays::arrived(std::int64_t timestamp, std::int64_t arrivalMicros) {
    const double transitMs = static_cast<double>(arrivalMicros) / 1000.0 - static_cast<double>(timestamp) / 48.0;
    double quickestMs = transitMs;
    for (const Arrival& arrival : arrivals_) {
        if (arrival.atMicros >= arrivalMicros - kQuickestOverMicros) {
            quickestMs = std::min(quickestMs, arrival.transitMs);
        }
    }
    const double delayMs = transitMs - quickestMs;
    const bool peak = delayMs > percentileMs() + kPeakOverMs;
    arrivals_.push_back({arrivalMicros, transitMs, delayMs, peak});
    if (peak) {
        peaks_.push_back({arrivalMicros, delayMs});
    }
    updateTarget(arrivalMicros);
}

void ArrivalDelays::forgetLatest(std::size_t count) {
    for (; count > 0 && !arrivals_.empty(); --count) {
        if (arrivals_.back().peak && !peaks_.empty()) {
            peaks_.pop_back();
        }
        arrivals_.pop_back();
    }
    if (!arrivals_.empty()) {
        updateTarget(arrivals_.back().atMicros);
    } else {
        targetMs_ = kMinTargetMs;
    }
}

double ArrivalDelays::percentileMs() const {
    std::vector<double> delays;
    for (const Arrival& arrival : arrivals_) {
        if (!arrival.peak) {
            delays.push_back(arrival.delayMs);
        }
    }
    if (delays.empty()) {
        return 0;
    }
    const auto at = delays.begin() + static_cast<std::ptrdiff_t>(kPercentile * static_cast<double>(delays.size() - 1));
    std::nth_element(delays.begin(), at, delays.end());
    return *at;
}

double ArrivalDelays::recurringPeakMs() const {
    // Peaks each closer to the one before than kPeaksApartMicros are one spike, as high as its
    // highest; the second highest spike is the height reached twice.
    double highestMs = 0;
    double secondMs = 0;
    double spikeMs = 0;
    for (std::size_t i = 0; i < peaks_.size(); ++i) {
        spikeMs = std::max(spikeMs, peaks_[i].heightMs);
        if (i + 1 == peaks_.size() || peaks_[i + 1].atMicros - peaks_[i].atMicros >= kPeaksApartMicros) {
            secondMs = std::max(secondMs, std::min(highestMs, spikeMs));
            highestMs = std::max(highestMs, spikeMs);
            spikeMs = 0;
        }
    }
    return secondMs;
}

void ArrivalDelays::updateTarget(std::int64_t nowMicros) {
    while (!arrivals_.empty() &&
           arrivals_.front().atMicros < nowMicros - std::max(kPercentileOverMicros, kQuickestOverMicros)) {
        arrivals_.pop_front();
    }
    while (!peaks_.empty() && peaks_.front().atMicros < nowMicros - kPeaksRememberedMicros) {
        peaks_.pop_front();
    }
    const double delayMs = std::max(percentileMs(), recurringPeakMs());
    targetMs_ = std::clamp(static_cast<int>(kPacketMs + delayMs), kMinTargetMs, kMaxTargetMs);
}

void ArrivalDelays::reset() {
    arrivals_.clear();
    peaks_.clear();
    targetMs_ = kMinTargetMs;
}

}  // namespace tlv::voice
