#include "tlv_sdk/src/common/mediapath/rtp/RtpSession.h"

#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace tlv::utils::rtp {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kClockRate = 90000;
constexpr std::uint32_t kReportInterval = 180000;
constexpr std::uint32_t kLocalSsrc = 0x0A0B0C0D;
constexpr std::uint32_t kRemoteSsrc = 0x01020304;
constexpr std::int64_t kStart = 1765584000000000;  // microseconds since 1970

std::uint32_t u32(const Bytes& bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
}

Bytes rtp(std::uint16_t sequence, std::uint32_t timestamp) {
    Bytes packet(12, 0);
    packet[0] = 0x80;
    packet[1] = 96;
    packet[2] = sequence >> 8;
    packet[3] = sequence & 0xFF;
    for (int i = 0; i < 4; ++i) {
        packet[4 + i] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * i));
    }
    return packet;
}

struct ReportBlock {
    std::uint8_t fractionLost;
    std::uint32_t cumulativeLost;
    std::uint32_t extendedHighest;
    std::uint32_t jitter;
    std::uint32_t lsr;
    std::uint32_t dlsr;
};

ReportBlock blockOf(const Bytes& rr) {
    return {rr[12], u32(rr, 12) & 0xFFFFFF, u32(rr, 16), u32(rr, 20), u32(rr, 24), u32(rr, 28)};
}

class RtpSessionTest : public ::testing::Test {
protected:
    std::int64_t now = kStart;
    std::shared_ptr<RtpSession> session =
        RtpSession::create(96, kClockRate, kLocalSsrc, kReportInterval, [this] { return now; });
    std::vector<Bytes> rtcpSent;
    std::vector<std::int64_t> rtcpSentAt;
    std::vector<Bytes> rtpSent;

    void SetUp() override {
        session->rtcpSender = [this](const std::uint8_t* bytes, std::size_t length) {
            rtcpSent.emplace_back(bytes, bytes + length);
            rtcpSentAt.push_back(now);
        };
    }

    // Receives the packet `sequence` and returns the extended highest sequence number.
    std::uint32_t receive(std::uint16_t sequence, std::uint32_t timestamp = 0) {
        const Bytes packet = rtp(sequence, timestamp);
        session->onRtpReceived(packet.data(), packet.size());
        return session->receiverState()->extendedHighestSequence;
    }

    // Receives the next packet after the report interval has passed and returns its RR.
    ReportBlock forceReport() {
        now += 3000000;
        receive(static_cast<std::uint16_t>(session->receiverState()->extendedHighestSequence + 1));
        return blockOf(rtcpSent.back());
    }
};

TEST_F(RtpSessionTest, SequenceNumbersWrapIntoTheNextCycle) {
    session->createReceiverReporter(kRemoteSsrc);
    EXPECT_EQ(receive(65534), 65534u);
    EXPECT_EQ(receive(65535), 65535u);
    EXPECT_EQ(receive(0), 65536u);
    EXPECT_EQ(receive(1), 65537u);
    EXPECT_EQ(receive(65535), 65537u) << "late packet of the old cycle";
}

// A far number alone is no jump: the next packet to arrive must follow it.
TEST_F(RtpSessionTest, LargeJumpsAndLatePackets) {
    session->createReceiverReporter(kRemoteSsrc);
    test::LogCapture log;
    receive(10);
    EXPECT_EQ(receive(5000), 10u);
    EXPECT_FALSE(log.contains(logging::WARN, "very large jump"));
    EXPECT_EQ(receive(5001), 5001u);
    EXPECT_TRUE(log.contains(logging::WARN, "session " + std::to_string(kLocalSsrc) + " from " +
                                                std::to_string(kRemoteSsrc) +
                                                ": sequence number made a very large jump: SN = 5001: EHSN = 10 : LSN = 10"));
    EXPECT_EQ(receive(4990), 5001u);
}

