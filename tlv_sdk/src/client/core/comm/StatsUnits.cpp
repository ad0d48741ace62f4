#include "tlv_sdk/src/client/core/comm/StatsUnits.h"

namespace tlv::comm {

std::uint32_t toStatsSeconds(std::int64_t micros) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(micros) + 500000u) / 1000000u);
}

std::uint32_t toStatsKbps(std::int32_t bytesPerSecond) {
    // Wraps like the 32-bit signed arithmetic it mirrors, without undefined overflow.
    const auto bits =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(bytesPerSecond) * 8u + 500u);
    return static_cast<std::uint32_t>(bits / 1000);
}

}  // namespace tlv::comm
