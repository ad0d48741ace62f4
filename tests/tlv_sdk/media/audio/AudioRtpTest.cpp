// The audio streams' RTP work between the voice engine and the transport: restamping,
// sender and receiver reports, the byte rate and the values read from receiver reports.
#include "tlv_sdk/src/client/core/media/audio/AudioNetworkMonitor.h"
#include "tlv_sdk/src/client/core/media/audio/RtpDepacketizer.h"
#include "tlv_sdk/src/client/core/media/audio/RtpPacketizer.h"

#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"

#include "tests/tlv_sdk/media/audio/ManualAudioClocks.h"
#include "tests/tlv_sdk/media/audio/RtcpPackets.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/LoopTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace tlv::media {
namespace {

using test::Bytes;
using utils::rtp::readU16;
using utils::rtp::readU32;

constexpr std::uint32_t kSsrc = 0x5EED0001;
constexpr std::uint32_t kRemoteSsrc = 0x5EED0002;
constexpr std::uint16_t kPayloadType = 111;
constexpr std::uint32_t kClockRate = 48000;
constexpr std::int64_t kSecond = 1000000;

// An RTP packet as the voice engine makes it: payload type 0 and an SSRC of its own.
Bytes enginePacket(std::uint16_t sequence, std::uint32_t timestamp, std::size_t size = 100, std::uint8_t byte0 = 0x80,
                   std::uint8_t byte1 = 0) {
    // The filler lets a test recognise an untouched payload. `size` must be at least 12, because
    // the header is written to bytes 0 to 11 unchecked.
    Bytes packet(size, 0x33);
    packet[0] = byte0;
    packet[1] = byte1;
    utils::rtp::writeU16(&packet[2], sequence);
    utils::rtp::writeU32(&packet[4], timestamp);
    // Differs from both stream SSRCs, so a packet that leaves without being restamped is noticed.
    utils::rtp::writeU32(&packet[8], 0xE1E1E1E1);
    return packet;
}

// Members are built in the order they are declared, and the packetizer takes the transport, the
// monitor and the clocks, so it has to stay last. The clocks stand still until a test advances
// them, which makes rates and round trips exact.
class AudioRtp : public ::testing::Test {
protected:
    void send(RtpPacketizer& packetizer, const Bytes& packet) { packetizer.sendRtp(packet.data(), packet.size()); }

    test::LogCapture log;
    test::ManualAudioClocks time;
    std::pair<std::shared_ptr<test::LoopTransport>, std::shared_ptr<test::LoopTransport>> ends =
        test::LoopTransport::createPair();
    std::shared_ptr<test::LoopTransport> transport = ends.first;
    std::shared_ptr<AudioNetworkMonitor> monitor = AudioNetworkMonitor::create();
    RtpPacketizer packetizer{transport, kSsrc, monitor, kPayloadType, kClockRate, time.clocks()};
};

TEST_F(AudioRtp, PacketsLeaveWithTheStreamsTypeAndSsrcAndTheEnginesNumbering) {
    // Marker and extension set; a sender report goes first.
    send(packetizer, enginePacket(0x1234, 0xABCDEF01, 12, 0x90, 0x80));
    // 0xABCDF2C1 - 0xABCDEF01 = 960 ticks, 20 ms after the first packet and too soon for another
    // sender report.
    send(packetizer, enginePacket(0x1235, 0xABCDF2C1, 40));
    const std::vector<Bytes> sent = transport->sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(test::isSenderReport(sent[0]));
    EXPECT_EQ(readU32(&sent[0][4]), kSsrc);
    const Bytes& first = sent[1];
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(first[0], 0x90);
    // The marker bit survives while the type below it is replaced: 0x80 | 111 = 239.
    EXPECT_EQ(first[1], 0x80 | kPayloadType);
    EXPECT_EQ(readU16(&first[2]), 0x1234);
    EXPECT_EQ(readU32(&first[4]), 0xABCDEF01);
    EXPECT_EQ(readU32(&first[8]), kSsrc);
    const Bytes& second = sent[2];
    EXPECT_EQ(second[0], 0x80);
    EXPECT_EQ(second[1], kPayloadType);
    EXPECT_EQ(readU16(&second[2]), 0x1235);
    EXPECT_EQ(readU32(&second[4]), 0xABCDF2C1u);
    // Only the header is restamped; the payload behind its 12 bytes is passed on unchanged.
    EXPECT_TRUE(std::all_of(second.begin() + 12, second.end(), [](std::uint8_t byte) { return byte == 0x33; }));

    // Eleven bytes, one short of the fixed RTP header. The packet is built whole and then cut,
    // since the helper writes all 12 header bytes. It must be dropped with a warning and send
    // nothing.
    Bytes headerCutShort = enginePacket(0x1236, 0xABCE0000, 12);
    headerCutShort.pop_back();
    send(packetizer, headerCutShort);
    EXPECT_EQ(transport->sent().size(), 3u);
    EXPECT_TRUE(log.contains(logging::WARN, "invalid RTP packet"));
}

TEST_F(AudioRtp, SenderReportsRepeatAfterTwoSecondsOfRtpTime) {
    // The clocks are never advanced here, so the RTP timestamps alone bring the reports on.
    std::uint32_t timestamp = 1000;
    for (std::uint16_t sequence = 0; sequence < 250; ++sequence, timestamp += 960) {
        send(packetizer, enginePacket(sequence, timestamp));
    }
    const std::vector<Bytes> sent = transport->sent();
    std::vector<std::size_t> reportPositions;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (test::isSenderReport(sent[i])) {
            reportPositions.push_back(i);
        }
    }
    // Before packets 0, 101 and 202: 20 ms packets, a report once more than 2 s of RTP time passed.
    EXPECT_EQ(reportPositions, (std::vector<std::size_t>{0, 102, 204}));
    // Byte 16 of a sender report holds its RTP timestamp and byte 20 its packet count.
    EXPECT_EQ(readU32(&sent[102][16]), 1000u + 101 * 960) << "the report's RTP time is its packet's";
    EXPECT_EQ(readU32(&sent[204][20]), 202u) << "packets sent before the report";
}

