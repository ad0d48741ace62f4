#include "tlv_sdk/src/common/ratecontrol/TcpFriendlyRate.h"

#include <cmath>

namespace tlv::media {

std::uint32_t tcpFriendlyRate(std::uint32_t packetSizeBytes, int lossPercent, std::int32_t rttMs) {
    if (lossPercent <= 0 || rttMs <= 0) {
        return 0;
    }
    const double p = lossPercent / 100.0;
    const double r = rttMs / 1000.0;
    const double denominator =
        r * std::sqrt(2 * p / 3) + 4 * r * 3 * std::sqrt(3 * p / 8) * p * (1 + 32 * p * p);
    return static_cast<std::uint32_t>(packetSizeBytes * 8.0 / denominator);
}

}  // namespace tlv::media
