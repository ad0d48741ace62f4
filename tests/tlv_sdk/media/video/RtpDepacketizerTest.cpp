// Received datagrams of one remote video stream into pooled packets: SSRC and version checks,
// RED removal, send time, receiver reports, and capture times from sender reports.
#include "tlv_sdk/src/client/core/media/video/RtpDepacketizer.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"

#include "tests/tlv_sdk/media/video/ManualClock.h"
#include "tests/tlv_sdk/media/video/VideoStreamConstants.h"

#include <gtest/gtest.h>

namespace tlv::media::video {
namespace {

using namespace test::video_stream;
using utils::rtp::writeU16;
using utils::rtp::writeU32;

constexpr std::uint32_t kLocalSsrc = 0xC0FFEE;
constexpr std::int64_t kWallClock = 1765584000000000;

// Writes the fixed 12-byte header without CSRCs, extension or padding. The helpers below set the
// matching bits in byte 0 when they append those parts, so they must be called in wire order,
// before the payload is added.
Bytes rtpHeader(std::uint8_t payloadType, bool marker, std::uint16_t sequence, std::uint32_t timestamp,
                std::uint32_t ssrc = kSsrc) {
    Bytes bytes(12);
    bytes[0] = 0x80;
    bytes[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | payloadType);
    writeU16(&bytes[2], sequence);
    writeU32(&bytes[4], timestamp);
    writeU32(&bytes[8], ssrc);
    return bytes;
}

// Adds the one-byte extension with a send-time element of the given length nibble.
void addSendTime(Bytes& packet, std::uint32_t value, std::uint8_t lengthNibble = 2) {
    // Sets the X bit; without it the eight bytes appended here would count as payload.
    packet[0] |= 0x10;
    // 0xBEDE marks the one-byte form and the next two bytes say one word follows. That word is the
    // element header, with id 2 in the high nibble and the data length minus one in the low
    // nibble, then 24 bits of value. Nibble 2 therefore means three bytes.
    const Bytes extension = {0xBE, 0xDE, 0, 1, static_cast<std::uint8_t>(0x20 | lengthNibble),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value)};
    packet.insert(packet.end(), extension.begin(), extension.end());
}

Bytes senderReport(std::int64_t wallClock, std::uint32_t rtpTimestamp, std::uint32_t ssrc = kSsrc) {
    Bytes bytes(28);
    bytes[0] = 0x80;
    bytes[1] = 200;
    // 28 bytes are seven words, and the length field holds one less. The packet and octet counts
    // at the end stay zero.
    writeU16(&bytes[2], 6);
    writeU32(&bytes[4], ssrc);
    // The 64-bit NTP time is split into seconds at byte 8 and the fraction at byte 12. Together
    // with the RTP timestamp at byte 16 it forms one sync point.
    const std::uint64_t ntp = rtcp::toNtpTime(wallClock);
    writeU32(&bytes[8], static_cast<std::uint32_t>(ntp >> 32));
    writeU32(&bytes[12], static_cast<std::uint32_t>(ntp));
    writeU32(&bytes[16], rtpTimestamp);
    return bytes;
}

// Drives one depacketizer with a clock the tests move by hand and gathers what it emits. The clock
// and the pool are declared before the depacketizer because its constructor takes both.
class RtpDepacketizerTest : public ::testing::Test {
protected:
    RtpDepacketizerTest() {
        depacketizer.packetOut = [this](const std::shared_ptr<Packet>& packet) { received.push_back(packet); };
    }

    void feed(const Bytes& bytes) { depacketizer.onRtp(bytes.data(), bytes.size()); }
    void report(const Bytes& bytes) { depacketizer.onRtcp(bytes.data(), bytes.size()); }

    // Capture time given to a packet of that RTP timestamp.
    std::uint64_t stamp(std::uint32_t rtpTimestamp) {
        auto packet = std::make_shared<Packet>();
        packet->rtpTimestamp = rtpTimestamp;
        // A value no test expects, so a result of 0 proves that stampCaptureTime cleared the field
        // and did not just leave it alone.
        packet->pts = 12345;
        depacketizer.stampCaptureTime(packet);
        return packet->pts;
    }

