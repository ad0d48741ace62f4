#pragma once

#include <array>
#include <cstdint>

namespace tlv::media {

using RembPacket = std::array<std::uint8_t, 24>;
using RrcsPacket = std::array<std::uint8_t, 16>;

// RTCP REMB with one SSRC: the receiver's estimate of what the path from sender can carry.
RembPacket buildRembPacket(std::uint32_t senderSsrc, std::uint32_t mediaSsrc, std::uint64_t rateBitsPerSecond);

// RTCP APP "RRCS": the over-use detector's current statistic, for the streamer to watch.
RrcsPacket buildRrcsPacket(std::uint32_t senderSsrc, std::int32_t value);

}  // namespace tlv::media
