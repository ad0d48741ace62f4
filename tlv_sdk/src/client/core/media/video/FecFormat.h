#pragma once

#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include <cstdint>

// The repair packet format shared by the FEC encoder and decoder (docs/video-fec.md).
namespace tlv::media::video::fec {

constexpr std::uint32_t kHeaderSize = 16;      // with the 16-bit mask
constexpr std::uint32_t kLongHeaderSize = 20;  // with the 48-bit mask
constexpr std::uint32_t kShortMaskLimit = 16;  // larger blocks need the long mask
constexpr int kRecordSize = 10;                // header record of a protected packet
constexpr std::uint8_t kLongMaskFlag = 0x40;

// The bytes before a protected packet's payload: fixed header, CSRC list and extension block;
// the fixed header alone when those do not fit the packet.
inline std::uint32_t headerLengthOf(const Packet& packet) {
    const std::size_t offset = utils::rtp::getRtpPayloadOffset(packet.data, packet.size);
    return offset != 0 ? static_cast<std::uint32_t>(offset) : std::uint32_t{utils::rtp::kRtpFixedHeaderSize};
}

// The last 16-bit word of a FEC header, stored least significant byte first.
inline std::uint16_t trailerWord(const std::uint8_t* header, std::uint32_t headerSize) {
    return static_cast<std::uint16_t>(header[headerSize - 2] | (header[headerSize - 1] << 8));
}

}  // namespace tlv::media::video::fec