TEST_F(AudioRtp, ByteRateAppearsAfterTwoSecondsAndAveragesLaterWindows) {
    // The same packet is sent every time. Its RTP time never moves on, so only the first send adds
    // a sender report to the byte count.
    const Bytes packet = enginePacket(1, 5000, 100);
    send(packetizer, packet);  // with the 28-byte sender report: 128 bytes
    time.advance(kSecond);
    send(packetizer, packet);
    // Until a window of 2 s is complete, a timestamp of 0 and a rate of -1 mean that nothing has
    // been measured.
    EXPECT_EQ(packetizer.getStats().timestamp, 0);
    EXPECT_EQ(packetizer.getStats().netBps, -1);
    time.advance(kSecond);
    send(packetizer, packet);
    MediaStats stats = packetizer.getStats();
    // 128 + 100 + 100 bytes: the packet that completes the window still counts in it, and 328 / 2
    // = 164 bytes a second.
    EXPECT_EQ(stats.netBps, 164);  // 328 bytes in 2 s
    EXPECT_EQ(stats.timestamp, time.wall());
    EXPECT_EQ(stats.ssrc, kSsrc);
    EXPECT_EQ(stats.userId, -1);
    EXPECT_EQ(stats.direction, 0);
    time.advance(kSecond);
    send(packetizer, packet);
    time.advance(kSecond);
    send(packetizer, packet);
    // The second window holds 200 bytes in 2 s, so 100, and its mean with the previous 164 is 132.
    EXPECT_EQ(packetizer.getStats().netBps, (100 + 164) / 2);

    packetizer.resetStats();
    stats = packetizer.getStats();
    EXPECT_EQ(stats.timestamp, 0);
    EXPECT_EQ(stats.netBps, -1);
    time.advance(kSecond);
    send(packetizer, packet);
    EXPECT_EQ(packetizer.getStats().timestamp, 0) << "the window did not restart";
    time.advance(kSecond);
    send(packetizer, packet);
    // 200 bytes in the 2 s since the reset. The earlier average of 132 must not be mixed in
    // either.
    EXPECT_EQ(packetizer.getStats().netBps, 100) << "the bytes before the reset are forgotten";
}

