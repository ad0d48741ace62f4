#pragma once

#include <cstddef>
#include <cstdint>

namespace tlv::voice {

// Speech level of a signal on the 0..9 scale: the loudest sample of each 100 ms, 6 dB per
// step from -54 dBFS, rising at once and falling one step per 100 ms.
class LevelMeter {
public:
    void update(const std::int16_t* samples, std::size_t count, int rateHz);
    unsigned level() const { return level_; }

    // RFC 6464 audio level of a block: its RMS in -dBov, 0 (loudest) to 127 (silence).
    static std::uint8_t audioLevelDbov(const std::int16_t* samples, std::size_t count);

private:
    unsigned level_ = 0;
    int peak_ = 0;
    std::size_t samplesInWindow_ = 0;
};

}  // namespace tlv::voice
