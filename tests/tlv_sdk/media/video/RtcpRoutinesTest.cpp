#include "tlv_sdk/src/client/core/media/video/RtcpRoutines.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tlv::media::rtcp {
namespace {

using utils::rtp::writeU16;
using utils::rtp::writeU32;

std::vector<std::uint8_t> receiverReport(std::uint16_t lengthField, std::size_t bytes) {
    std::vector<std::uint8_t> packet(bytes, 0);
    packet[0] = 0x81;
    packet[1] = 201;
    writeU16(&packet[2], lengthField);
    return packet;
}

std::array<std::uint8_t, kReportBlockSize> block(std::uint32_t lsr, std::uint32_t dlsr) {
    std::array<std::uint8_t, kReportBlockSize> bytes{};
    writeU32(&bytes[16], lsr);
    writeU32(&bytes[20], dlsr);
    return bytes;
}

TEST(RtcpRoutines, ReceiverReportsAreRecognisedByTypeLengthFieldAndSize) {
    const struct {
        std::uint16_t lengthField;
        std::size_t bytes;
        bool report;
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
            EXPECT_EQ(reportBlockOf(report), c.block ? packet.data() + 8 : nullptr);
        }
    }
    auto senderReport = receiverReport(7, 32);
    senderReport[1] = 200;
    EXPECT_EQ(asReceiverReport(senderReport.data(), senderReport.size()), nullptr);
}

TEST(RtcpRoutines, RoundTripTimeAndItsZeroCases) {
    const std::int64_t arrival = 1765584000000000;  // a whole second
    const std::uint32_t now = middleBits(toNtpTime(arrival));
    const struct {
        std::uint32_t lsr, dlsr;
        std::int32_t rttMs;
    } cases[] = {
        {now - 32768, 16384, 250},  // report 0.5 s ago, held 0.25 s
        {now - 1, 0, 0},            // 0.015 ms rounds down
        {now - 33, 0, 1},           // 0.504 ms rounds up
        {0, 0, 0},                  // no sender report seen yet
        {now + 10, 5, 0},           // answer before the report: not a wrap
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundTripMs(block(c.lsr, c.dlsr).data(), arrival), c.rttMs) << c.lsr << " " << c.dlsr;
    }
}

TEST(RtcpRoutines, RoundTripTimeAcrossAWrapOfTheMiddleWord) {
    // The 16-bit seconds of the middle word roll over between report and answer.
    const std::int64_t arrival = 1765584000000000;
    const std::uint32_t now = middleBits(toNtpTime(arrival));
    const std::uint32_t sinceWrap = now & 0xFFFF0000u;  // whole seconds into this 65536 s period
    const std::int64_t atWrap = arrival - std::int64_t{sinceWrap >> 16} * 1000000;
    const std::int64_t answer = atWrap + 100000;  // 0.1 s after the wrap
    ASSERT_LT(middleBits(toNtpTime(answer)), 0x10000u);
    // Report sent 0.3 s before the wrap, answered after 0.15 s: 250 ms round trip.
    const std::uint32_t lsr = 0u - 0x4CCCu;  // 0.3 s before 0
    const std::uint32_t dlsr = 0x2666u;      // 0.15 s
    EXPECT_EQ(roundTripMs(block(lsr, dlsr).data(), answer), 250);
}

}  // namespace
}  // namespace tlv::media::rtcp