TEST_F(AudioRtp, ReceiverReportsFillTheUplinkRecord) {
    // The loss fraction is one byte: 128 is about half, and 1 is about 0.4 %, which reads as 0 %.
    const struct {
        std::uint8_t fraction;
        std::int64_t roundTrip;  // µs since the sender report answered; 0: none answered
        std::int32_t percent;
        std::int32_t rtt;
    } cases[] = {
        {255, 0, 100, 0},
        {128, 1500000, 50, 1500},
        {1, 70 * kSecond, 0, 65535},  // 70 s saturates at the 16-bit limit
    };
    for (const auto& c : cases) {
        time.advance(kSecond);
        // A receiver report quotes the middle 32 bits of the sender report's NTP time. The delay
        // at the receiver is given as 0 below, so the round trip is simply the time since that
        // moment. An lsr of 0 says that no sender report was seen, and the round trip stays 0.
        const std::uint32_t lsr = c.roundTrip == 0 ? 0 : rtcp::middleBits(rtcp::toNtpTime(time.wall() - c.roundTrip));
        const Bytes report = test::receiverReport(kRemoteSsrc, {kSsrc, c.fraction, 0x012345, 4800, lsr, 0});
        packetizer.onReceiverReport(report.data(), report.size());
        const MediaStats stats = packetizer.getStats();
        EXPECT_EQ(stats.fractionLoss, c.percent) << int(c.fraction);
        EXPECT_EQ(stats.rtt, c.rtt) << int(c.fraction);
        EXPECT_EQ(stats.cumulativePacketLoss, 0x012345);
        EXPECT_EQ(stats.interarrivalJitter, 100);  // 4800 ticks at 48 kHz
        // The clock moves on before each report, so this shows that the record was stamped anew.
        EXPECT_EQ(stats.timeA, time.wall());
    }
    // 100 s of jitter: beyond 32 bits once multiplied by 1000.
    const Bytes jittery = test::receiverReport(kRemoteSsrc, {kSsrc, 0, 0, 4800000, 0, 0});
    packetizer.onReceiverReport(jittery.data(), jittery.size());
    // 4800000 ticks / 48 per ms = 100000 ms, while the product with 1000 would be 4800000000, more
    // than 4294967295.
    EXPECT_EQ(packetizer.getStats().interarrivalJitter, 100000);

    const MediaStats before = packetizer.getStats();
    // With the clock moved on, a report wrongly taken in would show as a newer timeA.
    time.advance(kSecond);
    // A valid receiver report whose block count is 0. It says nothing about this stream, so the
    // record stays as it is.
    const Bytes withoutBlock = {0x80, 201, 0, 1, 0x5E, 0xED, 0, 2};
    packetizer.onReceiverReport(withoutBlock.data(), withoutBlock.size());
    EXPECT_EQ(packetizer.getStats().timeA, before.timeA);
    // Type 202 is not a receiver report, so it is refused with a warning.
    const Bytes sdes = test::rtcpHeaderOnly(202, kRemoteSsrc);
    packetizer.onReceiverReport(sdes.data(), sdes.size());
    EXPECT_TRUE(log.contains(logging::WARN, "invalid RTCP packet"));
    EXPECT_EQ(packetizer.getStats().timeA, before.timeA);
}

// Reports with a round-trip time feed the network monitor; reports without one do not, so
// only the former can make it declare a problem.
TEST_F(AudioRtp, OnlyReportsWithRoundTripTimeReachTheNetworkMonitor) {
    for (const bool withRoundTrip : {false, true}) {
        SCOPED_TRACE(withRoundTrip);
        // The mutex, the condition and the counters are captured by reference in the monitor's
        // callbacks, so they are declared before the monitor and outlive it.
        std::mutex mutex;
        std::condition_variable changed;
        int problems = 0;
        int checks = 0;
        NetworkMonitorTiming timing;
        timing.checkPeriod = std::chrono::milliseconds(5);
        // Counting the readings of its clock tells the test how far the monitor has got, without
        // any hook inside it.
        timing.clock = [&mutex, &changed, &checks, this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++checks;
            changed.notify_all();
            return time.wall();
        };
        const auto watched = AudioNetworkMonitor::create(timing);
        watched->setMediaIssueListener([&](bool active, QualityIssueType, const std::string&) {
            std::lock_guard<std::mutex> lock(mutex);
            problems += active ? 1 : 0;
            changed.notify_all();
        });
        RtpPacketizer reporting(transport, kSsrc, watched, kPayloadType, kClockRate, time.clocks());
        // 1500000 µs ago, a round trip of 1500 ms. The loss is at its maximum in both passes, so
        // the round-trip time is the only difference between them.
        const std::uint32_t lsr = withRoundTrip ? rtcp::middleBits(rtcp::toNtpTime(time.wall() - 1500000)) : 0;
        for (int i = 0; i < 4; ++i) {
            const Bytes report = test::receiverReport(kRemoteSsrc, {kSsrc, 255, 0, 0, lsr, 0});
            reporting.onReceiverReport(report.data(), report.size());
        }
        std::unique_lock<std::mutex> lock(mutex);
        // Samples are posted before the next check: a few checks later the verdict is in.
        const int start = checks;
        // A problem ends the wait at once. Where none is expected, 20 further checks, about 100 ms
        // at one every 5 ms, stand for its absence. The 10 s only keep a stuck monitor from
        // hanging the test.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return problems > 0 || checks > start + 20; });
        EXPECT_EQ(problems, withRoundTrip ? 1 : 0);
    }
}

