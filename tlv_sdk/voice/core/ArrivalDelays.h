#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace tlv::voice {

// How late packets arrive, each against the quickest of the last two seconds, and the target
// delay that asks for: a high percentile of the last seconds' delays, peaks left out, or the
// height two spikes of peaks within the last ten seconds both reached. A delay spike that recurs
// finds the buffer ready for it; a single one raises nothing, and what it held back is caught up
// at once.
class ArrivalDelays {
public:
    static constexpr int kMinTargetMs = 40;  // two packets: the next one's FEC is at hand
    static constexpr int kMaxTargetMs = 300;

    // `timestamp` in samples at 48 kHz, on the stream's timeline.
    void arrived(std::int64_t timestamp, std::int64_t arrivalMicros);
    // The latest `count` arrivals were timed on a clock that stood still: they tell nothing.
    void forgetLatest(std::size_t count);
    int targetMs() const { return targetMs_; }
    void reset();

private:
    struct Arrival {
        std::int64_t atMicros;
        double transitMs;
        double delayMs;
        bool peak;
    };
    struct Peak {
        std::int64_t atMicros;
        double heightMs;
    };

    void updateTarget(std::int64_t nowMicros);
    double percentileMs() const;
    double recurringPeakMs() const;

    std::deque<Arrival> arrivals_;
    std::deque<Peak> peaks_;  // in the order of their arrivals
    int targetMs_ = kMinTargetMs;
};

}  // namespace tlv::voice
