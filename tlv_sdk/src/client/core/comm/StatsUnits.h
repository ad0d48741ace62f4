#pragma once

#include <cstdint>

namespace tlv::comm {

// Units of the statistics records sent to the streamer.

// Microseconds since 1970 to whole seconds, rounded half up, cut to 32 bits.
std::uint32_t toStatsSeconds(std::int64_t micros);

// Bytes per second to kilobits per second, rounded half up, in 32-bit arithmetic.
std::uint32_t toStatsKbps(std::int32_t bytesPerSecond);

}  // namespace tlv::comm