// The receiving direction on the same transport, monitor and clocks. Receiver reports leave
// through the transport that the base class's packetizer uses, so they are picked out of the sent
// packets by kind.
class AudioDepacketizer : public AudioRtp {
protected:
    void receive(std::uint16_t sequence, std::uint32_t timestamp) {
        Bytes packet = enginePacket(sequence, timestamp, 80, 0x80, kPayloadType);
        // Replaces the engine's SSRC with that of the remote sender this depacketizer was made
        // for.
        utils::rtp::writeU32(&packet[8], kRemoteSsrc);
        depacketizer.onRtp(packet.data(), packet.size());
    }
    std::vector<Bytes> reportsSent() { return test::ofKind(transport->sent(), test::isReceiverReport); }

    RtpDepacketizer depacketizer{transport, kSsrc, kRemoteSsrc, 42, monitor, kPayloadType, kClockRate, time.clocks()};
};

TEST_F(AudioDepacketizer, ReportsAboutTheSenderOncePerSecond) {
    std::vector<std::int64_t> reportTimes;
    const std::int64_t start = time.wall();
    // 150 packets at 20 ms are 3 s. A lost packet is never handed in, but its 20 ms still pass.
    for (std::uint16_t sequence = 0; sequence < 150; ++sequence) {
        // Every tenth packet is lost.
        if (sequence % 10 != 9) {
            receive(sequence, 7000 + 960u * sequence);
        }
        // Checked before the clock moves, so the time noted is that of the packet which set off
        // the report.
        if (reportsSent().size() > reportTimes.size()) {
            reportTimes.push_back(time.wall() - start);
        }
        time.advance(20000);
    }
    // The first a quarter of a second in, then one a second.
    EXPECT_EQ(reportTimes, (std::vector<std::int64_t>{260000, 1280000, 2300000}));
    const std::vector<Bytes> reports = reportsSent();
    for (const Bytes& report : reports) {
        // Byte 4 names the reporter, and byte 8 the source that its first block is about.
        EXPECT_EQ(readU32(&report[4]), kSsrc);
        EXPECT_EQ(readU32(&report[8]), kRemoteSsrc);
    }
    const MediaStats stats = depacketizer.getStats();
    // The fraction covers only the time since the previous report: packets 65 to 115 are 51
    // expected with 5 lost, about 9.8 %, shown as 10.
    EXPECT_EQ(stats.fractionLoss, 10);
    EXPECT_EQ(stats.cumulativePacketLoss, 11);  // 105 received of 116 expected by the last report
    EXPECT_EQ(stats.userId, 42);
    EXPECT_EQ(stats.ssrc, kRemoteSsrc);
    EXPECT_EQ(stats.direction, 1);
    EXPECT_EQ(stats.rtt, 0);
    EXPECT_GT(stats.netBps, 0);
}

TEST_F(AudioDepacketizer, SenderReportsAnswerInTheNextReceiverReport) {
    // 28 bytes are 7 words, and the length field counts the words less one, hence 6. The NTP time
    // is set to distinct bytes so that a wrong cut through it would show.
    Bytes senderReport(28, 0);
    senderReport[0] = 0x80;
    senderReport[1] = 200;
    utils::rtp::writeU16(&senderReport[2], 6);
    utils::rtp::writeU32(&senderReport[4], kRemoteSsrc);
    utils::rtp::writeU32(&senderReport[8], 0x11223344);
    utils::rtp::writeU32(&senderReport[12], 0x55667788);
    receive(1, 1000);
    depacketizer.onRtcp(senderReport.data(), senderReport.size());
    // Half a second is past the quarter second before the first report, so the next packet sets it
    // off; it is also the delay which that report must state.
    time.advance(500000);
    receive(2, 1960);
    const std::vector<Bytes> reports = reportsSent();
    ASSERT_EQ(reports.size(), 1u);
    // The middle 32 bits of 0x11223344 55667788: the low half of the seconds and the high half of
    // the fraction.
    EXPECT_EQ(readU32(&reports[0][24]), 0x33445566u);
    // 0.5 * 65536 = 32768.
    EXPECT_EQ(readU32(&reports[0][28]), 32768u);  // half a second in 1/65536 s

    for (const std::uint8_t type : {202, 203}) {
        const Bytes other = test::rtcpHeaderOnly(type, kRemoteSsrc);
        depacketizer.onRtcp(other.data(), other.size());
    }
    // One warning for each of the two foreign types, and none for the sender report accepted
    // before.
    EXPECT_EQ(log.count(logging::WARN, "invalid RTCP packet"), 2);
}

}  // namespace
}  // namespace tlv::media
