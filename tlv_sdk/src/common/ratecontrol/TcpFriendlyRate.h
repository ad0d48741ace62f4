#pragma once

#include <cstdint>

namespace tlv::media {

// Throughput of a TCP-friendly flow (RFC 5348 equation, b = 1, t_RTO = 4 R) in bit/s;
// 0 when there is no loss or no round-trip time to base it on.
std::uint32_t tcpFriendlyRate(std::uint32_t packetSizeBytes, int lossPercent, std::int32_t rttMs);

}  // namespace tlv::media
