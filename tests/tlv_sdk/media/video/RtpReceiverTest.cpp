// The receive chain of one remote video stream, driven as its downlink stream drives it:
// RTP and the sender's RTCP into the depacketizer, released packets, reports and interval
// figures out of the chain's outputs.
#include "tlv_sdk/src/client/core/media/video/RtpReceiver.h"

#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"

#include "tests/tlv_sdk/media/video/FecStream.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tlv::media::video {
namespace {

using namespace test::video_stream;

constexpr std::uint32_t kLocalSsrc = 0xC0FFEE;
constexpr std::uint8_t kReceiverReport = 201;
constexpr std::uint8_t kExtendedReport = 207;

bool isRtcp(const Bytes& datagram) { return datagram.size() > 3 && datagram[1] >= 200 && datagram[1] <= 207; }

// A plain VP8 RTP packet of the remote stream with a few payload bytes.
Bytes vp8Packet(std::uint16_t sequence, std::uint32_t timestamp) {
    Bytes bytes = {0x80, kVp8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0xAB, 0xCD};
    utils::rtp::writeU16(bytes.data() + 2, sequence);
    utils::rtp::writeU32(bytes.data() + 4, timestamp);
    utils::rtp::writeU32(bytes.data() + 8, kSsrc);
    return bytes;
}

// A sender report of the remote stream mapping an RTP timestamp to a wall-clock time.
Bytes senderReport(std::int64_t wallClockMicros, std::uint32_t rtpTimestamp) {
    Bytes bytes(28, 0);
    bytes[0] = 0x80;
    bytes[1] = 200;
    bytes[3] = 6;
    utils::rtp::writeU32(bytes.data() + 4, kSsrc);
    const std::uint64_t ntp = rtcp::toNtpTime(wallClockMicros);
    utils::rtp::writeU32(bytes.data() + 8, static_cast<std::uint32_t>(ntp >> 32));
    utils::rtp::writeU32(bytes.data() + 12, static_cast<std::uint32_t>(ntp));
    utils::rtp::writeU32(bytes.data() + 16, rtpTimestamp);
    return bytes;
}

class RtpReceiverTest : public ::testing::Test {
protected:
    RtpReceiverTest() {
        receiver_->packetOut = [this](const std::shared_ptr<Packet>& packet) {
            released_.push_back({packet->sequenceNumber, packet->pts});
            pool_->release(packet);
        };
        receiver_->rtcpOut = [this](Packet& packet) { rtcpTypes_.push_back(packet.data[1]); };
        receiver_->reportStats = [this](std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t jitter) {
            reportedJitter_.push_back(jitter);
            smoothedWhenReported_.push_back(receiver_->jitterBuffer()->smoothedReportJitter());
        };
        receiver_->intervalStats = [this](std::uint16_t span, std::uint32_t, std::uint32_t, std::uint32_t) {
            intervalSpans_.push_back(span);
        };
        receiver_->playbackStats = [this](const MediaStats& record) { playback_.push_back(record); };
    }

    void receive(const Bytes& datagram) {
        if (isRtcp(datagram)) {
            receiver_->depacketizer()->onRtcp(datagram.data(), datagram.size());
        } else {
            receiver_->depacketizer()->onRtp(datagram.data(), datagram.size());
        }
    }

    // count packets 10 ms of RTP time apart from `first`, arriving 10 ms apart; those in
    // `lost` stay away.
    void receiveRun(std::uint16_t first, std::uint32_t firstTimestamp, int count,
                    const std::set<std::uint16_t>& lost = {}) {
        for (int i = 0; i < count; ++i) {
            clock_.advance(10000);
            const auto sequence = static_cast<std::uint16_t>(first + i);
            if (lost.count(sequence) == 0) {
                receive(vp8Packet(sequence, firstTimestamp + 900U * i));
            }
        }
    }

    struct Released {
        std::uint16_t sequence;
        std::uint64_t captureTime;
    };

