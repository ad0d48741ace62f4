#pragma once

#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <cstdint>

// The repair packet format shared by the FEC encoder and decoder (docs/video-fec.md).
namespace tlv::media::video::fec {

constexpr std::uint32_t kHeaderSize = 16;      // with the 16-bit mask
constexpr std::uint32_t kLongHeaderSize = 20;  // with the 48-bit mask
constexpr std::uint32_t kShortMaskLimit = 16;  // larger blocks need the long mask
constexpr int kRecordSize = 10;                // header record of a protected packet
constexpr std::uint8_t kLongMaskFlag = 0x40;

// The RTP header extension block with its 4-byte head, 0 without one or when it does not
// fit the packet.
inline std::uint32_t extensionLengthOf(const Packet& packet) {
    constexpr std::uint8_t kExtensionBit = 0x10;
    constexpr std::uint32_t rtp = utils::rtp::kRtpFixedHeaderSize;
    if (packet.size < rtp + 4 || (packet.data[0] & kExtensionBit) == 0) {
        return 0;
    }
    const std::uint32_t length = 4 + 4 * std::uint32_t{utils::rtp::readU16(packet.data + rtp + 2)};
    return rtp + length <= packet.size ? length : 0;
}

// The last 16-bit word of a FEC header, stored least significant byte first.
inline std::uint16_t trailerWord(const std::uint8_t* header, std::uint32_t headerSize) {
    return static_cast<std::uint16_t>(header[headerSize - 2] | (header[headerSize - 1] << 8));
}

}  // namespace tlv::media::video::fec
