#include "tlv_sdk/voice/core/Resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <stdexcept>

namespace tlv::voice {
namespace {
constexpr int kQuality = 5;  // speexdsp's VoIP setting
}

Resampler::~Resampler() {
    if (state_ != nullptr) {
        speex_resampler_destroy(state_);
    }
}

void Resampler::convert(const std::int16_t* samples, std::size_t count, int fromHz, int toHz,
                        std::vector<std::int16_t>& out) {
    const std::size_t wanted = count * static_cast<std::size_t>(toHz) / static_cast<std::size_t>(fromHz);
    out.assign(wanted, 0);
    if (fromHz == toHz) {
        std::copy(samples, samples + count, out.begin());
        return;
    }
    if (state_ == nullptr || fromHz != fromHz_ || toHz != toHz_) {
        if (state_ != nullptr) {
            speex_resampler_destroy(state_);
        }
        int error = 0;
        state_ = speex_resampler_init(1, static_cast<spx_uint32_t>(fromHz), static_cast<spx_uint32_t>(toHz), kQuality,
                                      &error);
        if (state_ == nullptr) {
            throw std::runtime_error("cannot create resampler");
        }
        // Without this the first block starts with the filter's latency in zeros.
        speex_resampler_skip_zeros(state_);
        fromHz_ = fromHz;
        toHz_ = toHz;
    }
    auto inLength = static_cast<spx_uint32_t>(count);
    auto outLength = static_cast<spx_uint32_t>(wanted);
    speex_resampler_process_int(state_, 0, samples, &inLength, out.data(), &outLength);
    // Short only in the first blocks after skip_zeros: keep the block length, pad at the front.
    if (outLength < wanted) {
        std::move_backward(out.begin(), out.begin() + outLength, out.end());
        std::fill(out.begin(), out.end() - outLength, 0);
    }
}

}  // namespace tlv::voice
