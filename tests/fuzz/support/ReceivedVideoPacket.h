// A received video RTP packet (RED byte already removed) as the receive chain builds it.
#pragma once

#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <cstring>
#include <memory>

namespace fuzz {

// Bytes of at least 12 and at most Packet::kOutgoingSize, in a buffer of the pool's usual size
// and not a byte more, so that overruns are caught.
inline std::shared_ptr<tlv::media::video::Packet> receivedVideoPacket(const std::uint8_t* bytes, std::size_t length) {
    auto packet = std::make_shared<tlv::media::video::Packet>();
    packet->reserve(tlv::media::video::Packet::kOutgoingSize);
    std::memcpy(packet->data, bytes, length);
    packet->size = static_cast<std::uint32_t>(length);
    packet->type = bytes[1] & 0x7F;
    packet->sequenceNumber = tlv::utils::rtp::readU16(bytes + 2);
    packet->rtpTimestamp = tlv::utils::rtp::readU32(bytes + 4);
    return packet;
}

}  // namespace fuzz
