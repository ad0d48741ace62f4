/*
 * Recomputes all statistics from the kept samples on every add, so an evicted extreme does not
 * linger in the minimum or maximum.
 */
#include "tlv_sdk/src/client/core/media/SampleWindow.h"

#include <algorithm>

namespace tlv::media {

void SampleWindow::add(float sample) {
    samples_.push_back(sample);
    if (samples_.size() > capacity_) {
        samples_.pop_front();
    }
    float sum = 0;
    for (float value : samples_) {
        sum += value;
    }
    const auto count = static_cast<float>(samples_.size());
    mean_ = sum / count;
    float squares = 0;
    for (float value : samples_) {
        squares += (value - mean_) * (value - mean_);
    }
    // A single sample has no n - 1 to divide by; samples 2 and 4 give 2 / 1 = 2.
    variance_ = samples_.size() > 1 ? squares / (count - 1) : squares;
    const auto [lowest, highest] = std::minmax_element(samples_.begin(), samples_.end());
    min_ = *lowest;
    max_ = *highest;
}

}  // namespace tlv::media