    test::ManualClock clock{kWallClock};
    std::shared_ptr<ObjectPool<Packet>> pool = std::make_shared<ObjectPool<Packet>>();
    RtpDepacketizer depacketizer{pool, kRed, kVp8, kFec, kSsrc, kLocalSsrc, clock.function()};
    std::vector<std::shared_ptr<Packet>> received;
};

TEST_F(RtpDepacketizerTest, RedPacketBecomesTheBlocksPacketWithItsMarker) {
    struct Case {
        bool marker;
        bool extension;
        std::uint8_t redByte;
    };
    for (const Case& c : {Case{true, false, 0x61}, Case{false, false, 0x61}, Case{true, true, kVp8},
                          Case{false, true, kFec}}) {
        SCOPED_TRACE(testing::Message() << "marker " << c.marker << " extension " << c.extension);
        received.clear();
        Bytes datagram = rtpHeader(kRed, c.marker, 0xFFFF, 0xABCDEF01);
        if (c.extension) {
            addSendTime(datagram, 5);
        }
        // 12 bytes, or 20 with the extension block; the RED header byte comes right after them.
        const std::size_t headerSize = datagram.size();
        datagram.push_back(c.redByte);
        Bytes payload(100);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            // A changing pattern makes a payload shifted by one byte fail the comparison, which a
            // constant fill would hide.
            payload[i] = static_cast<std::uint8_t>(i * 7);
        }
        datagram.insert(datagram.end(), payload.begin(), payload.end());
        feed(datagram);

        ASSERT_EQ(received.size(), 1u);
        const Packet& packet = *received[0];
        // One byte less than the datagram, because the RED header byte is gone.
        EXPECT_EQ(packet.size, headerSize + 100);
        EXPECT_EQ(packet.type, c.redByte & 0x7F);
        // The second byte is rebuilt: the marker comes from the RTP header and the payload type
        // from the RED block header.
        EXPECT_EQ(packet.data[1], (c.marker ? 0x80 : 0) | (c.redByte & 0x7F));
        EXPECT_EQ(packet.isLastFragment, c.marker ? 1 : 0);
        EXPECT_EQ(packet.sequenceNumber, 0xFFFF);
        EXPECT_EQ(packet.rtpTimestamp, 0xABCDEF01u);
        EXPECT_EQ(packet.data[0], datagram[0]);
        // Starts at byte 2, as byte 1 has been rewritten; sequence number, timestamp, SSRC and
        // extension must stay as they arrived.
        EXPECT_TRUE(std::equal(datagram.begin() + 2, datagram.begin() + headerSize, packet.data + 2));
        EXPECT_EQ(Bytes(packet.data + headerSize, packet.data + packet.size), payload);
        // The send time is read for media only: the kFec case carries the same extension and still
        // expects 0. The type that counts is the one inside RED.
        EXPECT_EQ(packet.sendTime, c.extension && packet.type == kVp8 ? 5 : 0);
    }
}

