/*
 * Wraps an outgoing packet in a TURN ChannelData frame without moving its payload, and takes
 * incoming frames apart. Framing extends the packet back into its headroom and keeps length,
 * headroom and capacity in step; parsing returns a pointer into the caller's bytes, valid only as
 * long as they are.
 */
#include "tlv_sdk/src/client/core/comm/links/ChannelData.h"

#include <cstring>

namespace tlv::comm {

bool frameChannelData(netio::NetworkPacket& packet, std::uint16_t channel, std::uint32_t chunkSize) {
    const std::size_t payloadLength = packet.length;
    // A 5-byte payload gets 3 bytes of padding and a 12-byte frame; the outer % 4 turns 4 into 0
    // for an aligned payload.
    const std::size_t padding = (4 - payloadLength % 4) % 4;
    const std::size_t frameLength = kChannelDataHeaderSize + payloadLength + padding;
    // Tested before the first write, so a refused packet is left unchanged.
    if (packet.headroom < kChannelDataHeaderSize || packet.headroom + payloadLength + padding > chunkSize ||
        frameLength > UINT16_MAX)
        return false;
    packet.data -= kChannelDataHeaderSize;
    packet.headroom -= kChannelDataHeaderSize;
    packet.data[0] = static_cast<std::uint8_t>(channel >> 8);
    packet.data[1] = static_cast<std::uint8_t>(channel);
    packet.data[2] = static_cast<std::uint8_t>(payloadLength >> 8);
    packet.data[3] = static_cast<std::uint8_t>(payloadLength);
    // Pool chunks are reused: without this the padding would carry an earlier packet's bytes.
    std::memset(packet.data + kChannelDataHeaderSize + payloadLength, 0, padding);
    packet.length = static_cast<std::uint16_t>(frameLength);
    packet.capacity = static_cast<std::uint16_t>(packet.headroom + frameLength);
    return true;
}

std::optional<std::pair<const std::uint8_t*, unsigned>> channelDataPayload(const std::uint8_t* bytes, unsigned length,
                                                                          std::uint16_t channel) {
    if (length < kChannelDataHeaderSize)
        return std::nullopt;
    const unsigned frameChannel = (bytes[0] << 8) | bytes[1];
    const unsigned declared = (bytes[2] << 8) | bytes[3];
    // The size test above keeps this subtraction from wrapping; surplus bytes, such as padding,
    // are left out of the result.
    if (frameChannel != channel || length - kChannelDataHeaderSize < declared)
        return std::nullopt;
    return std::make_pair(bytes + kChannelDataHeaderSize, declared);
}

}  // namespace tlv::comm
