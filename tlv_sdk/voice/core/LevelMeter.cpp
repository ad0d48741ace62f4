/*
 * Gauges the loudness of 16-bit samples in two ways. One gathers the peak over calls until about
 * 100 ms have passed, then updates a level from 0 to 9; the other computes an RMS figure from a
 * single block and keeps nothing.
 */
#include "tlv_sdk/voice/core/LevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tlv::voice {
namespace {
constexpr double kFullScale = 32768.0;
constexpr double kLowestDb = -54.0;
constexpr double kStepDb = 6.0;
constexpr unsigned kTopLevel = 9;
}  // namespace

void LevelMeter::update(const std::int16_t* samples, std::size_t count, int rateHz) {
    for (std::size_t i = 0; i < count; ++i) {
        // Widened first, since 32768 does not fit 16 bits.
        peak_ = std::max(peak_, std::abs(int{samples[i]}));
    }
    samplesInWindow_ += count;
    if (samplesInWindow_ < static_cast<std::size_t>(rateHz / 10)) {
        return;
    }
    unsigned measured = 0;
    if (peak_ > 0) {
        const double db = 20.0 * std::log10(peak_ / kFullScale);
        // A peak of 3277 is about -20 dB: 34 / 6 + 1 gives level 6.
        measured = static_cast<unsigned>(std::clamp((db - kLowestDb) / kStepDb + 1.0, 0.0, double{kTopLevel}));
    }
    // Rises at once but falls one step per window.
    level_ = measured >= level_ ? measured : level_ - 1;
    peak_ = 0;
    samplesInWindow_ = 0;
}

std::uint8_t LevelMeter::audioLevelDbov(const std::int16_t* samples, std::size_t count) {
    double energy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    if (count == 0 || energy <= 0) {
        return 127;
    }
    const double rms = std::sqrt(energy / static_cast<double>(count)) / kFullScale;
    return static_cast<std::uint8_t>(std::clamp(-20.0 * std::log10(rms), 0.0, 127.0));
}

}  // namespace tlv::voice
