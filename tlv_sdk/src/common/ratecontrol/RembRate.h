#pragma once

#include <cstdint>

namespace tlv::media {

// The REMB rate field: a 6-bit exponent and an 18-bit mantissa, rate = mantissa << exponent.
struct RembRate {
    std::uint8_t exponent;
    std::uint32_t mantissa;

    // Smallest exponent that fits the rate, so the mantissa keeps the most precision.
    static RembRate fromBitsPerSecond(std::uint64_t rate);
    // From bytes 17-19 of a REMB packet.
    static RembRate fromField(const std::uint8_t* field);

    void writeField(std::uint8_t* field) const;
    // Saturates at the largest 32-bit rate; larger exponents do not fit any real link.
    std::uint32_t bitsPerSecond() const;
};

}  // namespace tlv::media
