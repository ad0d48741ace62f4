/*
 * Manages a packet's buffer and header fields: owned buffers grow on demand and are freed here,
 * borrowed ones are left to their owner.
 */
#include "tlv_sdk/src/client/core/media/video/Packet.h"

#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <cstring>

namespace tlv::media::video {

Packet::Packet(std::uint8_t* buffer, std::uint32_t length) : data(buffer), maxSize(length), size(length), borrowed(1) {}

Packet::~Packet() {
    if (!borrowed) {
        delete[] data;
    }
}

void Packet::reset() {
    size = 0;
    rtpTimestamp = 0;
    sendTime = 0;
    pts = 0;
    isLastFragment = 0;
    sequenceNumber = 0;
    layer = 0;
    type = 0;
    reserved1 = 0;
}

// Grows only; a buffer that is already large enough is kept along with its contents.
void Packet::reserve(std::uint32_t n) {
    if (maxSize >= n) {
        return;
    }
    // Allocated before the old buffer goes, so a failed allocation leaves the packet intact.
    auto* fresh = new std::uint8_t[n];
    delete[] data;
    data = fresh;
    maxSize = n;
}

// `source` must be another packet, since reset() clears this one's size before anything is copied.
void Packet::assign(const Packet& source) {
    reset();
    // Takes over the source's full capacity, not just its used size, so the copy has the same room
    // to grow.
    reserve(source.maxSize);
    size = source.size;
    rtpTimestamp = source.rtpTimestamp;
    sendTime = source.sendTime;
    pts = source.pts;
    isLastFragment = source.isLastFragment;
    sequenceNumber = source.sequenceNumber;
    layer = source.layer;
    type = source.type;
    reserved1 = source.reserved1;
    if (size > 0) {
        std::memcpy(data, source.data, size);
    }
}

bool Packet::isRtcp() const { return utils::rtp::isRtcp(data, size); }

}  // namespace tlv::media::video
