#pragma once

#include <cstdint>
#include <deque>

namespace tlv::media::video {

// How much media time FEC blocks span as they arrive: mean plus 2.5 standard deviations of
// the gaps between blocks' media times over the last five seconds, refreshed at most every
// two seconds and lowered only halfway at a time. The jitter buffer waits that long more.
class FecDelayEstimator {
public:
    // mediaTime: a block's media time in µs; now: wall clock in µs.
    void update(std::uint64_t mediaTime, std::uint64_t now);
    void clear() { *this = FecDelayEstimator(); }
    std::uint64_t estimate() const { return estimate_; }

private:
    struct Sample {
        std::uint64_t delta;
        std::uint64_t arrival;
    };

    std::uint64_t estimate_ = 0;
    std::uint64_t lastMediaTime_ = 0;
    std::deque<Sample> samples_;
    std::uint64_t lastUpdate_ = 0;  // 0 = never
};

}  // namespace tlv::media::video
