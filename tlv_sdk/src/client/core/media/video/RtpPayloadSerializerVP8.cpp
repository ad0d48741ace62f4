/*
 * Cuts each partition of a frame into packets of bounded size and hands them to packetCallback_
 * one at a time. Sizes and payload types are plain stored settings, so a change applies from the
 * next serialize call. That call first asks packetLimit for the frame's packet size, then fills
 * each pooled packet in order: header room, descriptor, partition bytes. The pool and the callback
 * must be set before the first frame.
 */
#include "tlv_sdk/src/client/core/media/video/RtpPayloadSerializerVP8.h"

#include "tlv_sdk/src/common/Log.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace tlv::media::video {
namespace {

constexpr std::uint32_t kRtpHeaderSize = 12;
constexpr std::uint32_t kSmallFrameLimit = 116;
constexpr std::uint32_t kSmallFrameThreshold = 128;
// Checked for every frame, even when the picture id would need only 3 bytes.
constexpr std::size_t kLongestDescriptor = 4;

constexpr std::uint8_t kExtended = 0x80;          // X
constexpr std::uint8_t kNonReference = 0x20;      // N
constexpr std::uint8_t kStartOfPartition = 0x10;  // S
constexpr std::uint8_t kPartitionIndex = 0x07;    // PartID
constexpr std::uint8_t kPictureIdPresent = 0x80;  // I
constexpr std::uint8_t kLongPictureId = 0x80;     // M
constexpr std::int32_t kLongestShortPictureId = 127;

}  // namespace

void RtpPayloadSerializerVP8::setPayloadTypes(std::uint8_t payloadType, std::uint8_t alternatePayloadType) {
    payloadType_ = payloadType;
    alternatePayloadType_ = alternatePayloadType;
}

void RtpPayloadSerializerVP8::configure(std::uint32_t maxPacketSize, std::uint32_t headerRoom,
                                        bool useAlternatePayloadType) {
    headerRoom_ = headerRoom;
    useAlternatePayloadType_ = useAlternatePayloadType;
    setMaxPacketSize(maxPacketSize);
}

std::uint32_t RtpPayloadSerializerVP8::setMaxPacketSize(std::uint32_t size) {
    maxPayload_ = size - kRtpHeaderSize;
    return maxPayload_;
}

// The limit also covers header room and descriptor, so the real packet count can exceed the
// requested minimum. With a minimum of 5, a 2000-byte frame gets 2000 / 5 - 12 = 388.
std::uint32_t RtpPayloadSerializerVP8::packetLimit(const FrameWithPartitions& frame) const {
    if (minPacketsPerFrame_ == 0 || frame.partitions.size() >= minPacketsPerFrame_) {
        return maxPayload_;
    }
    const std::uint32_t total = std::accumulate(
        frame.partitions.begin(), frame.partitions.end(), 0U,
        [](std::uint32_t sum, const std::shared_ptr<Partition>& p) { return sum + static_cast<std::uint32_t>(p->length); });
    // Unsigned on purpose: a tiny frame wraps around and takes the full payload size.
    const std::uint32_t share = total / minPacketsPerFrame_ - kRtpHeaderSize;
    if (share > maxPayload_) {
        return maxPayload_;
    }
    // A share of 127 becomes 116, while 128 stays as it is.
    return share < kSmallFrameThreshold ? kSmallFrameLimit : share;
}

std::size_t RtpPayloadSerializerVP8::writeDescriptor(const FrameWithPartitions& frame, const Partition& partition,
                                                     bool startOfPartition, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(kExtended |
                                       ((frame.flags & FrameWithPartitions::kDroppableFlag) ? kNonReference : 0) |
                                       (startOfPartition ? kStartOfPartition : 0) | (partition.index & kPartitionIndex));
    out[1] = kPictureIdPresent;
    // Picture id 100 takes one byte, 0x64. Picture id 300 (0x012C) takes two, 0x81 0x2C, where the
    // top bit of the first announces the second.
    if (frame.pictureId <= kLongestShortPictureId) {
        out[2] = static_cast<std::uint8_t>(frame.pictureId & 0x7F);
        return 3;
    }
    out[2] = static_cast<std::uint8_t>(kLongPictureId | ((frame.pictureId >> 8) & 0x7F));
    out[3] = static_cast<std::uint8_t>(frame.pictureId & 0xFF);
    return 4;
}

void RtpPayloadSerializerVP8::serialize(FrameWithPartitions& frame) {
    const std::uint32_t limit = packetLimit(frame);
    // Guarantees at least one partition byte per packet; otherwise the unsigned subtraction below
    // could wrap or the loop could stop advancing.
    if (limit <= headerRoom_ + kLongestDescriptor) {
        TLV_LOG_WARN("Dropping a VP8 frame: packet limit " << limit << " leaves no room after " << headerRoom_
                                                           << " bytes of header room");
        return;
    }
    const std::uint8_t type = useAlternatePayloadType_ ? alternatePayloadType_ : payloadType_;
    for (const auto& partition : frame.partitions) {
        const auto length = static_cast<std::uint32_t>(partition->length);
        std::uint32_t sent = 0;
        // Runs at least once, so an empty partition still sends its descriptor, and its marker if
        // it is the last.
        do {
            std::shared_ptr<Packet> packet = packetPool_->acquire();
            packet->reset();
            // The limit bounds header room, descriptor and chunk together, so all writes below
            // fit.
            packet->reserve(std::max(Packet::kOutgoingSize, limit));
            packet->size = headerRoom_;
            const std::size_t descriptorLength =
                writeDescriptor(frame, *partition, sent == 0, packet->data + packet->size);
            packet->size += static_cast<std::uint32_t>(descriptorLength);
            // With a limit of 1188, 20 bytes of header room and a 3-byte descriptor, a 2000-byte
            // partition is cut into 1165 and 835 bytes.
            const std::uint32_t chunk =
                std::min(limit - headerRoom_ - static_cast<std::uint32_t>(descriptorLength), length - sent);
            std::memcpy(packet->data + packet->size, partition->data + sent, chunk);
            packet->size += chunk;
            sent += chunk;
            packet->layer = frame.layer;
            packet->pts = static_cast<std::uint64_t>(frame.pts);
            packet->type = type;
            packet->isLastFragment = (sent == length && partition->isLast) ? 1 : 0;
            packetCallback_(packet);
        } while (sent < length);
    }
}

}  // namespace tlv::media::video
