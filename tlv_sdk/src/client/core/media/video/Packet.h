#pragma once

#include <cstddef>
#include <cstdint>

namespace tlv::media::video {

// One RTP or RTCP packet on its way through the video pipelines, with the header fields a
// stage has parsed out of it or will write into it. It owns its buffer, or borrows one
// (borrowed == 1) that the caller keeps alive and that is never freed or reallocated here.
class Packet {
public:
    // Bytes reserved by producers of outgoing packets.
    static constexpr std::uint32_t kOutgoingSize = 1536;

    Packet() = default;
    // Borrows the caller's buffer: size and maxSize are its length, every other field 0.
    Packet(std::uint8_t* buffer, std::uint32_t length);
    ~Packet();

    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    // Clears every field except the buffer (data, maxSize, borrowed).
    void reset();
    // Owned packets: makes room for n bytes; a smaller buffer is replaced without its contents.
    void reserve(std::uint32_t n);
    // Owned packets: becomes a copy of source, sized by source's maxSize; borrowed stays as it was.
    void assign(const Packet& source);

    // RTCP (type 200..207 in the second of at least 4 bytes); anything else counts as RTP.
    bool isRtcp() const;

    std::uint8_t* data = nullptr;
    std::uint32_t maxSize = 0;
    std::uint32_t reserved1 = 0;
    std::uint32_t size = 0;
    std::uint32_t rtpTimestamp = 0;
    std::int32_t sendTime = 0;  // transmission time offset of a received media packet, 90 kHz ticks
    std::uint64_t pts = 0;  // microseconds since 1970: arrival, capture or stamped send time
    std::uint8_t isLastFragment = 0;
    std::uint16_t sequenceNumber = 0;
    std::uint8_t layer = 0;  // VP8 frame type of the packet's frame: 0 key, 1 inter
    std::uint8_t type = 0;   // RTP payload type
    std::uint8_t borrowed = 0;
};

}  // namespace tlv::media::video
