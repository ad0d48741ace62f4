#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace tlv::utils::rtp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An RTCP packet of `size` bytes with the given first byte, type, length field and SSRC.
Bytes rtcp(std::uint8_t first, std::uint8_t type, std::uint16_t lengthField, std::size_t size,
           std::uint32_t ssrc = 0x11223344) {
    Bytes packet(size, 0);
    packet[0] = first;
    packet[1] = type;
    packet[2] = static_cast<std::uint8_t>(lengthField >> 8);
    packet[3] = static_cast<std::uint8_t>(lengthField);
    if (size >= 8) {
        packet[4] = ssrc >> 24;
        packet[5] = ssrc >> 16;
        packet[6] = ssrc >> 8;
        packet[7] = ssrc;
    }
    return packet;
}

Bytes senderReport(std::uint16_t lengthField, std::size_t size) { return rtcp(0x80, 200, lengthField, size); }
Bytes receiverReport(std::uint16_t lengthField, std::size_t size) { return rtcp(0x81, 201, lengthField, size); }

Bytes app(const char* name, std::uint16_t lengthField = 4, std::size_t size = 20) {
    Bytes packet = rtcp(0x80, 204, lengthField, size);
    std::copy(name, name + 4, packet.begin() + 8);
    return packet;
}

Bytes remb(std::uint32_t mediaSsrc = 0, std::uint8_t first = 0x8F) {
    Bytes packet = rtcp(first, 206, 5, 24);
    packet[8] = mediaSsrc >> 24;
    packet[11] = mediaSsrc;
    std::copy_n("REMB", 4, packet.begin() + 12);
    return packet;
}

Bytes nack() { return rtcp(0x81, 205, 3, 16); }
Bytes pli() { return rtcp(0x81, 206, 2, 12); }

Bytes rtpPacket(std::uint32_t ssrc) {
    Bytes packet(20, 0);
    packet[0] = 0x80;
    packet[1] = 96;
    packet[8] = ssrc >> 24;
    packet[9] = ssrc >> 16;
    packet[10] = ssrc >> 8;
    packet[11] = ssrc;
    return packet;
}

TEST(RtcpPackets, RtcpIsTheSecondByte200To207OfAPacketOfFourBytesOrMore) {
    const Bytes sr = {0x80, 200, 0, 6};
    const Bytes rtp96 = {0x80, 96, 0, 6};
    const Bytes type208 = {0x80, 208, 0, 6};
    EXPECT_TRUE(isRtcp(sr.data(), 4));
    EXPECT_FALSE(isRtcp(sr.data(), 3));
    EXPECT_FALSE(isRtcp(rtp96.data(), 4));
    EXPECT_FALSE(isRtcp(type208.data(), 4));
}

TEST(RtcpPackets, SenderReportsWithNoneOrOneBlock) {
    EXPECT_TRUE(isRtcpSenderReport(senderReport(6, 28).data(), 28));
    EXPECT_TRUE(isRtcpSenderReport(senderReport(12, 52).data(), 52));
    EXPECT_FALSE(isRtcpSenderReport(senderReport(6, 27).data(), 27));
    EXPECT_FALSE(isRtcpSenderReport(senderReport(12, 51).data(), 51));
    EXPECT_FALSE(isRtcpSenderReport(senderReport(18, 76).data(), 76));
    EXPECT_FALSE(isRtcpSenderReport(receiverReport(6, 28).data(), 28));
    EXPECT_FALSE(isRtcpSenderReport(senderReport(6, 28).data(), 3));
}

TEST(RtcpPackets, ReceiverReportsAndTheirBlockSsrc) {
    Bytes empty = receiverReport(1, 8);
    EXPECT_TRUE(isRtcpReceiverReport(empty.data(), empty.size()));
    EXPECT_FALSE(getReportBlockSsrc(empty.data(), empty.size()));

    Bytes withBlock = receiverReport(7, 32);
    withBlock[8] = 0xCA;
    withBlock[11] = 0xFE;
    EXPECT_TRUE(isRtcpReceiverReport(withBlock.data(), withBlock.size()));
    EXPECT_EQ(getReportBlockSsrc(withBlock.data(), withBlock.size()), 0xCA0000FEu);

    EXPECT_FALSE(isRtcpReceiverReport(withBlock.data(), 31));
    EXPECT_FALSE(getReportBlockSsrc(withBlock.data(), 31));
    EXPECT_FALSE(isRtcpReceiverReport(empty.data(), 7));
}

