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
// stamp or a marker arrives; then the front frame is rebuilt. Packets of padding alone (RFC 3550
// allows them anywhere, inside a frame too) carry nothing of a frame: the numbers they take do
// not count as missing, as long as they come in sequence order. A frame with lost or reordered
// packets still yields its first partition (flagged partial) when that partition is provably
// whole; otherwise nothing, and the decoder waits for a key frame. A frame still open after
// kMaxFramePackets packets, kMaxFrameBytes bytes or kMaxFrameAgeUs is dropped unassembled.
class RtpPayloadDeserializerVP8 : public RtpPayloadDeserializer {
public:
    static constexpr std::size_t kMaxFramePackets = 4096;
    static constexpr std::size_t kMaxFrameBytes = 4 << 20;
    static constexpr std::uint64_t kMaxFrameAgeUs = 3000000;

    RtpPayloadDeserializerVP8();

    void setPacketPool(std::shared_ptr<ObjectPool<Packet>> pool) override { packetPool_ = std::move(pool); }
    void setFrameCallback(FrameCallback callback) override { frameCallback_ = std::move(callback); }
    void setMaxPartitionSize(std::int32_t size) override { maxPartitionSize_ = size; }
    void onPacket(std::shared_ptr<Packet> packet) override;
    void reset() override;

    // Frames dropped for staying open too long or growing too large.
    std::uint64_t abandonedFrames() const { return abandonedFrames_; }

private:
    // A packet waiting for its frame, numbered among the packets that carry data: its sequence
    // number less the packets of padding alone before it.
    struct Queued {
        std::shared_ptr<Packet> packet;
        std::uint16_t dataSequence = 0;
    };
    // One queued packet as the assembly sees it.
    struct Payload {
        std::shared_ptr<Packet> packet;
        std::uint16_t dataSequence = 0;
        utils::vp8::PayloadDescriptor descriptor;
        const std::uint8_t* data = nullptr;  // partition bytes after the descriptor
        std::uint32_t length = 0;
        bool valid = false;
    };
    using Payloads = std::vector<Payload>;

    static Payload read(const Queued& queued);
    // Takes the front packets of the front frame's time stamp out of the queue.
    Payloads takeFrontFrame();
    // Data sequence numbers show that nothing of the frame is missing.
    bool isComplete(const Payloads& taken) const;
    // No packet is missing between the group's first packet and the end that the marker or
    // the next queued packet proves.
    bool isWhole(const Payloads& group) const;
    // Appends the packets to the frame's partitions (S starts one); false drops the frame.
    bool appendPartitions(const Payloads& packets);
    bool appendSecondPartition(const Payloads& group);
    // Adds payloads[at] to the frame, starting a partition where its descriptor says so.
    bool append(const Payloads& payloads, std::size_t at);
    void assembleFrontFrame();
    void finish(Payloads& taken);
    bool frontFrameOverflows() const;
    void abandonFrontFrame();
    void releaseQueue();

    std::int32_t maxPartitionSize_ = 0;
    std::shared_ptr<ObjectPool<Packet>> packetPool_;
    std::shared_ptr<ObjectPool<Partition>> partitionPool_;
    FrameCallback frameCallback_;
    std::deque<Queued> queue_;
    std::size_t queuedBytes_ = 0;
    std::uint16_t paddingPackets_ = 0;  // so far, modulo 2^16
    std::uint64_t abandonedFrames_ = 0;
    FrameWithPartitions frame_;
};

}  // namespace tlv::media::video
