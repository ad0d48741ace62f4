#pragma once

#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace tlv::comm {

// TURN ChannelData framing: channel number and payload length (both big-endian), the payload,
// zero padding to a multiple of 4 bytes.
constexpr std::size_t kChannelDataHeaderSize = 4;

// Frames the packet in place: the header goes into its headroom, the padding after the payload
// within its chunk of `chunkSize` bytes. False when either does not fit.
bool frameChannelData(netio::NetworkPacket& packet, std::uint16_t channel, std::uint32_t chunkSize);

// The payload of a frame for `channel`, or nothing when the frame is for another channel or
// shorter than its length field says.
std::optional<std::pair<const std::uint8_t*, unsigned>> channelDataPayload(const std::uint8_t* bytes, unsigned length,
                                                                          std::uint16_t channel);

}  // namespace tlv::comm
