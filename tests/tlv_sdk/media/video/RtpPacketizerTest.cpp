/*
 * Feeds hand-built packets and receiver reports to an RtpPacketizer and checks what comes out:
 * header bytes, packet fields and RTCP reports. The fixture's three handlers sort the results into
 * vectors: onPacketSent ends in the handler for packets with the send-time extension,
 * onPlainPacketSent in the one for packets without it, and sender reports arrive as RTCP bytes on
 * the side. Both send paths draw on one packetizer state, so the order of sends within a test
 * decides the time stamps, sequence numbers and reports it expects.
 */
#include "tlv_sdk/src/client/core/media/video/RtpPacketizer.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tlv::media::video {
namespace {

using utils::rtp::readU16;
using utils::rtp::readU32;
using utils::rtp::writeU16;
using utils::rtp::writeU32;

constexpr std::uint32_t kSsrc = 0x11223344;
constexpr std::uint8_t kVp8 = 100;
constexpr std::uint64_t kCaptureTime = 1765584000000000;

// The 0xAB fill marks every byte the packetizer has not written, so a test can see exactly where
// the header ends. Room is reserved before the size is set and the data filled.
std::shared_ptr<Packet> outgoing(std::uint64_t pts, std::uint32_t size = 40, bool last = false) {
    auto packet = std::make_shared<Packet>();
    packet->reserve(Packet::kOutgoingSize);
    packet->size = size;
    packet->pts = pts;
    packet->isLastFragment = last ? 1 : 0;
    std::fill(packet->data, packet->data + size, 0xAB);
    return packet;
}

class RtpPacketizerTest : public ::testing::Test {
protected:
    RtpPacketizerTest() {
        packetizer.extendedPacketHandler = [this](const std::shared_ptr<Packet>& p) { extended.push_back(p); };
        packetizer.plainPacketHandler = [this](const std::shared_ptr<Packet>& p) { plain.push_back(p); };
        // The RTCP packet comes by reference, not as a shared pointer, so its bytes are copied
        // here to be read after the call.
        packetizer.rtcpHandler = [this](Packet& p) { rtcp.emplace_back(p.data, p.data + p.size); };
    }

    RtpPacketizer packetizer{kSsrc, kVp8};
    std::vector<std::shared_ptr<Packet>> extended;
    std::vector<std::shared_ptr<Packet>> plain;
    std::vector<std::vector<std::uint8_t>> rtcp;
};

TEST_F(RtpPacketizerTest, StampingCarriesTheUnspentFractionOfATick) {
    // Read before the first send: the first packet is stamped with this base itself, so its row
    // expects 0 ticks.
    const std::uint32_t base = packetizer.rtpTimestamp();
    // The rows build on each other, because each step is measured from the stamp time the row
    // before left. At offset 23 the stamp time stands at 11, so 12 us are open: one more tick,
    // total 2, and the stamp time moves to 22.
    const struct {
        std::uint64_t ptsOffset;
        std::uint32_t ticks;          // since the first packet
        std::uint64_t stampedOffset;  // lastStampTime - first pts
    } steps[] = {
        {0, 0, 0},
        {0, 0, 0},     // same pts, same timestamp
        {5, 0, 0},     // under a tick: nothing spent, the 5 us count again
        {12, 1, 11},   // 12 us = 1.08 ticks: one tick of 11 us
        {23, 2, 22},
        {1000011, 90001, 1000010},  // 89999 ticks spend 999988 of the 999989 us
    };
    for (const auto& step : steps) {
        auto packet = outgoing(kCaptureTime + step.ptsOffset);
        packetizer.onPlainPacketSent(packet);
        EXPECT_EQ(packet->rtpTimestamp, base + step.ticks) << step.ptsOffset;
        EXPECT_EQ(readU32(packet->data + 4), base + step.ticks) << step.ptsOffset;
        // Sending rewrites pts to the stamp time, which lags the capture time by the part of a
        // tick not yet spent.
        EXPECT_EQ(packet->pts, kCaptureTime + step.stampedOffset) << step.ptsOffset;
    }
}

TEST_F(RtpPacketizerTest, RtpTimestampWrapsModulo32Bits) {
    auto first = outgoing(kCaptureTime);
    packetizer.onPlainPacketSent(first);
    // 2^32 ticks of 90 kHz later lands on the same timestamp.
    const std::uint64_t wrap = (std::uint64_t{1} << 32) * 1000000 / 90000 + 1;
    // The + 1 makes up for the integer division. 2^32 ticks last 47721858844.4 us; the truncated
    // value would give one tick too few, while 47721858845 us give exactly 2^32, which is 0 modulo
    // 32 bits.
    auto later = outgoing(kCaptureTime + wrap);
    packetizer.onPlainPacketSent(later);
    EXPECT_EQ(later->rtpTimestamp, first->rtpTimestamp);
}

// A capture clock jumping by a century either way counts as the longest step, without
// overflowing the tick count.
TEST_F(RtpPacketizerTest, ClockJumpsOfYearsAreClamped) {
    constexpr std::uint64_t kCentury = std::uint64_t{100} * 365 * 24 * 3600 * 1000000;
    // The cast keeps the low 32 bits, enough for adding to or subtracting from a time stamp that
    // wraps at 32 bits.
    const auto clampedTicks = static_cast<std::uint32_t>(RtpPacketizer::kMaxStampStepUs * 90000 / 1000000);
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        // Each direction needs a packetizer without a stamp time, or the second round would
        // measure its step from the first. The plain handler must be set because an empty one
        // throws.
        RtpPacketizer fresh{kSsrc, kVp8};
        fresh.plainPacketHandler = [](const std::shared_ptr<Packet>&) {};
        fresh.rtcpHandler = [](Packet&) {};
        // Starting a century late leaves room to go back: a century is about 3.15e15 us, more than
        // kCaptureTime, so subtracting it from kCaptureTime would wrap below zero.
        const std::uint64_t start = kCaptureTime + kCentury;
        auto first = outgoing(start);
        fresh.onPlainPacketSent(first);
        auto jumped = outgoing(forward ? start + kCentury : start - kCentury);
        fresh.onPlainPacketSent(jumped);
        EXPECT_EQ(jumped->rtpTimestamp, forward ? first->rtpTimestamp + clampedTicks : first->rtpTimestamp - clampedTicks);
    }
}