// A sender's stream as its positions (packet k has sequence number first + k, timestamp
// k x 900 and is sent at k x 10 ms) in the order they arrive; what the receiver report
// says once packet `next` has come too.
struct SequencePattern {
    const char* what;
    std::uint16_t first;
    std::vector<int> arrivals;
    int next;
    std::uint32_t extendedHighest;
    std::uint32_t cumulativeLost;
    bool steady;  // no jitter: every packet counted arrived when it was sent
};

std::vector<int> positions(int from, int to, int staleLag = 0, int staleAt = -1) {
    std::vector<int> arrivals;
    for (int k = from; k < to; ++k) {
        arrivals.push_back(k);
        if ((staleLag > 0 && staleAt < 0 && k - staleLag >= from) || k == staleAt) {
            arrivals.push_back(k - staleLag);
        }
    }
    return arrivals;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(RtpSessionTest, SequencePatternsInReceiverReports) {
    constexpr std::uint32_t kCycle = 0x10000;
    const SequencePattern patterns[] = {
        {"stale copies 300 behind, one after each packet, while the sequence wraps", 65136,
         positions(0, 700, 300), 700, kCycle + 300, 0, true},
        {"one stale copy 300 behind just after the wrap", 65136, positions(0, 450, 300, 410), 450, kCycle + 50, 0, true},
        {"a stray far ahead", 100, positions(0, 10) + std::vector<int>{9000} + positions(10, 20), 20, 120, 0, false},
        {"losses across the wrap", 65530, positions(0, 6) + positions(8, 21), 21, kCycle + 15, 2, true},
        {"a restart far ahead: counted from its second packet", 100, positions(0, 20) + positions(20000, 20020),
         20020, 20120, 0, true},
        {"a restart 200 behind", 1000, positions(0, 100) + positions(-101, -80), -80, 920, 0, false},
        {"reordered and duplicated within 100", 1000,
         positions(0, 50) + std::vector<int>{30, 49, 10} + positions(50, 60), 60, 1060, 0, false},
    };
    for (const SequencePattern& pattern : patterns) {
        SCOPED_TRACE(pattern.what);
        session->createReceiverReporter(kRemoteSsrc);
        rtcpSent.clear();
        now = kStart;
        for (const int k : pattern.arrivals) {
            now = std::max(now, kStart + std::int64_t{k} * 10000);
            receive(static_cast<std::uint16_t>(pattern.first + k), static_cast<std::uint32_t>(k * 900));
        }
        if (pattern.steady) {
            EXPECT_EQ(session->receiverState()->jitter, 0);
        }
        now += 3000000;
        receive(static_cast<std::uint16_t>(pattern.first + pattern.next),
                static_cast<std::uint32_t>(pattern.next * 900));
        ASSERT_FALSE(rtcpSent.empty());
        const ReportBlock block = blockOf(rtcpSent.back());
        EXPECT_EQ(block.extendedHighest, pattern.extendedHighest);
        EXPECT_EQ(block.cumulativeLost, pattern.cumulativeLost);
    }
}

TEST_F(RtpSessionTest, LossReorderingAndDuplicatesInReceiverReports) {
    session->createReceiverReporter(kRemoteSsrc);
    // 100..109 with 103 and 105 lost, 102 and 104 swapped and 107 duplicated.
    for (std::uint16_t sequence : {100, 101, 104, 102, 106, 107, 107, 108}) {
        receive(sequence);
    }
    rtcpSent.clear();
    now += 3000000;
    receive(109);
    ASSERT_EQ(rtcpSent.size(), 1u);
    const ReportBlock first = blockOf(rtcpSent.back());
    EXPECT_EQ(u32(rtcpSent.back(), 4), kLocalSsrc);
    EXPECT_EQ(u32(rtcpSent.back(), 8), kRemoteSsrc);
    EXPECT_EQ(first.extendedHighest, 109u);
    EXPECT_EQ(first.cumulativeLost, 1u);           // 10 expected, 9 received (one twice)
    EXPECT_EQ(first.fractionLost, 256 * 1 / 10);   // 25

    // Next interval: all of 110..119 arrive (119 with the report), plus three duplicates.
    for (std::uint16_t sequence = 110; sequence < 119; ++sequence) {
        receive(sequence);
    }
    for (int i = 0; i < 3; ++i) {
        receive(110);
    }
    const ReportBlock second = forceReport();
    EXPECT_EQ(second.fractionLost, 0);
    EXPECT_EQ(second.cumulativeLost, 0u) << "more received than expected is clamped";
}

TEST_F(RtpSessionTest, FractionLostOfTheIntervalOnly) {
    session->createReceiverReporter(kRemoteSsrc);
    receive(0);
    forceReport();  // receives 1
    for (std::uint16_t sequence = 3; sequence <= 5; sequence += 2) {  // 2 and 4 lost
        receive(sequence);
    }
    const ReportBlock block = forceReport();  // receives 6
    EXPECT_EQ(block.cumulativeLost, 2u);
    EXPECT_EQ(block.fractionLost, 256 * 2 / 5);
}

TEST_F(RtpSessionTest, ReceiverReportsHalfASecondAfterTheFirstPacketThenEveryTwoSeconds) {
    session->createReceiverReporter(kRemoteSsrc);
    for (int i = 0; i <= 500; ++i) {  // one packet every 10 ms for 5 s
        now = kStart + i * 10000;
        receive(static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(i * 900));
    }
    // Due once the session time has passed the mark, i.e. with the packet after it.
    const std::vector<std::int64_t> expected = {kStart + 510000, kStart + 2520000, kStart + 4530000};
    EXPECT_EQ(rtcpSentAt, expected);
    for (const Bytes& rr : rtcpSent) {
        ASSERT_EQ(rr.size(), 32u);
        EXPECT_EQ(rr[0], 0x81);
        EXPECT_EQ(rr[1], 201);
        EXPECT_EQ(rr[3], 7);
        EXPECT_EQ(blockOf(rr).jitter, 0u) << "steady packets have no jitter";
    }
}

TEST_F(RtpSessionTest, JitterFollowsTheTransitTimeVariation) {
    session->createReceiverReporter(kRemoteSsrc);
    // 20 ms packets; each odd packet arrives 5 ms late.
    double expectedJitter = 0;
    double lastTransit = 0;
    for (int i = 0; i < 20; ++i) {
        const std::int64_t lateness = (i % 2) ? 5000 : 0;
        now = kStart + i * 20000 + lateness;
        const double transit = lateness * 90.0 / 1000.0;
        if (i > 0) {
            expectedJitter += (std::fabs(transit - lastTransit) - expectedJitter) / 16;
        }
        lastTransit = transit;
        receive(static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(i * 1800));
    }
    EXPECT_NEAR(session->receiverState()->jitter / 16.0, expectedJitter, 1.0);
    EXPECT_GT(expectedJitter, 100.0);
}

// A wall clock set back or forward by a century between packets: the statistics go on.
TEST_F(RtpSessionTest, ClockJumpsOfACenturyKeepTheStatisticsGoing) {
    constexpr std::int64_t kCentury = std::int64_t{100} * 365 * 24 * 3600 * 1000000;
    session->createReceiverReporter(kRemoteSsrc);
    receive(1);
    now -= kCentury;
    EXPECT_EQ(receive(2), 2u);
    now += 2 * kCentury;
    EXPECT_EQ(receive(3), 3u);
    EXPECT_EQ(session->receiverState()->receivedCount, 3u);
}

TEST_F(RtpSessionTest, TimestampWrapIsNoJitter) {
    session->createReceiverReporter(kRemoteSsrc);
    const std::uint32_t nearWrap = 0xFFFFFFFF - 5 * 1800;
    for (int i = 0; i < 12; ++i) {
        now = kStart + i * 20000;
        receive(static_cast<std::uint16_t>(i), nearWrap + static_cast<std::uint32_t>(i * 1800));
    }
    now += 3000000;
    receive(12, nearWrap + 11 * 1800 + 3000000 * 9 / 100);  // sent 3 s after packet 11
    EXPECT_EQ(blockOf(rtcpSent.back()).jitter, 0u);
}

TEST_F(RtpSessionTest, SenderReportTimesFeedLsrAndDlsr) {
    session->createReceiverReporter(kRemoteSsrc);
    Bytes sr(28, 0);
    sr[0] = 0x80;
    sr[1] = 200;
    sr[3] = 6;
    const std::uint64_t ntp = 0x1122334455667788ULL;
    for (int i = 0; i < 8; ++i) {
        sr[8 + i] = static_cast<std::uint8_t>(ntp >> (56 - 8 * i));
    }
    receive(1);
    session->onSenderReport(sr.data(), sr.size(), now);
    now += 3000000;  // the RR leaves 3 s after the SR arrived
    receive(2);
    const ReportBlock block = blockOf(rtcpSent.back());
    EXPECT_EQ(block.lsr, 0x33445566u);
    EXPECT_EQ(block.dlsr, 3u * 65536);

    Bytes notSr = sr;
    notSr[3] = 5;
    session->onSenderReport(notSr.data(), notSr.size(), now);
    EXPECT_EQ(session->receiverState()->lastSrArrival, now - 3000000);
}

TEST_F(RtpSessionTest, NoReportWithoutSenderAndNoStatisticsFromShortPackets) {
    session->createReceiverReporter(kRemoteSsrc);
    session->rtcpSender = nullptr;
    for (int i = 0; i < 10; ++i) {
        now += 1000000;
        receive(static_cast<std::uint16_t>(i));
    }
    EXPECT_TRUE(rtcpSent.empty());
    Bytes tooShort(11, 0x80);
    session->onRtpReceived(tooShort.data(), tooShort.size());
    EXPECT_EQ(session->receiverState()->receivedCount, 10u);
}

class RtpSenderTest : public RtpSessionTest {
protected:
    void SetUp() override {
        RtpSessionTest::SetUp();
        session->setRtpSender([this](const std::uint8_t* bytes, std::size_t length) {
            rtpSent.emplace_back(bytes, bytes + length);
        });
    }

    // Builds and sends a packet of `size` bytes stamped with the sender state's timestamp.
    void send(std::uint32_t timestamp, std::int64_t captureTime, std::size_t size = 100) {
        session->senderState()->timestamp = timestamp;
        Bytes packet(size, 0);
        session->fillRtpHeader(packet.data(), packet.size());
        session->onPacketSent(packet.data(), packet.size(), captureTime);
    }
};

TEST_F(RtpSenderTest, HeaderCarriesTheSenderState) {
    RtpSenderState& state = *session->senderState();
    EXPECT_LT(state.timestamp, 0x80000000u);
    EXPECT_LT(state.sequenceNumber, 0x10000u);
    state.sequenceNumber = 0x1FFFE;
    state.timestamp = 0xA1B2C3D4;
    Bytes packet(12, 0xFF);
    session->fillRtpHeader(packet.data(), packet.size());
    EXPECT_EQ(packet, (Bytes{0x80, 96, 0xFF, 0xFE, 0xA1, 0xB2, 0xC3, 0xD4, 0x0A, 0x0B, 0x0C, 0x0D}));

    Bytes shortPacket(11, 0xFF);
    session->fillRtpHeader(shortPacket.data(), shortPacket.size());
    EXPECT_EQ(shortPacket, Bytes(11, 0xFF));
}

TEST_F(RtpSenderTest, FirstPacketTriggersASenderReportCountingNothingYet) {
    const std::int64_t capture = now - 20000;  // captured 20 ms before sending
    send(1000, capture);
    ASSERT_EQ(rtcpSent.size(), 1u);
    const Bytes& sr = rtcpSent[0];
    ASSERT_EQ(sr.size(), 28u);
    EXPECT_EQ(sr[0], 0x80);
    EXPECT_EQ(sr[1], 200);
    EXPECT_EQ(sr[3], 6);
    EXPECT_EQ(u32(sr, 4), kLocalSsrc);
    const std::uint64_t ntp = media::rtcp::toNtpTime(now);
    EXPECT_EQ(u32(sr, 8), ntp >> 32);
    EXPECT_EQ(u32(sr, 12), static_cast<std::uint32_t>(ntp));
    EXPECT_EQ(u32(sr, 16), 1000u + 90 * 20);
    EXPECT_EQ(u32(sr, 20), 0u);
    EXPECT_EQ(u32(sr, 24), 0u);
    EXPECT_EQ(rtpSent.size(), 1u);
    EXPECT_EQ(session->senderState()->packetCount, 1u);
    EXPECT_EQ(session->senderState()->octetCount, 100u);
}

// The report's RTP time runs on from the packet's by the span from capture to sending, modulo
// 2^32 like the timestamps themselves, however far apart the two clocks are.
TEST_F(RtpSenderTest, SenderReportRtpTimeForCaptureClocksYearsAway) {
    constexpr std::int64_t kCentury = std::int64_t{100} * 365 * 24 * 3600 * 1000000;
    for (const std::int64_t captureOffset : {std::int64_t{-20000}, std::int64_t{1500000}, -kCentury, kCentury}) {
        SCOPED_TRACE(captureOffset);
        session->initSenderState();
        rtcpSent.clear();
        send(0xFFFFFF00, now + captureOffset);
        ASSERT_EQ(rtcpSent.size(), 1u);
        const __int128 ticks = __int128{-captureOffset} * kClockRate / 1000000;
        EXPECT_EQ(u32(rtcpSent[0], 16), static_cast<std::uint32_t>(0xFFFFFF00 + ticks));
    }
}

TEST_F(RtpSenderTest, NextSenderReportAfterTheReportInterval) {
    send(1000, now);
    send(1000 + kReportInterval, now, 50);
    EXPECT_EQ(rtcpSent.size(), 1u) << "exactly one interval is not yet more";
    send(1000 + kReportInterval + 2, now, 60);
    ASSERT_EQ(rtcpSent.size(), 2u);
    EXPECT_EQ(u32(rtcpSent[1], 20), 2u);
    EXPECT_EQ(u32(rtcpSent[1], 24), 150u);
    send(1000, now);
    EXPECT_EQ(rtcpSent.size(), 2u) << "an older timestamp triggers nothing";
    EXPECT_EQ(rtpSent.size(), 4u);
}

TEST_F(RtpSenderTest, SequenceAdvancesPerPacketAndRestartsOnInit) {
    const std::uint32_t first = session->senderState()->sequenceNumber;
    send(0, now);
    send(0, now);
    EXPECT_EQ(session->senderState()->sequenceNumber, first + 2);
    EXPECT_EQ(rtpSent[1][3], static_cast<std::uint8_t>(first + 1));
    session->initSenderState();
    EXPECT_EQ(session->senderState()->packetCount, 0u);
    EXPECT_EQ(session->senderState()->lastSrTimestamp, 0u);
}

// Start values come from the engine's random source: streams started within the same second
// (which a generator seeded with the time would number alike) start at different points.
TEST_F(RtpSenderTest, EachRestartPicksItsOwnRandomStart) {
    constexpr std::size_t kRestarts = 16;
    std::set<std::pair<std::uint32_t, std::uint32_t>> starts;
    for (std::size_t i = 0; i < kRestarts; ++i) {
        session->initSenderState();
        starts.emplace(session->senderState()->sequenceNumber, session->senderState()->timestamp);
    }
    EXPECT_EQ(starts.size(), kRestarts);
}

TEST_F(RtpSenderTest, PacketsThatAreNotRtpTriggerNoSenderReport) {
    Bytes notRtp(40, 0);
    session->onPacketSent(notRtp.data(), notRtp.size(), now);
    EXPECT_TRUE(rtcpSent.empty());
    EXPECT_EQ(rtpSent.size(), 1u);
}

}  // namespace
}  // namespace tlv::utils::rtp
