/*
 * Builds small RTCP packets byte by byte in network order and tells captured packets apart by
 * their second byte. The three predicates have the signature ofKind expects, so one of them can be
 * passed to it to pull one kind out of a mixed capture, with the packets copied in their original
 * order.
 */
#pragma once

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace tlv::test {

using Bytes = std::vector<std::uint8_t>;

struct ReportBlock {
    std::uint32_t sourceSsrc = 0;
    std::uint8_t fractionLost = 0;
    std::uint32_t cumulativeLost = 0;
    std::uint32_t jitter = 0;  // clock ticks
    std::uint32_t lastSenderReport = 0;
    std::uint32_t delaySinceLastSenderReport = 0;  // 1/65536 s
};

// A receiver report with the block.
inline Bytes receiverReport(std::uint32_t senderSsrc, const ReportBlock& block) {
    // 8 bytes of header and sender SSRC plus one 24-byte block. Bytes 16 to 19, the highest
    // sequence number received, are not written below and stay zero.
    Bytes packet(32, 0);
    packet[0] = 0x81;
    packet[1] = 201;
    // RTCP lengths count 32-bit words less one: 32 / 4 - 1 = 7.
    utils::rtp::writeU16(&packet[2], 7);
    utils::rtp::writeU32(&packet[4], senderSsrc);
    utils::rtp::writeU32(&packet[8], block.sourceSsrc);
    // The fraction fills the top byte and the count the lower 24 bits, so 64 and 5 give
    // 0x40000005. A count above 0xFFFFFF would run into the fraction.
    utils::rtp::writeU32(&packet[12], (std::uint32_t{block.fractionLost} << 24) | block.cumulativeLost);
    utils::rtp::writeU32(&packet[20], block.jitter);
    utils::rtp::writeU32(&packet[24], block.lastSenderReport);
    utils::rtp::writeU32(&packet[28], block.delaySinceLastSenderReport);
    return packet;
}

// An RTCP packet of that type carrying only the sender's SSRC.
inline Bytes rtcpHeaderOnly(std::uint8_t type, std::uint32_t senderSsrc) {
    Bytes packet(8, 0);
    packet[0] = 0x80;
    packet[1] = type;
    utils::rtp::writeU16(&packet[2], 1);
    utils::rtp::writeU32(&packet[4], senderSsrc);
    return packet;
}

inline bool isSenderReport(const Bytes& packet) { return packet.size() >= 2 && packet[1] == 200; }
inline bool isReceiverReport(const Bytes& packet) { return packet.size() >= 2 && packet[1] == 201; }
// In RTP this byte is the marker bit and payload type. A marked packet of payload type 72 to 79
// reads as 200 to 207 and does not count as RTP here.
inline bool isRtp(const Bytes& packet) { return packet.size() >= 12 && (packet[1] < 200 || packet[1] > 207); }

inline std::vector<Bytes> ofKind(const std::vector<Bytes>& packets, bool (*kind)(const Bytes&)) {
    std::vector<Bytes> selected;
    std::copy_if(packets.begin(), packets.end(), std::back_inserter(selected), kind);
    return selected;
}

}  // namespace tlv::test
