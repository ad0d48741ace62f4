#pragma once

#include <cstdint>
#include <deque>

namespace tlv::media::video {

// How much media time FEC blocks span as they arrive: mean plus 2.5 standard deviations of
// the gaps between blocks' media times over the last five seconds, taken at the first gap and
// then refreshed at most every two seconds, lowered only halfway at a time and never above
// kMaxEstimate. The jitter buffer waits that long more.
class FecDelayEstimator {
public:
    static constexpr std::uint64_t kMaxEstimate = 2000000;  // µs, the jitter buffer's longest wait

    // rtpTimestamp: a block's 90 kHz media time, compared with wrap-around; now: wall clock in µs.
    void update(std::uint32_t rtpTimestamp, std::uint64_t now);
    void clear() { *this = FecDelayEstimator(); }
    std::uint64_t estimate() const { return estimate_; }

private:
    struct Sample {
        std::uint64_t delta;
        std::uint64_t arrival;
    };

    std::uint64_t estimate_ = 0;
    std::uint32_t lastTimestamp_ = 0;
    std::deque<Sample> samples_;
    std::uint64_t lastUpdate_ = 0;  // 0 = never
};

}  // namespace tlv::media::video