    std::shared_ptr<ObjectPool<Packet>> pool_ = std::make_shared<ObjectPool<Packet>>();
    test::ManualClock clock_{kStreamStart};
    std::shared_ptr<RtpReceiver> receiver_ =
        RtpReceiver::create(kSsrc, kLocalSsrc, kRed, kVp8, kFec, pool_, clock_.function());
    std::vector<Released> released_;
    std::vector<std::uint8_t> rtcpTypes_;
    std::vector<std::uint32_t> reportedJitter_;
    std::vector<std::uint64_t> smoothedWhenReported_;
    std::vector<std::uint16_t> intervalSpans_;
    std::vector<MediaStats> playback_;
};

// The sender's RED + FEC stream, a sender report mapping its first frame to its capture
// time, and a repairable loss in every block from the middle on: every media packet comes out
// once, in order, stamped with its frame's capture time; receiver reports and extended
// reports go back to the sender.
TEST_F(RtpReceiverTest, SenderStreamComesOutInOrderWithCaptureTimes) {
    const int frames = 250;  // under 10 s: one sender report stamps them all
    const std::vector<Bytes> sent = sendFecStream(frames, 0, 17);
    std::set<std::uint16_t> lost;
    const std::uint16_t lossFrom = utils::rtp::readU16(sent[sent.size() / 2].data() + 2);
    for (const auto& [base, block] : blockShapes(sent)) {
        if (static_cast<std::uint16_t>(base - lossFrom) < 0x8000) {
            lost.insert(static_cast<std::uint16_t>(base + block.media / 2));
        }
    }
    std::vector<std::uint16_t> expected;
    for (const Bytes& datagram : sent) {
        if (isMedia(datagram)) {
            expected.push_back(utils::rtp::readU16(datagram.data() + 2));
        }
    }
    activateFec(*receiver_->jitterBuffer(), clock_, *pool_);
    released_.clear();
    intervalSpans_.clear();
    rtcpTypes_.clear();

    receive(senderReport(kStreamStart, utils::rtp::readU32(sent.front().data() + 4)));
    const std::int64_t start = clock_.now();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        arriveAt(clock_, start, i, sent.size(), frames);
        if (isMedia(sent[i]) && lost.count(utils::rtp::readU16(sent[i].data() + 2)) != 0) {
            continue;
        }
        receive(sent[i]);
    }

    ASSERT_GT(released_.size(), expected.size() * 9 / 10);
    for (std::size_t i = 0; i < released_.size(); ++i) {
        ASSERT_EQ(released_[i].sequence, expected[i]) << i;
        // The sender captured frame k at the stream's start + k × 35 ms (seven 5 ms ticks);
        // the RTP clock keeps it to the tick.
        const std::uint64_t offFrame = (released_[i].captureTime - kStreamStart + 12) % 35000;
        EXPECT_LE(offFrame, 24u) << "packet " << released_[i].sequence << " stamped " << released_[i].captureTime;
    }
    EXPECT_EQ(released_.front().captureTime, static_cast<std::uint64_t>(kStreamStart));
    EXPECT_GE(released_.back().captureTime, static_cast<std::uint64_t>(kStreamStart) + 8000000);
    const auto receiverReports = std::count(rtcpTypes_.begin(), rtcpTypes_.end(), kReceiverReport);
    EXPECT_GE(receiverReports, 3);
    EXPECT_EQ(reportedJitter_.size(), static_cast<std::size_t>(receiverReports));
    EXPECT_GE(std::count(rtcpTypes_.begin(), rtcpTypes_.end(), kExtendedReport), 4);
    EXPECT_GE(intervalSpans_.size(), 4u);
}

TEST_F(RtpReceiverTest, ReportJitterIsSmoothedBeforeItIsReported) {
    RtpDepacketizer& depacketizer = *receiver_->depacketizer();
    depacketizer.reportOut(kSsrc, 3, 26, 9);  // 9 ticks = 100 µs: (0 + 100 + 1) / 2
    depacketizer.reportOut(kSsrc, 3, 26, 9);  // (50 + 100 + 1) / 2
    depacketizer.reportOut(kSsrc, 3, 26, 0);  // (75 + 0 + 1) / 2
    EXPECT_EQ(reportedJitter_, (std::vector<std::uint32_t>{9, 9, 0}));
    EXPECT_EQ(smoothedWhenReported_, (std::vector<std::uint64_t>{50, 75, 38}));
    // It is one of the two parts of the buffer's delay: 3 × 38 µs stays under the minimum.
    EXPECT_EQ(receiver_->jitterBuffer()->targetDelay(), 33000u);
}

// A new path to the sender: numbers, timestamps and statistics start over without
// complaint, and the old clock mapping no longer stamps packets.
TEST_F(RtpReceiverTest, ResetStartsOverForANewPath) {
    receive(senderReport(kStreamStart, 0));
    receiveRun(30000, 0, 20);
    ASSERT_FALSE(released_.empty());
    EXPECT_NE(released_.back().captureTime, 0u);

    receiver_->reset();
    released_.clear();
    test::LogCapture log;
    receiveRun(5, 0, 20);
    ASSERT_FALSE(released_.empty());
    EXPECT_EQ(released_.front().sequence, 5);
    EXPECT_EQ(released_.front().captureTime, 0u);
    EXPECT_FALSE(log.contains(logging::WARN, "old packet"));
    EXPECT_FALSE(log.contains(logging::WARN, "resetting jitter buffer"));
    EXPECT_EQ(receiver_->depacketizer()->rtpSession()->receiverState()->receivedCount, 20u);
}

