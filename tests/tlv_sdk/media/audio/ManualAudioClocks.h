#pragma once

#include "tlv_sdk/src/client/core/media/audio/AudioClocks.h"

#include <atomic>
#include <cstdint>

namespace tlv::test {

// The wall and monotonic clocks of the audio streams, moving together only when told.
class ManualAudioClocks {
public:
    media::AudioClocks clocks() {
        return {[this] { return wall_.load(); }, [this] { return static_cast<std::uint64_t>(monotonic_.load()); }};
    }
    std::int64_t wall() const { return wall_.load(); }
    void advance(std::int64_t micros) {
        wall_ += micros;
        monotonic_ += micros;
    }

private:
    std::atomic<std::int64_t> wall_{1765584000000000};
    std::atomic<std::int64_t> monotonic_{5000000};
};

}  // namespace tlv::test
