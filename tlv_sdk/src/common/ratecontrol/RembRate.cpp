#include "tlv_sdk/src/common/ratecontrol/RembRate.h"

#include <limits>

namespace tlv::media {

namespace {
constexpr std::uint32_t kMaxMantissa = 0x3FFFF;
constexpr std::uint8_t kMaxExponent = 63;
}  // namespace

RembRate RembRate::fromBitsPerSecond(std::uint64_t rate) {
    std::uint8_t exponent = 0;
    while (exponent < kMaxExponent && (rate >> exponent) > kMaxMantissa) {
        ++exponent;
    }
    return {exponent, static_cast<std::uint32_t>(rate >> exponent) & kMaxMantissa};
}

RembRate RembRate::fromField(const std::uint8_t* field) {
    return {static_cast<std::uint8_t>(field[0] >> 2),
            static_cast<std::uint32_t>(((field[0] & 0x03) << 16) | (field[1] << 8) | field[2])};
}

void RembRate::writeField(std::uint8_t* field) const {
    field[0] = static_cast<std::uint8_t>((exponent << 2) | ((mantissa >> 16) & 0x03));
    field[1] = static_cast<std::uint8_t>(mantissa >> 8);
    field[2] = static_cast<std::uint8_t>(mantissa);
}

std::uint32_t RembRate::bitsPerSecond() const {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (mantissa == 0) {
        return 0;
    }
    if (exponent >= 32 || (std::uint64_t{mantissa} << exponent) > kMax) {
        return static_cast<std::uint32_t>(kMax);
    }
    return static_cast<std::uint32_t>(std::uint64_t{mantissa} << exponent);
}

}  // namespace tlv::media
