#include "tests/tlv_sdk/ratecontrol/TestPackets.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"

#include <stdexcept>

namespace tlv::media::test {

using tlv::utils::rtp::writeU16;
using tlv::utils::rtp::writeU32;

Packet rtpPacket(std::uint32_t ssrc, std::uint16_t sequence, std::uint32_t timestamp,
                 std::optional<std::int32_t> transmissionOffset, std::size_t length) {
    if (length < 20) {
        throw std::invalid_argument("test RTP packets carry at least the header and extension");
    }
    Packet packet(length, 0);
    packet[0] = transmissionOffset ? 0x90 : 0x80;
    packet[1] = 100;
    writeU16(&packet[2], sequence);
    writeU32(&packet[4], timestamp);
    writeU32(&packet[8], ssrc);
    if (transmissionOffset) {
        writeU16(&packet[12], 0xBEDE);
        writeU16(&packet[14], 1);
        packet[16] = 0x22;
        const auto offset = static_cast<std::uint32_t>(*transmissionOffset);
        packet[17] = static_cast<std::uint8_t>(offset >> 16);
        packet[18] = static_cast<std::uint8_t>(offset >> 8);
        packet[19] = static_cast<std::uint8_t>(offset);
    }
    return packet;
}

Packet senderReport(std::uint32_t ssrc, std::int64_t ntpMicros, std::uint32_t rtpTimestamp) {
    Packet packet(28, 0);
    packet[0] = 0x80;
    packet[1] = 200;
    writeU16(&packet[2], 6);
    writeU32(&packet[4], ssrc);
    const std::uint64_t ntp = tlv::media::rtcp::toNtpTime(ntpMicros);
    writeU32(&packet[8], static_cast<std::uint32_t>(ntp >> 32));
    writeU32(&packet[12], static_cast<std::uint32_t>(ntp));
    writeU32(&packet[16], rtpTimestamp);
    return packet;
}

Packet receiverReport(std::uint32_t senderSsrc, const ReportBlock& block) {
    Packet packet(32, 0);
    packet[0] = 0x81;
    packet[1] = 201;
    writeU16(&packet[2], 7);
    writeU32(&packet[4], senderSsrc);
    writeU32(&packet[8], block.sourceSsrc);
    packet[12] = block.fractionLost;
    writeU32(&packet[16], block.highestSequence);
    writeU32(&packet[24], block.lsr);
    writeU32(&packet[28], block.dlsr);
    return packet;
}

Packet extendedReport(std::uint32_t senderSsrc, std::uint32_t sourceSsrc, std::uint16_t beginSequence,
                      std::uint16_t endSequence, std::uint32_t lostPackets) {
    Packet packet(48, 0);
    packet[0] = 0x80;
    packet[1] = 207;
    writeU16(&packet[2], 11);
    writeU32(&packet[4], senderSsrc);
    packet[8] = 6;  // statistics summary block
    writeU16(&packet[10], 9);
    writeU32(&packet[12], sourceSsrc);
    writeU16(&packet[16], beginSequence);
    writeU16(&packet[18], endSequence);
    writeU32(&packet[20], lostPackets);
    return packet;
}

}  // namespace tlv::media::test
