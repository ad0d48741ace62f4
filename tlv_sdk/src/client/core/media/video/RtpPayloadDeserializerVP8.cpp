/*
 * Gathers the RTP packets of a VP8 stream by timestamp and rebuilds each frame's partitions from
 * them. onPacket queues a packet and, at a marker or a change of timestamp, has the front frame
 * taken off the queue, checked for gaps and copied into pooled partitions. A frame without gaps is
 * delivered in full; one with losses can still go out as partial if its first partition is whole.
 * Packets and partitions return to their pools once the frame callback is done, so the callback
 * must not keep them. A frame that grows past its limits is abandoned with the whole queue.
 */
#include "tlv_sdk/src/client/core/media/video/RtpPayloadDeserializerVP8.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtpHeaderExtension.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

namespace tlv::media::video {
namespace {

constexpr std::uint8_t kFrameTypeBit = 0x01;  // first byte of partition 0: 0 = key frame

bool startsFirstPartition(const utils::vp8::PayloadDescriptor& descriptor) {
    return descriptor.startOfPartition && descriptor.partitionIndex == 0;
}

std::uint16_t nextSequenceNumber(std::uint16_t sequenceNumber) { return static_cast<std::uint16_t>(sequenceNumber + 1); }

// Distance between two sequence numbers, modulo 2^16: right across the wrap too.
std::uint16_t sequenceDistance(std::uint16_t from, std::uint16_t to) { return static_cast<std::uint16_t>(to - from); }

std::string describe(const Packet& packet) {
    std::ostringstream text;
    // A second byte of 200 to 206 is taken for an RTCP packet type, for which the RTP fields below
    // mean nothing. An RTP packet with the marker bit and a payload type of 72 to 78 looks the
    // same.
    if (packet.size >= 2 && packet.data[1] >= 200 && packet.data[1] <= 206) {
        text << "size = " << packet.size << ", type = " << static_cast<int>(packet.data[1]);
        return text.str();
    }
    text << "size = " << packet.size << ", maxSize = " << packet.maxSize << ", type = " << static_cast<int>(packet.type)
         << ", pts = " << packet.pts << ", isLastFragment = " << static_cast<int>(packet.isLastFragment)
         << ", rtpTimestamp = " << packet.rtpTimestamp << ", sequenceNumber = " << packet.sequenceNumber
         << ", layer = " << static_cast<int>(packet.layer);
    return text.str();
}

}  // namespace

RtpPayloadDeserializerVP8::RtpPayloadDeserializerVP8() : partitionPool_(std::make_shared<ObjectPool<Partition>>()) {}

RtpPayloadDeserializerVP8::Payload RtpPayloadDeserializerVP8::read(const Queued& queued) {
    const std::shared_ptr<Packet>& packet = queued.packet;
    Payload payload;
    payload.packet = packet;
    payload.dataSequence = queued.dataSequence;
    std::size_t offset = utils::rtp::getRtpPayloadOffset(packet->data, packet->size);
    std::size_t descriptorLength = 0;
    if (offset != 0) {
        descriptorLength =
            utils::vp8::parsePayloadDescriptor(packet->data + offset, packet->size - offset, payload.descriptor);
    }
    // A TL0PICIDX beside a 15-bit picture id (5 bytes) is a form no sender of ours writes.
    if (descriptorLength != 3 && descriptorLength != 4) {
        TLV_LOG_WARN_LIMITED("invalid vp8 payload descriptor: " << describe(*packet));
        // The invalid payload still carries its packet, so finish can give it back to the pool.
        return payload;
    }
    offset += descriptorLength;
    payload.data = packet->data + offset;
    payload.length = static_cast<std::uint32_t>(packet->size - offset);
    payload.valid = true;
    return payload;
}

void RtpPayloadDeserializerVP8::onPacket(std::shared_ptr<Packet> packet) {
    if (!utils::rtp::hasRtpPayload(packet->data, packet->size)) {
        ++paddingPackets_;
        if (packetPool_) {
            packetPool_->release(std::move(packet));
        }
        return;
    }
    // The size must be read before the packet is moved into the queue.
    queuedBytes_ += packet->size;
    // Numbers the packets as if padding had not been sent, so that it does not look like loss.
    // With 100 and 102 carrying data and 101 only padding, the data sequence runs 100, 101. The
    // cast keeps it modulo 2^16.
    const auto dataSequence = static_cast<std::uint16_t>(packet->sequenceNumber - paddingPackets_);
    queue_.push_back({std::move(packet), dataSequence});
    const Packet& added = *queue_.back().packet;
    // The marker ends a frame, and a differing timestamp shows that the front frame gets no more
    // packets. In the second case the new packet stays queued and helps to tell whether the end of
    // the front frame is missing.
    if (added.isLastFragment != 0 || added.rtpTimestamp != queue_.front().packet->rtpTimestamp) {
        assembleFrontFrame();
    } else if (frontFrameOverflows()) {
        abandonFrontFrame();
    }
}

// Without a marker or a newer time stamp a frame would otherwise hold its packets forever.
bool RtpPayloadDeserializerVP8::frontFrameOverflows() const {
    const std::uint64_t first = queue_.front().packet->pts;
    const std::uint64_t last = queue_.back().packet->pts;
    // The comparison before the subtraction keeps a pts that runs backwards from wrapping into a
    // huge age.
    return queue_.size() > kMaxFramePackets || queuedBytes_ > kMaxFrameBytes ||
           (last > first && last - first > kMaxFrameAgeUs);
}

void RtpPayloadDeserializerVP8::abandonFrontFrame() {
    ++abandonedFrames_;
    TLV_LOG_WARN_LIMITED("Dropping an unfinished VP8 frame of " << queue_.size() << " packets, " << queuedBytes_
                                                                 << " bytes: " << describe(*queue_.front().packet));
    releaseQueue();
}

// The padding count is kept: data sequence numbers are used only through their differences.
void RtpPayloadDeserializerVP8::reset() { releaseQueue(); }

void RtpPayloadDeserializerVP8::releaseQueue() {
    if (packetPool_) {
        for (Queued& queued : queue_) {
            packetPool_->release(std::move(queued.packet));
        }
    }
    queue_.clear();
    queuedBytes_ = 0;
}

// Needs a non-empty queue, and so returns at least one payload, on which the callers' front() and
// back() rely. Packets with another timestamp stay queued. Each payload shares ownership of its
// packet, which keeps its data pointer valid after the pop.
RtpPayloadDeserializerVP8::Payloads RtpPayloadDeserializerVP8::takeFrontFrame() {
    const std::uint32_t timestamp = queue_.front().packet->rtpTimestamp;
    Payloads taken;
    while (!queue_.empty() && queue_.front().packet->rtpTimestamp == timestamp) {
        taken.push_back(read(queue_.front()));
        queuedBytes_ -= queue_.front().packet->size;
        queue_.pop_front();
    }
    return taken;
}

// A frame is complete when it opens with the start of partition 0, has no gap inside and has a
// proven end. If a later packet is queued, its number must follow directly, marker or not; with an
// empty queue only the marker proves the end.
bool RtpPayloadDeserializerVP8::isComplete(const Payloads& taken) const {
    if (!taken.front().valid || !startsFirstPartition(taken.front().descriptor)) {
        return false;
    }
    for (std::size_t i = 1; i < taken.size(); ++i) {
        if (taken[i].dataSequence != nextSequenceNumber(taken[i - 1].dataSequence)) {
            return false;
        }
    }
    const Payload& last = taken.back();
    return queue_.empty() ? last.packet->isLastFragment != 0
                          : queue_.front().dataSequence == nextSequenceNumber(last.dataSequence);
}

// Checks a group by count against the span of its numbers, which works across the wrap: 65534 to 1
// is a distance of 3, so four packets are needed. Without a marker the next queued packet bounds
// the group; that packet is not part of it, hence no + 1.
bool RtpPayloadDeserializerVP8::isWhole(const Payloads& group) const {
    if (group.empty()) {
        return false;
    }
    const std::uint16_t first = group.front().dataSequence;
    const Payload& last = group.back();
    if (last.packet->isLastFragment) {
        return group.size() == sequenceDistance(first, last.dataSequence) + 1U;
    }
    return !queue_.empty() && group.size() == sequenceDistance(first, queue_.front().dataSequence);
}

bool RtpPayloadDeserializerVP8::append(const Payloads& payloads, std::size_t at) {
    const Payload& payload = payloads[at];
    if (!payload.valid) {
        return false;  // no known payload offset
    }
    if (payload.descriptor.startOfPartition) {
        // Room for the bytes at hand: a frame of many small partitions must not cost the largest
        // frame per packet. A partition past the largest frame is refused below.
        std::uint32_t bytes = payload.length;
        // Adds up the payloads that continue this partition, up to the next start, so that one
        // reservation covers them all.
        for (std::size_t next = at + 1; next < payloads.size() && !payloads[next].descriptor.startOfPartition; ++next) {
            bytes += payloads[next].length;
        }
        std::shared_ptr<Partition> partition = partitionPool_->acquire();
        partition->reserve(static_cast<std::int32_t>(std::min(bytes, static_cast<std::uint32_t>(maxPartitionSize_))));
        partition->length = 0;
        partition->index = payload.descriptor.partitionIndex;
        partition->isLast = 0;
        frame_.partitions.push_back(std::move(partition));
    }
    // A continuation with no partition begun before it has nothing to attach to.
    if (frame_.partitions.empty()) {
        return false;
    }
    Partition& partition = *frame_.partitions.back();
    // The reservation was capped at maxPartitionSize_, so a partition that outgrows its buffer is
    // caught here, before the copy.
    if (payload.length > static_cast<std::uint32_t>(partition.capacity - partition.length)) {
        TLV_LOG_WARN_LIMITED("Dropping a VP8 frame: a partition exceeds " << maxPartitionSize_ << " bytes");
        return false;
    }
    if (payload.length == 0) {
        return true;  // an empty payload adds nothing, and an empty partition has no storage yet
    }
    std::memcpy(partition.data + partition.length, payload.data, payload.length);
    partition.length += static_cast<std::int32_t>(payload.length);
    return true;
}

// Stops at the first failure. Partitions already begun stay in frame_ until finish releases them.
bool RtpPayloadDeserializerVP8::appendPartitions(const Payloads& packets) {
    for (std::size_t at = 0; at < packets.size(); ++at) {
        if (!append(packets, at)) {
            return false;
        }
    }
    return true;
}

// Runs after group 0 has been appended, because it looks at the last partition in the frame. If
// the group's first packet is not a start, the beginning of partition 1 is lost: the loop ends at
// once and the frame goes out with partition 0 alone. Only a failed append refuses the frame.
bool RtpPayloadDeserializerVP8::appendSecondPartition(const Payloads& group) {
    for (std::size_t at = 0; at < group.size(); ++at) {
        const bool continuesSecond = group[at].descriptor.startOfPartition || frame_.partitions.back()->index == 1;
        if (!continuesSecond) {
            break;
        }
        if (!append(group, at)) {
            return false;
        }
    }
    return true;
}

void RtpPayloadDeserializerVP8::assembleFrontFrame() {
    Payloads taken = takeFrontFrame();
    const Payload& front = taken.front();
    frame_.reset();
    frame_.pts = static_cast<std::int64_t>(front.packet->pts);
    // Without a readable descriptor the picture id is -1, and its width is set to 15 bits.
    frame_.pictureId = front.valid ? front.descriptor.pictureId : -1;
    frame_.pictureIdBits = front.valid ? front.descriptor.pictureIdBits : 15;
    frame_.rtpTimestamp = front.packet->rtpTimestamp;

    bool deliver = false;
    if (isComplete(taken)) {
        // A complete frame keeps all its partitions, whereas the branch below uses only partitions
        // 0 and 1.
        deliver = appendPartitions(taken);
    } else if (front.valid && startsFirstPartition(front.descriptor)) {
        Payloads group0;
        Payloads group1;
        bool classified = true;
        for (const Payload& payload : taken) {
            // An unreadable payload cannot be assigned to a partition, so a single one rules out
            // partial delivery.
            classified = classified && payload.valid;
            if (payload.valid && payload.descriptor.partitionIndex == 0) {
                group0.push_back(payload);
            } else if (payload.valid && payload.descriptor.partitionIndex == 1) {
                group1.push_back(payload);
            }
        }
        // Partition 0 ends where group 1 starts when group 1 is there.
        const bool firstWhole =
            group1.empty() ? isWhole(group0)
                           : group0.size() == sequenceDistance(group0.front().dataSequence,
                                                               group1.front().dataSequence);
        // The order matters: partition 0 must be in the frame before the second one is tried. A
        // group 1 with gaps is left out without refusing the frame, while one that is whole but
        // fails to append does refuse it.
        deliver = classified && firstWhole && appendPartitions(group0) &&
                  (!isWhole(group1) || appendSecondPartition(group1));
        frame_.partial = 1;
    }
    if (deliver && !frame_.partitions.empty()) {
        // Gives 0 for a key frame and 1 for any other; an empty first partition has no byte to
        // read and also counts as 0.
        frame_.layer = frame_.partitions.front()->length > 0 ? (frame_.partitions.front()->data[0] & kFrameTypeBit) : 0;
        if (frameCallback_) {
            frameCallback_(frame_);
        }
    }
    // Runs whether or not the frame was delivered, and only after the callback, since the
    // partitions handed to it are recycled here.
    finish(taken);
}

void RtpPayloadDeserializerVP8::finish(Payloads& taken) {
    if (packetPool_) {
        for (Payload& payload : taken) {
            packetPool_->release(std::move(payload.packet));
        }
    }
    partitionPool_->releaseAll(frame_.partitions);
    frame_.partitions.clear();
}

}  // namespace tlv::media::video
