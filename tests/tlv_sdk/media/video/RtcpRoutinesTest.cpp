/*
 * Builds minimal RTCP packets byte by byte to pin down which ones asReceiverReport accepts and
 * where reportBlockOf finds the block. Type, length field and real size must agree before a block
 * is looked for.
 */
#include "tlv_sdk/src/client/core/media/video/RtcpRoutines.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <gtest/gtest.h>

#include <vector>

namespace tlv::media::rtcp {
namespace {

using utils::rtp::writeU16;

std::vector<std::uint8_t> receiverReport(std::uint16_t lengthField, std::size_t bytes) {
    std::vector<std::uint8_t> packet(bytes, 0);
    packet[0] = 0x81;
    packet[1] = 201;
    writeU16(&packet[2], lengthField);
    return packet;
}

TEST(RtcpRoutines, ReceiverReportsAreRecognisedByTypeLengthFieldAndSize) {
    const struct {
        std::uint16_t lengthField;
        std::size_t bytes;
        bool report;
        // Length 7 announces (7 + 1) * 4 = 32 bytes, so 28 are too few; length 2 matches its 12
        // bytes yet is refused.
        bool block;
    } cases[] = {
        {1, 8, true, false}, {7, 32, true, true}, {7, 28, false, false},
        {2, 12, false, false}, {1, 7, false, false},
    };
    for (const auto& c : cases) {
        const auto packet = receiverReport(c.lengthField, c.bytes);
        const std::uint8_t* report = asReceiverReport(packet.data(), packet.size());
        EXPECT_EQ(report != nullptr, c.report) << c.lengthField << "/" << c.bytes;
        if (report) {
            // The block starts after the 8 bytes of header and sender SSRC.
            EXPECT_EQ(reportBlockOf(report), c.block ? packet.data() + 8 : nullptr);
        }
    }
    auto senderReport = receiverReport(7, 32);
    senderReport[1] = 200;
    EXPECT_EQ(asReceiverReport(senderReport.data(), senderReport.size()), nullptr);
}

}  // namespace
}  // namespace tlv::media::rtcp
