#pragma once

#include <cstdint>

namespace tlv::media {

// The load thresholds of one way of sending video ("camera", "screen"), in the order the
// uplink channel registers them; the CPU adaptation reads the last two.
struct AdaptationProfile {
    std::int32_t threshold1 = 0;
    std::int32_t threshold2 = 0;
    std::int32_t cpuHeadroomLimit = 0;
    std::int32_t cpuOverloadLimit = 0;
};

}  // namespace tlv::media