// A RED block header of a redundant block: F set, its payload type, its timestamp offset
// (14 bits) and its length (10 bits).
Bytes redundantBlockHeader(std::uint8_t payloadType, std::uint16_t timestampOffset, std::uint16_t length) {
    // Offset 3000 with length 3 gives 3000 * 1024 + 3 = 0x2EE003, so the bytes after the type are
    // 2E E0 03. The length must stay below 1024, or it would spill into the offset.
    const std::uint32_t word = (std::uint32_t{timestampOffset} << 10) | length;
    return {static_cast<std::uint8_t>(0x80 | payloadType), static_cast<std::uint8_t>(word >> 16),
            static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
}

// Redundant blocks repeat earlier packets: only the primary block, named by the last block
// header, is kept, after whatever the RTP header carries (CSRC list, extension block).
TEST_F(RtpDepacketizerTest, PrimaryRedBlockFollowsRedundantBlocksAndCsrcLists) {
    Bytes payload(100);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // Differs from the 0xC5 and 0xEE fillers used below in its sequence of values, so leftover
        // CSRC or redundant bytes in the output show up as a mismatch.
        payload[i] = static_cast<std::uint8_t>(i * 5 + 1);
    }
    struct Case {
        const char* what;
        int csrcCount;
        bool sendTime;
        std::vector<Bytes> redundant;  // each block header with its data
        std::uint8_t primaryType;
    };
    const Case cases[] = {
        {"one primary block", 0, false, {}, kVp8},
        {"two redundant blocks before the primary", 0, true,
         {redundantBlockHeader(kVp8, 3000, 3), redundantBlockHeader(kVp8, 1500, 300)}, kVp8},
        {"a repair packet after a redundant block", 0, false, {redundantBlockHeader(kVp8, 20, 7)}, kFec},
        {"CSRC list and send time before the RED header", 2, true, {}, kVp8},
        {"CSRC list and redundant block", 3, false, {redundantBlockHeader(kFec, 1, 1)}, kVp8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received.clear();
        Bytes datagram = rtpHeader(kRed, true, 7, 0x1000);
        // The CSRC count occupies the low four bits of byte 0. The list itself must directly
        // follow the fixed header, so it is added before the extension.
        datagram[0] |= static_cast<std::uint8_t>(c.csrcCount);
        datagram.resize(datagram.size() + 4 * c.csrcCount, 0xC5);
        if (c.sendTime) {
            addSendTime(datagram, 5);
        }
        const std::size_t headerSize = datagram.size();
        std::size_t redundantBytes = 0;
        for (const Bytes& header : c.redundant) {
            datagram.insert(datagram.end(), header.begin(), header.end());
            // Reads the length back from its 10 bits. Length 300 with offset 1500 is stored as 17
            // 71 2C: the low two bits of 0x71 give 256, and 0x2C adds 44.
            redundantBytes += ((header[2] & 0x03) << 8) | header[3];
        }
        // The primary header is a single byte with the F bit clear, which ends the list of
        // headers. It has no length: its data is whatever remains after the redundant blocks.
        datagram.push_back(c.primaryType);
        // All block data follows all block headers, in the same order. In the two-block case 3 +
        // 300 = 303 bytes have to be skipped before the primary payload.
        datagram.resize(datagram.size() + redundantBytes, 0xEE);
        datagram.insert(datagram.end(), payload.begin(), payload.end());
        feed(datagram);

        ASSERT_EQ(received.size(), 1u);
        const Packet& packet = *received[0];
        EXPECT_EQ(packet.type, c.primaryType);
        EXPECT_EQ(packet.data[1], 0x80 | c.primaryType);
        EXPECT_TRUE(std::equal(datagram.begin() + 2, datagram.begin() + headerSize, packet.data + 2));
        EXPECT_EQ(Bytes(packet.data + headerSize, packet.data + packet.size), payload);
        EXPECT_EQ(packet.sendTime, c.sendTime && c.primaryType == kVp8 ? 5 : 0);
    }
}

TEST_F(RtpDepacketizerTest, SendTimeIsSignExtendedFromTwentyFourBits) {
    struct Case {
        std::uint8_t payloadType;
        std::uint32_t value;
        std::uint8_t lengthNibble;
        std::int32_t expected;
    };
    // 0x800001 is 8388609, and with bit 23 as the sign it becomes 8388609 - 16777216 = -8388607. A
    // nibble of 1 announces two data bytes, which is no send time, so 0 is expected; so it is for
    // a repair packet with a well-formed element.
    for (const Case& c : {Case{kVp8, 0x800001, 2, -8388607}, Case{kVp8, 0x7FFFFF, 2, 8388607},
                          Case{kVp8, 0xFFFFFF, 2, -1}, Case{kVp8, 0x000100, 1, 0}, Case{kFec, 0x000100, 2, 0}}) {
        SCOPED_TRACE(c.value);
        received.clear();
        Bytes datagram = rtpHeader(c.payloadType, false, 1, 2);
        addSendTime(datagram, c.value, c.lengthNibble);
        datagram.resize(datagram.size() + 20, 0xAA);
        feed(datagram);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0]->sendTime, c.expected);
        // Without RED nothing is removed, and the extension block stays in the packet.
        EXPECT_EQ(received[0]->size, datagram.size());
    }
}

