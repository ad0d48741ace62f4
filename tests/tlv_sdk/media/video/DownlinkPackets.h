#pragma once

#include "tlv_sdk/src/client/core/media/video/Packet.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Datagrams a video downlink receives from the far end, for the downlink stream and channel tests.
namespace tlv::test::downlink {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kVp8 = 100;

// A whole VP8 inter frame in one packet (marker set) of `size` bytes: RTP header, a payload
// descriptor with a 7-bit picture id, a frame byte and padding.
inline Bytes interFramePacket(std::uint32_t ssrc, std::uint16_t sequence, std::uint32_t timestamp,
                              std::size_t size = 100) {
    Bytes bytes(size, 0);
    bytes[0] = 0x80;
    bytes[1] = 0x80 | kVp8;
    utils::rtp::writeU16(bytes.data() + 2, sequence);
    utils::rtp::writeU32(bytes.data() + 4, timestamp);
    utils::rtp::writeU32(bytes.data() + 8, ssrc);
    bytes[12] = 0x90;  // X, S, partition 0
    bytes[13] = 0x80;  // I
    bytes[14] = static_cast<std::uint8_t>(sequence & 0x7F);
    bytes[15] = 0x01;  // frame-type bit: inter frame
    return bytes;
}

// An RTCP packet of `type` from `senderSsrc` with `words` 32-bit words after the first.
inline Bytes rtcpPacket(std::uint8_t type, std::uint32_t senderSsrc, std::uint16_t words) {
    Bytes bytes(4 * (words + 1), 0);
    bytes[0] = 0x80;
    bytes[1] = type;
    utils::rtp::writeU16(bytes.data() + 2, words);
    utils::rtp::writeU32(bytes.data() + 4, senderSsrc);
    return bytes;
}

inline Bytes receiverReport(std::uint32_t senderSsrc) { return rtcpPacket(201, senderSsrc, 1); }
inline Bytes senderReport(std::uint32_t senderSsrc) { return rtcpPacket(200, senderSsrc, 6); }

// Hands `bytes` to target.onPacket as the transport does: borrowed, arrived at `arrival`.
template <typename Target>
void deliver(Target& target, Bytes bytes, std::uint64_t arrival) {
    media::video::Packet packet(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    packet.pts = arrival;
    target.onPacket(packet);
}

inline bool isPli(const Bytes& bytes) {
    return bytes.size() == 12 && bytes[1] == 206 && (bytes[0] & 0x1F) == 1;
}

}  // namespace tlv::test::downlink