TEST(RtcpPackets, AppPacketsAndTheirNames) {
    Bytes rrcs = app("RRCS");
    EXPECT_TRUE(isRtcpApp(rrcs.data(), rrcs.size()));
    EXPECT_TRUE(isRtcpAppWithName(rrcs.data(), rrcs.size(), "RRCS"));
    EXPECT_FALSE(isRtcpAppWithName(rrcs.data(), rrcs.size(), "RRCX"));
    EXPECT_FALSE(isRtcpAppWithName(rrcs.data(), rrcs.size(), "RRC"));
    EXPECT_EQ(getRtcpAppName(rrcs.data(), rrcs.size()), "RRCS");
    EXPECT_EQ(getRtcpAppName(rrcs.data(), 11), "");
    EXPECT_EQ(getRtcpAppName(pli().data(), 12), "");
}

TEST(RtcpPackets, Remb) {
    EXPECT_TRUE(isRemb(remb().data(), 24));
    EXPECT_FALSE(isRemb(remb().data(), 23));
    EXPECT_FALSE(isRemb(remb(0x1234).data(), 24)) << "non-zero media SSRC";
    EXPECT_FALSE(isRemb(remb(0, 0xAF).data(), 24)) << "padding bit";
    EXPECT_FALSE(isRemb(remb(0, 0x4F).data(), 24)) << "version 1";
    EXPECT_FALSE(isRemb(remb(0, 0x81).data(), 24)) << "FMT 1 is a PLI";
    Bytes notRemb = remb();
    notRemb[15] = 'X';
    EXPECT_FALSE(isRemb(notRemb.data(), notRemb.size()));
}

TEST(RtcpPackets, Xr) {
    EXPECT_TRUE(isRtcpXr(rtcp(0x80, 207, 1, 8).data(), 8));
    EXPECT_FALSE(isRtcpXr(rtcp(0x80, 207, 1, 8).data(), 7));
}

TEST(RtcpPackets, BodyFollowsTheTwelveByteHeadAsDeclared) {
    Bytes rrcs = app("RRCS", 4, 20);
    const RtcpBody body = getRtcpBody(rrcs.data(), rrcs.size());
    EXPECT_EQ(body.data, rrcs.data() + 12);
    EXPECT_EQ(body.length, 8u);

    EXPECT_EQ(getRtcpBody(rrcs.data(), 19).data, nullptr) << "declared beyond the buffer";
    Bytes headOnly = app("RRCS", 2, 12);
    EXPECT_EQ(getRtcpBody(headOnly.data(), headOnly.size()).data, nullptr);
    EXPECT_EQ(getRtcpBody(rtpPacket(1).data(), 20).data, nullptr);
}

struct SsrcCase {
    const char* name;
    Bytes packet;
    bool found;
    std::uint32_t ssrc;
};

TEST(RtcpPackets, SsrcOfRtcpAndRtpPackets) {
    const std::vector<SsrcCase> cases = {
        {"SR", senderReport(6, 28), true, 0x11223344},
        {"RR", receiverReport(7, 32), true, 0x11223344},
        {"APP", app("RRCS"), true, 0x11223344},
        {"NACK", nack(), true, 0x11223344},
        {"PLI", pli(), true, 0x11223344},
        {"REMB", remb(), true, 0x11223344},
        {"XR", rtcp(0x80, 207, 1, 8), true, 0x11223344},
        {"RTP", rtpPacket(0xDEADBEEF), true, 0xDEADBEEF},
        {"short SR", senderReport(6, 20), false, 0},
        {"short PLI", rtcp(0x81, 206, 2, 11), false, 0},
        {"SDES", rtcp(0x81, 202, 2, 12), false, 0},
        {"BYE", rtcp(0x81, 203, 1, 8), false, 0},
        {"short RTP", Bytes(11, 0x80), false, 0},
        {"RTP version 1", Bytes(12, 0x40), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t ssrc = 0;
        EXPECT_EQ(getRtcpSsrc(c.packet.data(), c.packet.size(), ssrc), c.found);
        if (c.found) {
            EXPECT_EQ(ssrc, c.ssrc);
        }
    }
}

TEST(RtcpPackets, SsrcFailuresAreLogged) {
    test::LogCapture log;
    std::uint32_t ssrc = 0;
    Bytes sdes = rtcp(0x81, 202, 2, 12);
    EXPECT_FALSE(getRtcpSsrc(sdes.data(), sdes.size(), ssrc));
    EXPECT_TRUE(log.contains(logging::WARN, "Wrong RTCP packet type 202"));
    Bytes garbage(12, 0);
    EXPECT_FALSE(getRtcpSsrc(garbage.data(), garbage.size(), ssrc));
    EXPECT_TRUE(log.contains(logging::WARN, "Unknown packet type. Could not get SSRC"));
}

}  // namespace
}  // namespace tlv::utils::rtp