TEST_F(RtpDepacketizerTest, RefusedDatagramsProduceNothing) {
    Bytes wrongVersion = rtpHeader(kVp8, false, 1, 2);
    // Version 1 in the top two bits, where RTP needs 2.
    wrongVersion[0] = 0x40;
    Bytes redWithoutBlockHeader = rtpHeader(kRed, false, 1, 2);
    // The datagram ends with its extension, so no byte is left for the RED block header.
    addSendTime(redWithoutBlockHeader, 1);
    Bytes tooLong = rtpHeader(kVp8, false, 1, 2);
    tooLong.resize(Packet::kOutgoingSize + 1);
    Bytes redTooLong = rtpHeader(kRed, false, 1, 2);
    // Removing the RED byte would still leave kOutgoingSize + 1 bytes, one too many. Filling with
    // kVp8 makes the byte after the header a valid primary block header, so size is the sole
    // ground for refusal.
    redTooLong.resize(Packet::kOutgoingSize + 2, kVp8);
    Bytes tooShort = rtpHeader(kVp8, false, 1, 2);
    tooShort.pop_back();
    Bytes redCutExtension = rtpHeader(kRed, false, 1, 2);
    addSendTime(redCutExtension, 1);
    // The extension announces one word, but only two of its four bytes are there.
    redCutExtension.resize(redCutExtension.size() - 2);
    // Block headers that run past the datagram, or no primary block header after them.
    Bytes redundantHeaderCut = rtpHeader(kRed, false, 1, 2);
    const Bytes blockHeader = redundantBlockHeader(kVp8, 10, 2);
    // Three of the four bytes of a redundant block header.
    redundantHeaderCut.insert(redundantHeaderCut.end(), blockHeader.begin(), blockHeader.begin() + 3);
    Bytes noPrimaryHeader = rtpHeader(kRed, false, 1, 2);
    noPrimaryHeader.insert(noPrimaryHeader.end(), blockHeader.begin(), blockHeader.end());
    // Now the primary header is present, but the redundant block claims two bytes and one follows.
    Bytes redundantDataCut = noPrimaryHeader;
    redundantDataCut.push_back(kVp8);
    redundantDataCut.push_back(0xEE);
    for (const Bytes& datagram : {rtpHeader(kVp8, false, 1, 2, kSsrc + 1), tooShort, wrongVersion,
                                  redWithoutBlockHeader, tooLong, redTooLong, redCutExtension, redundantHeaderCut,
                                  noPrimaryHeader, redundantDataCut}) {
        feed(datagram);
    }
    EXPECT_TRUE(received.empty());
    // The largest packets the pool's buffers hold still pass, with and without RED.
    Bytes largest = rtpHeader(kVp8, false, 1, 2);
    largest.resize(Packet::kOutgoingSize, 1);
    feed(largest);
    // One byte shorter, the datagram is kOutgoingSize + 1 long and fits exactly once its RED byte
    // is removed. The limit thus applies to the resulting packet and not to the datagram.
    redTooLong.pop_back();
    feed(redTooLong);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1]->size, Packet::kOutgoingSize);
    EXPECT_LE(received[1]->size, received[1]->maxSize);
}

// Sets the P bit and appends `count` bytes of padding whose last byte says `said`.
void addPadding(Bytes& packet, std::size_t count, std::uint8_t said) {
    packet[0] |= 0x20;
    packet.resize(packet.size() + count - 1, 0);
    packet.push_back(said);
}

