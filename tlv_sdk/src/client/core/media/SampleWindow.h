#pragma once

#include <cstddef>
#include <deque>

namespace tlv::media {

// The last few samples of a measure with their mean, sample variance, minimum and maximum.
class SampleWindow {
public:
    explicit SampleWindow(std::size_t capacity) : capacity_(capacity) {}

    // Appends the sample, drops the oldest beyond the capacity, recomputes the statistics.
    void add(float sample);

    std::size_t count() const { return samples_.size(); }
    float latest() const { return samples_.empty() ? -1.0f : samples_.back(); }
    float mean() const { return mean_; }
    float variance() const { return variance_; }
    float min() const { return min_; }
    float max() const { return max_; }

private:
    const std::size_t capacity_;
    std::deque<float> samples_;
    float mean_ = 0;
    float variance_ = 0;
    float min_ = 0;
    float max_ = 0;
};

}  // namespace tlv::media
