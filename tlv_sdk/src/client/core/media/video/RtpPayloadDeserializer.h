#pragma once

#include "tlv_sdk/src/client/core/media/video/FrameWithPartitions.h"
#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tlv::media::video {

// Rebuilds encoded frames from the received RTP packets of one stream. Runs on one thread;
// the frame callback runs inside onPacket, and the frame's partitions are recycled when it returns.
class RtpPayloadDeserializer {
public:
    using FrameCallback = std::function<void(FrameWithPartitions&)>;

    virtual ~RtpPayloadDeserializer() = default;

    // Where consumed packets go back.
    virtual void setPacketPool(std::shared_ptr<ObjectPool<Packet>> pool) = 0;
    virtual void setFrameCallback(FrameCallback callback) = 0;
    // Largest partition a frame may rebuild; bigger ones drop their frame.
    virtual void setMaxPartitionSize(std::int32_t size) = 0;
    // The packet's header fields (sequence number, RTP time stamp, marker, pts) are already parsed.
    // Packets come in sequence order, those of padding alone among them.
    virtual void onPacket(std::shared_ptr<Packet> packet) = 0;
    // Forgets the frame being gathered; its packets go back to the pool.
    virtual void reset() = 0;
};

}  // namespace tlv::media::video
