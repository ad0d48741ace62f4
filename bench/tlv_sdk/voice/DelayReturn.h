// What the playout benchmarks reckon from delays measured burst by burst: medians, and when a
// delay came back to a reference after some trouble.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

namespace tlv::voice::playout_figures {

using Clock = std::chrono::steady_clock;

inline double millis(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The middle value; not a number for none.
inline double median(std::vector<double> values) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct DelaySample {
    Clock::time_point at;
    double delayMs;
};

// From `from` on, the latest run of samples within `withinMs` of `referenceMs`: when it began,
// and whether it lasted `staysFor` (the samples ended first otherwise).
struct DelayReturn {
    std::optional<Clock::time_point> since;
    bool stayed = false;
};

inline DelayReturn delayReturn(const std::vector<DelaySample>& samples, Clock::time_point from, double referenceMs,
                               double withinMs, Clock::duration staysFor) {
    DelayReturn found;
    for (const DelaySample& sample : samples) {
        if (sample.at < from) {
            continue;
        }
        if (std::abs(sample.delayMs - referenceMs) > withinMs) {
            found.since.reset();
        } else if (!found.since) {
            found.since = sample.at;
        } else if (sample.at - *found.since >= staysFor) {
            found.stayed = true;
            break;
        }
    }
    return found;
}

}  // namespace tlv::voice::playout_figures
