#pragma once

#include <cstddef>
#include <cstdint>

// The one-byte-header RTP extension (profile 0xBEDE) placed right after the 12-byte fixed
// header. Its element with ID 2 carries the transmission time offset.
namespace tlv::utils::rtp {

constexpr std::uint16_t kOneByteExtensionProfile = 0xBEDE;
constexpr std::uint8_t kTransmissionTimeOffsetId = 2;

// Size of the extension block (4 + its elements' bytes), or 0 when there is none or an
// element header lies beyond the packet. The result can exceed length when the last
// element's data is cut off: callers must compare it with the packet length.
std::size_t getRtpHeaderExtensionSize(const std::uint8_t* packet, std::size_t length);

// The first element with ID 2 lying wholly inside the packet, or nullptr.
const std::uint8_t* findRtpHeaderExtension(const std::uint8_t* packet, std::size_t length);

}  // namespace tlv::utils::rtp