TEST_F(RtpPacketizerTest, HeaderWithAndWithoutTheSendTimeExtension) {
    auto withExtension = outgoing(kCaptureTime, 40, true);
    packetizer.onPacketSent(withExtension);
    ASSERT_EQ(extended.size(), 1u);
    const std::uint8_t* bytes = withExtension->data;
    EXPECT_EQ(bytes[0], 0x90);  // version 2, extension
    EXPECT_EQ(bytes[1], 0x80 | kVp8);
    EXPECT_EQ(readU32(bytes + 8), kSsrc);
    // The 12-byte fixed header is followed by a 4-byte extension header announcing one word, and
    // that word: 0x22 is id 2 with three value bytes, all zero at this point. 12 + 4 + 4 = 20 is
    // where the payload begins.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes + 12, bytes + 20),
              (std::vector<std::uint8_t>{0xBE, 0xDE, 0x00, 0x01, 0x22, 0x00, 0x00, 0x00}));
    EXPECT_EQ(bytes[20], 0xAB);  // payload untouched from byte 20
    EXPECT_EQ(withExtension->type, kVp8);
    EXPECT_EQ(withExtension->sequenceNumber, readU16(bytes + 2));

    auto withoutExtension = outgoing(kCaptureTime + 1000, 40, false);
    withoutExtension->data[0] = 0xFF;  // stale bits are overwritten
    withoutExtension->data[1] = 0xFF;
    packetizer.onPlainPacketSent(withoutExtension);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(withoutExtension->data[0], 0x80);
    EXPECT_EQ(withoutExtension->data[1], kVp8);
    EXPECT_EQ(withoutExtension->data[12], 0xAB);
    // Both send paths count in one sequence. The cast keeps the check right when the first number
    // is 65535 and the next is 0.
    EXPECT_EQ(withoutExtension->sequenceNumber, static_cast<std::uint16_t>(withExtension->sequenceNumber + 1));
}

TEST_F(RtpPacketizerTest, PayloadTypeChangesWithTheOwner) {
    packetizer.setPayloadType(116);
    auto packet = outgoing(kCaptureTime);
    packetizer.onPlainPacketSent(packet);
    EXPECT_EQ(packet->data[1], 116);
    EXPECT_EQ(packet->type, 116);
}

TEST_F(RtpPacketizerTest, PacketTooShortForItsHeaderIsDropped) {
    // Each size is one byte short: 19 of the 20 bytes with the extension, 11 of the 12 without. No
    // report may appear either, although a first packet that is sent brings one.
    packetizer.onPacketSent(outgoing(kCaptureTime, 19));
    packetizer.onPlainPacketSent(outgoing(kCaptureTime, 11));
    EXPECT_TRUE(extended.empty());
    EXPECT_TRUE(plain.empty());
    EXPECT_TRUE(rtcp.empty());
}

