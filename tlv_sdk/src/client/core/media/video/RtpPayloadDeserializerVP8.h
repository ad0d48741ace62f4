#pragma once

#include "tlv_sdk/src/client/core/media/video/RtpPayloadDeserializer.h"

#include "tlv_sdk/src/common/mediapath/vp8/Vp8PayloadDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace tlv::media::video {

// Reads the VP8 payload format. Packets wait in arrival order until a packet of a newer time
// stamp or a marker arrives; then the front frame is rebuilt. A frame with lost or reordered
// packets still yields its first partition (flagged partial) when that partition is provably
// whole; otherwise nothing, and the decoder waits for a key frame.
class RtpPayloadDeserializerVP8 : public RtpPayloadDeserializer {
public:
    RtpPayloadDeserializerVP8();

    void setPacketPool(std::shared_ptr<ObjectPool<Packet>> pool) override { packetPool_ = std::move(pool); }
    void setFrameCallback(FrameCallback callback) override { frameCallback_ = std::move(callback); }
    void setMaxPartitionSize(std::int32_t size) override { maxPartitionSize_ = size; }
    void onPacket(std::shared_ptr<Packet> packet) override;

private:
    // One queued packet as the assembly sees it.
    struct Payload {
        std::shared_ptr<Packet> packet;
        utils::vp8::PayloadDescriptor descriptor;
        const std::uint8_t* data = nullptr;  // partition bytes after the descriptor
        std::uint32_t length = 0;
        bool valid = false;
    };
    using Payloads = std::vector<Payload>;

    static Payload read(const std::shared_ptr<Packet>& packet);
    // Takes the front packets of the front frame's time stamp out of the queue.
    Payloads takeFrontFrame();
    // Sequence numbers show that nothing of the frame is missing.
    bool isComplete(const Payloads& taken) const;
    // No packet is missing between the group's first packet and the end that the marker or
    // the next queued packet proves.
    bool isWhole(const Payloads& group) const;
    // Appends the packets to the frame's partitions (S starts one); false drops the frame.
    bool appendPartitions(const Payloads& packets);
    bool appendSecondPartition(const Payloads& group);
    bool append(const Payload& payload);
    void assembleFrontFrame();
    void finish(Payloads& taken);

    std::int32_t maxPartitionSize_ = 0;
    std::shared_ptr<ObjectPool<Packet>> packetPool_;
    std::shared_ptr<ObjectPool<Partition>> partitionPool_;
    FrameCallback frameCallback_;
    std::deque<std::shared_ptr<Packet>> queue_;
    FrameWithPartitions frame_;
};

}  // namespace tlv::media::video