// A sender that starts over on the same SSRC numbers and stamps anew: its old sender report
// would place the new pictures a second off, so they go untimed until its next one.
TEST_F(RtpReceiverTest, ASenderRestartForgetsTheOldClockMapping) {
    receive(senderReport(kStreamStart, 0));
    receiveRun(30000, 0, 20);
    ASSERT_NE(released_.back().captureTime, 0u);
    released_.clear();
    receiveRun(50000, 90000, 20);
    const auto restart = std::find_if(released_.begin(), released_.end(),
                                      [](const Released& packet) { return packet.sequence >= 50000; });
    ASSERT_NE(restart, released_.end());
    EXPECT_EQ(restart->sequence, 50000) << "the packet that told of the restart is kept";
    for (auto packet = restart; packet != released_.end(); ++packet) {
        EXPECT_EQ(packet->captureTime, 0u) << packet->sequence;
    }
    EXPECT_EQ(receiver_->depacketizer()->rtpSession()->receiverState()->receivedCount, 18u)
        << "counted anew after the two packets that told of the restart";
}

// Every two seconds the chain tells what playback missed: the packets it never released, of
// the last interval in percent and since the last reset in all, with the delay it buffers.
TEST_F(RtpReceiverTest, PlaybackRecordCountsWhatWasNeverReleasedSinceTheReset) {
    receiveRun(1, 0, 201, {50});  // the interval ends with the packet 2 s after the first
    receiveRun(202, 201 * 900, 200, {250, 260, 300, 310});
    ASSERT_EQ(playback_.size(), 2U);
    const MediaStats& first = playback_[0];
    EXPECT_EQ(first.timestamp, kStreamStart + 2010000);
    EXPECT_EQ(first.ssrc, kSsrc);
    EXPECT_EQ(first.userId, 0);
    EXPECT_EQ(first.direction, 1);
    EXPECT_EQ(first.cumulativePacketLoss, 1);
    EXPECT_EQ(first.fractionLoss, 1) << "1 in a span of 196";
    const MediaStats& second = playback_[1];
    EXPECT_EQ(second.timestamp, kStreamStart + 4010000);
    EXPECT_EQ(second.cumulativePacketLoss, 5);
    EXPECT_EQ(second.fractionLoss, 2) << "4 in a span of 199";
    EXPECT_EQ(second.processingTime, 33) << "ms: no jitter reported, no FEC";
    EXPECT_EQ(second.interarrivalJitter, 0);

    receiver_->reset();
    playback_.clear();
    receiveRun(5, 0, 201);
    ASSERT_EQ(playback_.size(), 1U);
    EXPECT_EQ(playback_[0].cumulativePacketLoss, 0) << "a new path starts the count over";
    EXPECT_EQ(playback_[0].ssrc, kSsrc);
    EXPECT_EQ(playback_[0].direction, 1);
}

// Switching FEC off (or on) while packets wait leaves them waiting; they come out in order.
TEST_F(RtpReceiverTest, FecSwitchKeepsQueuedPackets) {
    JitterBuffer& buffer = *receiver_->jitterBuffer();
    activateFec(buffer, clock_, *pool_);
    released_.clear();
    receive(vp8Packet(1, 0));
    receive(vp8Packet(2, 900));
    buffer.setFecAllowed(false);
    EXPECT_FALSE(buffer.fecActive());
    receive(vp8Packet(3, 1800));
    buffer.setFecAllowed(true);
    EXPECT_TRUE(released_.empty());
    receive(vp8Packet(4, 9000));  // 100 ms after the first: the span passes the minimum delay
    ASSERT_EQ(released_.size(), 3u);
    EXPECT_EQ(released_[0].sequence, 1);
    EXPECT_EQ(released_[1].sequence, 2);
    EXPECT_EQ(released_[2].sequence, 3);
}

TEST_F(RtpReceiverTest, AnEmptyOutputThrowsOutOfTheDeliveringCall) {
    receiver_->packetOut = nullptr;
    receive(vp8Packet(1, 0));
    EXPECT_THROW(receive(vp8Packet(2, 9000)), std::bad_function_call);
}

}  // namespace
}  // namespace tlv::media::video
