#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexResamplerState_;

namespace tlv::voice {

// Mono 16-bit sample-rate conversion with libspeexdsp, keeping its filter state between
// blocks so a stream converted block by block has no seams.
class Resampler {
public:
    Resampler() = default;
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `count` samples at `fromHz` into exactly count * toHz / fromHz samples.
    // A change of rates starts a fresh filter; equal rates copy.
    void convert(const std::int16_t* samples, std::size_t count, int fromHz, int toHz, std::vector<std::int16_t>& out);

private:
    SpeexResamplerState_* state_ = nullptr;
    int fromHz_ = 0;
    int toHz_ = 0;
};

}  // namespace tlv::voice