TEST_F(RtpPacketizerTest, SenderReportsFollowEveryTwoSecondsOfRtpTime) {
    // Steps of 100 ms are 9000 ticks. The packet at 2000 ms is exactly 180000 ticks after the
    // first report and brings none; the one at 2100 ms, at 189000, does.
    for (std::uint64_t ms = 0; ms <= 4100; ms += 100) {
        packetizer.onPlainPacketSent(outgoing(kCaptureTime + ms * 1000));
    }
    // First packet, then more than 180000 ticks after it (2.1 s), then after that (4.2 s not reached).
    ASSERT_EQ(rtcp.size(), 2u);
    for (const auto& report : rtcp) {
        EXPECT_EQ(report[1], 200);
        EXPECT_EQ(readU32(report.data() + 4), kSsrc);
    }
    // The 21 are the packets from 0 to 2000 ms: the packet that triggers the report is not yet
    // counted in it.
    EXPECT_EQ(readU32(rtcp[1].data() + 20), 21u);  // packets before the second report
}

TEST_F(RtpPacketizerTest, ResetDrawsANewBaseAndRestartsTheTime) {
    // Gives the session a packet count and a stamp time, so that the checks after reset have
    // something to see cleared.
    packetizer.onPlainPacketSent(outgoing(kCaptureTime));
    std::vector<std::uint32_t> bases;
    for (int i = 0; i < 4; ++i) {
        packetizer.reset();
        EXPECT_EQ(packetizer.lastStampTime(), 0u);
        EXPECT_LT(packetizer.rtpTimestamp(), 0x80000000u);
        bases.push_back(packetizer.rtpTimestamp());
    }
    // std::unique only finds equal neighbours, hence the sort; it returns the end when no two
    // bases are equal.
    std::sort(bases.begin(), bases.end());
    EXPECT_EQ(std::unique(bases.begin(), bases.end()), bases.end());
    EXPECT_EQ(packetizer.session()->senderState()->packetCount, 0u);
}

TEST_F(RtpPacketizerTest, EmptyPacketHandlerRaisesBadCall) {
    packetizer.plainPacketHandler = nullptr;
    EXPECT_THROW(packetizer.onPlainPacketSent(outgoing(kCaptureTime)), std::bad_function_call);
}

// Builds a receiver report whose length field and real size can disagree. The field counts 32-bit
// words less one, so 7 claims 32 bytes and 1 claims 8. The size must be at least 8; below 32 the
// report block is left out, though the first byte still announces one.
std::vector<std::uint8_t> receiverReportBytes(std::uint16_t lengthField, std::size_t size, std::uint32_t lsr,
                                              std::uint32_t dlsr) {
    std::vector<std::uint8_t> bytes(size, 0);
    bytes[0] = 0x81;
    bytes[1] = 201;
    writeU16(&bytes[2], lengthField);
    writeU32(&bytes[4], 0xCAFE);
    if (size >= 32) {
        writeU32(&bytes[8], kSsrc);
        bytes[12] = 64;  // a quarter lost
        // The cumulative loss is a 24-bit big-endian number, here 0x010203.
        bytes[13] = 0x01;
        bytes[14] = 0x02;
        bytes[15] = 0x03;
        writeU32(&bytes[20], 1234);  // jitter
        writeU32(&bytes[24], lsr);
        writeU32(&bytes[28], dlsr);
    }
    return bytes;
}

TEST_F(RtpPacketizerTest, ReceiverReportGivesLossJitterAndRoundTrip) {
    std::vector<std::vector<std::int32_t>> reports;
    packetizer.receiverReportHandler = [&](std::int32_t lost, std::int32_t fraction, std::int32_t jitter,
                                           std::int32_t rtt) { reports.push_back({lost, fraction, jitter, rtt}); };
    const std::uint32_t now = rtcp::middleBits(rtcp::toNtpTime(kCaptureTime));

    // These times count 1/65536 s. The report echoes a time 32768 units (500 ms) ago and says
    // 16384 (250 ms) of that were spent at the receiver, which leaves a round trip of 250 ms.
    auto full = receiverReportBytes(7, 32, now - 32768, 16384);
    Packet packet(full.data(), static_cast<std::uint32_t>(full.size()));
    // The arrival time is the end point of the round trip, so it must be the same instant that now
    // was taken from.
    packet.pts = kCaptureTime;
    packetizer.onReceiverReport(packet);

    auto empty = receiverReportBytes(1, 8, 0, 0);
    packetizer.onReceiverReport(Packet(empty.data(), 8));
    // Claims 32 bytes but is handed over with 28, so the block's last field is missing and nothing
    // may be reported.
    auto cut = receiverReportBytes(7, 32, 1, 1);
    packetizer.onReceiverReport(Packet(cut.data(), 28));

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (std::vector<std::int32_t>{0x010203, 64, 1234, 250}));

    packetizer.receiverReportHandler = nullptr;  // skipped, not an error
    packetizer.onReceiverReport(packet);
}

}  // namespace
}  // namespace tlv::media::video