// Padding is cut off every kind of packet, plain or in RED, before it could pass for payload;
// the packet goes on as if it had never been padded.
TEST_F(RtpDepacketizerTest, PaddingIsCutOffMediaRedAndRepairPackets) {
    const Bytes payload = {0x90, 0x80, 0x05, 1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        std::uint8_t payloadType;
        std::uint8_t redByte;  // 0: not in RED
        std::uint8_t padding;
    };
    const Case cases[] = {
        {"media", kVp8, 0, 4},
        {"media, 255 bytes", kVp8, 0, 255},
        {"one byte", kVp8, 0, 1},
        {"repair packet", kFec, 0, 16},
        {"media in RED", kRed, kVp8, 4},
        {"repair packet in RED", kRed, kFec, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received.clear();
        Bytes datagram = rtpHeader(c.payloadType, true, 7, 9000);
        // The extension makes the header 20 bytes long, so cutting the padding is checked with the
        // payload at a shifted start.
        addSendTime(datagram, 5);
        if (c.redByte != 0) {
            datagram.push_back(c.redByte);
        }
        datagram.insert(datagram.end(), payload.begin(), payload.end());
        addPadding(datagram, c.padding, c.padding);
        feed(datagram);

        ASSERT_EQ(received.size(), 1u);
        const Packet& packet = *received[0];
        // 12 bytes of fixed header and 8 of extension, then the payload. Neither the padding nor
        // the RED byte is counted.
        EXPECT_EQ(packet.size, 20u + payload.size());
        // The datagram began with 0xB0: version 2, P and X. The padding is gone, so a P bit left
        // set would make a later reader cut payload.
        EXPECT_EQ(packet.data[0], 0x90) << "P bit cleared";
        EXPECT_EQ(Bytes(packet.data + 20, packet.data + packet.size), payload);
        EXPECT_EQ(packet.type, c.redByte != 0 ? c.redByte : c.payloadType);
        EXPECT_EQ(packet.isLastFragment, 1);
    }
}

// A packet of padding alone (a sender probing the path), in RED or not, goes on empty: it
// keeps the jitter buffer's sequence whole. One whose count is 0 or larger than its payload is
// dropped. The receiver reports count them all.
TEST_F(RtpDepacketizerTest, PaddingAloneGoesOnEmptyAndFalseCountsAreDropped) {
    std::vector<std::uint32_t> lost;
    depacketizer.reportOut = [&](std::uint32_t, std::uint32_t cumulativeLost, std::uint8_t, std::uint32_t) {
        lost.push_back(cumulativeLost);
    };
    Bytes probe = rtpHeader(kVp8, false, 2, 3000);
    addPadding(probe, 255, 255);
    // No RED block header here: once the padding is cut nothing follows the extension. Such a
    // packet passes, while the same datagram without padding is refused in the test above.
    Bytes redProbe = rtpHeader(kRed, false, 3, 3000);
    addSendTime(redProbe, 1);
    addPadding(redProbe, 32, 32);
    Bytes zeroCount = rtpHeader(kVp8, false, 4, 3000);
    zeroCount.resize(30, 0x11);
    addPadding(zeroCount, 4, 0);
    Bytes countTooLarge = rtpHeader(kVp8, false, 5, 3000);
    // 20 bytes of header and extension, then 4 of payload and 4 of padding: 8 bytes follow the
    // header, so a count of 9 is one too many.
    addSendTime(countTooLarge, 1);
    countTooLarge.resize(24, 0x11);
    addPadding(countTooLarge, 4, 9);  // reaches into the extension block
    for (const Bytes& datagram : {probe, redProbe, zeroCount, countTooLarge}) {
        feed(datagram);
    }
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]->sequenceNumber, 2);
    EXPECT_EQ(received[0]->size, 12u);
    EXPECT_EQ(received[0]->data[0], 0x80);
    EXPECT_EQ(received[1]->sequenceNumber, 3);
    EXPECT_EQ(received[1]->size, 20u);
    EXPECT_EQ(received[1]->data[0], 0x90);
    // Moves time on so that the next packet brings a report. Sequence numbers 2 to 6 have then all
    // arrived; if the two dropped packets had not been counted, the loss would be 2.
    clock.advance(2000000);
    feed(rtpHeader(kVp8, false, 6, 180000));
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], 0u) << "every packet counted as received";
}

TEST_F(RtpDepacketizerTest, PacketsWithoutReceiverGoBackToThePool) {
    depacketizer.packetOut = nullptr;
    feed(rtpHeader(kVp8, false, 1, 2));
    // With no callback to hold it, the packet's last reference ends inside onRtp and it returns to
    // the pool.
    EXPECT_EQ(pool->idleCount(), 1u);
    // The pooled packet comes back with no trace of its last use.
    Bytes plain = rtpHeader(kFec, false, 2, 3);
    depacketizer.packetOut = [this](const std::shared_ptr<Packet>& packet) { received.push_back(packet); };
    feed(plain);
    ASSERT_EQ(received.size(), 1u);
    // The idle packet was taken again and is now held by `received`.
    EXPECT_EQ(pool->idleCount(), 0u);
    EXPECT_EQ(received[0]->size, 12u);
    EXPECT_EQ(received[0]->pts, 0u);
}

TEST_F(RtpDepacketizerTest, ReceiverReportGoesOutAndItsBlockIsReported) {
    std::vector<Bytes> rtcp;
    // The bytes are copied because the callback gets a mere reference to the packet.
    depacketizer.rtcpOut = [&](Packet& packet) { rtcp.emplace_back(packet.data, packet.data + packet.size); };
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>> reports;
    depacketizer.reportOut = [&](std::uint32_t source, std::uint32_t lost, std::uint8_t fraction, std::uint32_t) {
        reports.emplace_back(source, lost, fraction);
    };
    // Sequence numbers across the wrap, one of four lost.
    for (std::uint16_t sequence = 0xFFF8; sequence != 8; ++sequence) {
        // Of the 16 numbers from 0xFFF8 to 7 this leaves out 0xFFF9, 0xFFFD, 1 and 5, two on each
        // side of the wrap.
        if (sequence % 4 != 1) {
            feed(rtpHeader(kVp8, false, sequence, sequence * 3000u));
        }
        // Time also passes for lost packets. The loop covers 1.6 s, in which exactly one report is
        // due.
        clock.advance(100000);
    }
    ASSERT_EQ(rtcp.size(), 1u);
    EXPECT_EQ(rtcp[0][1], 201);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(std::get<0>(reports[0]), kSsrc);
    // Loss is checked just for being nonzero, as the exact figures depend on the moment the report
    // is made.
    EXPECT_GT(std::get<1>(reports[0]), 0u);
    EXPECT_GT(std::get<2>(reports[0]), 0u);
}

