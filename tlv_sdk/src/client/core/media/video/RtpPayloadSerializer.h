#pragma once

#include "tlv_sdk/src/client/core/media/video/FrameWithPartitions.h"
#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tlv::media::video {

// Cuts encoded frames into RTP payloads, leaving room at the front of each packet for the
// RTP header that the sender writes. Runs on one thread.
class RtpPayloadSerializer {
public:
    using PacketCallback = std::function<void(const std::shared_ptr<Packet>&)>;

    virtual ~RtpPayloadSerializer() = default;

    virtual void setPayloadTypes(std::uint8_t payloadType, std::uint8_t alternatePayloadType) = 0;
    virtual void setPacketPool(std::shared_ptr<ObjectPool<Packet>> pool) = 0;
    virtual void setPacketCallback(PacketCallback callback) = 0;
    // Stores header room and payload-type choice, then setMaxPacketSize.
    virtual void configure(std::uint32_t maxPacketSize, std::uint32_t headerRoom, bool useAlternatePayloadType) = 0;
    // Returns the resulting maximum payload (size - 12).
    virtual std::uint32_t setMaxPacketSize(std::uint32_t size) = 0;
    virtual void setHeaderRoom(std::uint32_t bytes) = 0;
    virtual void setUseAlternatePayloadType(bool use) = 0;
    // 0 = off; otherwise small frames are spread over about this many packets.
    virtual void setMinPacketsPerFrame(std::uint32_t count) = 0;
    virtual void serialize(FrameWithPartitions& frame) = 0;
};

}  // namespace tlv::media::video
