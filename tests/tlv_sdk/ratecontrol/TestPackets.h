#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// RTP and RTCP packets as a remote peer would send them.
namespace tlv::media::test {

using Packet = std::vector<std::uint8_t>;

// An RTP packet of `length` bytes; with a transmission time offset it carries the 0xBEDE
// extension with the ID 2 element right after the fixed header.
Packet rtpPacket(std::uint32_t ssrc, std::uint16_t sequence, std::uint32_t timestamp,
                 std::optional<std::int32_t> transmissionOffset, std::size_t length);

// SR without report blocks.
Packet senderReport(std::uint32_t ssrc, std::int64_t ntpMicros, std::uint32_t rtpTimestamp);

struct ReportBlock {
    std::uint32_t sourceSsrc = 0;
    std::uint8_t fractionLost = 0;
    std::uint32_t highestSequence = 0;
    std::uint32_t lsr = 0;
    std::uint32_t dlsr = 0;
};
// RR with exactly one report block.
Packet receiverReport(std::uint32_t senderSsrc, const ReportBlock& block);

// XR with one statistics summary block.
Packet extendedReport(std::uint32_t senderSsrc, std::uint32_t sourceSsrc, std::uint16_t beginSequence,
                      std::uint16_t endSequence, std::uint32_t lostPackets);

}  // namespace tlv::media::test
