#pragma once

#include <cstdint>
#include <list>

// Judging one SSRC's receiver-report samples: mean and variance of a measure against limits.
namespace tlv::media::network {

struct Limits {
    float mean;
    float variance;
};

constexpr Limits kRttLimits{1000.0f, 5000.0f};  // ms
constexpr Limits kLossLimits{5.0f, 50.0f};      // percent
constexpr Limits kJitterLimits{50.0f, 500.0f};  // ms

// Fewer samples than this are never judged.
constexpr std::size_t kMinSamples = 3;

// How many of "mean above the limit" and "variance above the limit" hold (0..2), in single
// precision with the measure read as unsigned 32-bit. The list holds at least kMinSamples.
template <typename Record, typename Field>
int conditionsHeld(const std::list<Record>& samples, Field Record::*measure, Limits limits) {
    const auto n = static_cast<float>(samples.size());
    float sum = 0;
    for (const Record& sample : samples) {
        sum += static_cast<float>(static_cast<std::uint32_t>(sample.*measure));
    }
    const float mean = sum / n;
    float squares = 0;
    for (const Record& sample : samples) {
        const float deviation = static_cast<float>(static_cast<std::uint32_t>(sample.*measure)) - mean;
        squares += deviation * deviation;
    }
    const float variance = squares / (n - 1);
    return (mean > limits.mean ? 1 : 0) + (variance > limits.variance ? 1 : 0);
}

// Two measures: one or two conditions give 1, three or four give 2.
inline int fromTwoMeasures(int conditions) { return (conditions + 1) / 2; }

// Uplink of either medium: round-trip time and loss.
template <typename Stats>
int classifyUplink(const std::list<Stats>& samples) {
    if (samples.size() < kMinSamples) {
        return 0;
    }
    return fromTwoMeasures(conditionsHeld(samples, &Stats::rtt, kRttLimits) +
                           conditionsHeld(samples, &Stats::lossPercent, kLossLimits));
}

}  // namespace tlv::media::network