TEST_F(RtpDepacketizerTest, CaptureTimeFromTheNewestSyncPointWithinTenSeconds) {
    EXPECT_EQ(stamp(5000), 0u);  // no sender report yet
    report(senderReport(kWallClock, 1000));
    // At 90000 ticks a second, ten seconds are 900000 ticks, the span over which a sync point
    // serves.
    report(senderReport(kWallClock + 10000000, 900000));
    report(senderReport(kWallClock + 20000000, 1800000));
    // 90 ticks after the newest point are 1000 µs.
    EXPECT_EQ(stamp(1800090), static_cast<std::uint64_t>(kWallClock + 20000000 + 1000));
    // Rounded to the nearest microsecond: 5 ticks are 55.6 µs, 1 tick 11.1 µs.
    EXPECT_EQ(stamp(1800005), static_cast<std::uint64_t>(kWallClock + 20000000 + 56));
    EXPECT_EQ(stamp(1800001), static_cast<std::uint64_t>(kWallClock + 20000000 + 11));
    // Just before the newest point the difference wraps: the one before it serves.
    EXPECT_EQ(stamp(1799999), static_cast<std::uint64_t>(kWallClock + 10000000 + 9999989));
    // Before every point within ten seconds: none.
    EXPECT_EQ(stamp(999), 0u);
    // More than ten seconds after the newest point: none.
    EXPECT_EQ(stamp(1800000 + 900001), 0u);
    // Exactly 900000 ticks still count, so the limit is inclusive: ten seconds after the point at
    // 20 s gives 30 s.
    EXPECT_EQ(stamp(1800000 + 900000), static_cast<std::uint64_t>(kWallClock + 30000000));
}

TEST_F(RtpDepacketizerTest, FourthSenderReportRemovesTheOldestSyncPoint) {
    report(senderReport(kWallClock, 1000));
    EXPECT_EQ(stamp(1000), static_cast<std::uint64_t>(kWallClock));
    report(senderReport(kWallClock + 1000000, 91000));
    report(senderReport(kWallClock + 2000000, 181000));
    // Three points are held together, so the first still serves.
    EXPECT_EQ(stamp(1000), static_cast<std::uint64_t>(kWallClock));
    report(senderReport(kWallClock + 3000000, 271000));
    // Timestamp 1000 now lies before each remaining point, and the wrapped differences are far
    // beyond ten seconds.
    EXPECT_EQ(stamp(1000), 0u);
    EXPECT_EQ(stamp(91000), static_cast<std::uint64_t>(kWallClock + 1000000));
    // Forgets the sync points, so even the newest timestamp gets no capture time.
    depacketizer.clearSync();
    EXPECT_EQ(stamp(271000), 0u);
}

TEST_F(RtpDepacketizerTest, OnlyTheStreamsOwnSenderReportsSetSyncPoints) {
    report(senderReport(kWallClock, 1000, kSsrc + 1));
    EXPECT_EQ(stamp(1000), 0u);
    Bytes receiverReport = senderReport(kWallClock, 1000);
    // Same bytes and SSRC under the receiver report type, so the type alone must rule it out.
    receiverReport[1] = 201;
    report(receiverReport);
    Bytes cut = senderReport(kWallClock, 1000);
    // 27 bytes, one short of a sender report without blocks.
    cut.pop_back();
    report(cut);
    EXPECT_EQ(stamp(1000), 0u);
    // A report with one block (length field 12) counts.
    Bytes withBlock = senderReport(kWallClock, 1000);
    // 28 bytes plus a 24-byte block make 52, or 13 words, hence 12 in the field.
    writeU16(&withBlock[2], 12);
    withBlock.resize(52);
    report(withBlock);
    EXPECT_EQ(stamp(1000), static_cast<std::uint64_t>(kWallClock));
}

}  // namespace
}  // namespace tlv::media::video
