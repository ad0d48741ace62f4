#pragma once

#include "tlv_sdk/src/client/core/media/video/RtpPayloadSerializer.h"

#include <cstddef>
#include <cstdint>

namespace tlv::media::video {

// Writes the VP8 payload format: each partition in one or more packets, each packet with a
// descriptor of X = 1, I = 1, S on a partition's first packet, PartID, N for droppable
// frames, and a 7- or 15-bit picture id. Only the frame's last packet carries the marker.
class RtpPayloadSerializerVP8 : public RtpPayloadSerializer {
public:
    void setPayloadTypes(std::uint8_t payloadType, std::uint8_t alternatePayloadType) override;
    void setPacketPool(std::shared_ptr<ObjectPool<Packet>> pool) override { packetPool_ = std::move(pool); }
    void setPacketCallback(PacketCallback callback) override { packetCallback_ = std::move(callback); }
    void configure(std::uint32_t maxPacketSize, std::uint32_t headerRoom, bool useAlternatePayloadType) override;
    std::uint32_t setMaxPacketSize(std::uint32_t size) override;
    void setHeaderRoom(std::uint32_t bytes) override { headerRoom_ = bytes; }
    void setUseAlternatePayloadType(bool use) override { useAlternatePayloadType_ = use; }
    void setMinPacketsPerFrame(std::uint32_t count) override { minPacketsPerFrame_ = count; }
    void serialize(FrameWithPartitions& frame) override;

    // The packet size (header room included) the frame's packets are cut to.
    std::uint32_t packetLimit(const FrameWithPartitions& frame) const;

private:
    // Writes the descriptor at `out`, returns its length (3 or 4).
    static std::size_t writeDescriptor(const FrameWithPartitions& frame, const Partition& partition,
                                       bool startOfPartition, std::uint8_t* out);

    std::uint8_t payloadType_ = 0;
    std::uint8_t alternatePayloadType_ = 0;
    std::uint32_t maxPayload_ = 0;
    std::uint32_t headerRoom_ = 0;
    std::uint32_t minPacketsPerFrame_ = 0;
    std::shared_ptr<ObjectPool<Packet>> packetPool_;
    PacketCallback packetCallback_;
    bool useAlternatePayloadType_ = false;
};

}  // namespace tlv::media::video
