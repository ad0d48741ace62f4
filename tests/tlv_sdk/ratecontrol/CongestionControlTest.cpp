#include "tests/tlv_sdk/ratecontrol/TestPackets.h"
#include "tlv_sdk/src/common/ratecontrol/CongestionControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tlv::media {
namespace {

constexpr std::uint32_t kSsrc = 0xCAFE;
constexpr std::int64_t kEpoch = 1700000000000000;  // sender and receiver wall clock, µs since 1970
constexpr std::uint32_t kTicksPerMs = 90;

class CongestionControlTest : public testing::Test {
protected:
    CongestionControlTest() { detector.onSenderReport(kSsrc, kEpoch, 0); }

    // One packet stamped at sendMs (on the sender's clock) that arrives at arrivalMs.
    void packet(double sendMs, double arrivalMs, std::size_t size = 1000, std::int32_t offsetTicks = 0,
                std::uint32_t ssrc = kSsrc) {
        const auto timestamp = static_cast<std::uint32_t>(std::llround(sendMs * kTicksPerMs)) - offsetTicks;
        const auto bytes = test::rtpPacket(ssrc, sequence++, timestamp, offsetTicks, size);
        detector.onRtpPacket(bytes.data(), bytes.size(), kEpoch + std::llround(arrivalMs * 1000));
    }

    // Frames every periodMs whose arrival spacing grows by growthMs per frame from frame `from` on.
    void frames(int count, double periodMs, double growthMs = 0, int from = 0) {
        for (int i = 0; i < count; ++i) {
            const double send = nextSendMs;
            const int delayed = std::max(0, frameIndex - from);
            packet(send, send + 20 + growthMs * delayed * (delayed + 1) / 2);
            nextSendMs += periodMs;
            ++frameIndex;
        }
    }

    CongestionControl detector{kSsrc};
    std::uint16_t sequence = 0;
    double nextSendMs = 0;
    int frameIndex = 0;
};

TEST_F(CongestionControlTest, NeedsTwoCompleteFramesForTheFirstDelta) {
    packet(0, 20);
    packet(33, 53);
    EXPECT_EQ(detector.numOfDeltas(), 0u);
    packet(66, 86);  // completes the frame at 33
    EXPECT_EQ(detector.numOfDeltas(), 1u);
}

TEST_F(CongestionControlTest, PacketsWithoutSendTimeAreIgnored) {
    const auto withoutExtension = test::rtpPacket(kSsrc, 1, 0, std::nullopt, 1000);
    for (int i = 0; i < 5; ++i) {
        detector.onRtpPacket(withoutExtension.data(), withoutExtension.size(), kEpoch + i * 33000);
    }
    const std::uint8_t tooShort[8] = {0x80};
    detector.onRtpPacket(tooShort, sizeof tooShort, kEpoch);
    auto notVersion2 = test::rtpPacket(kSsrc, 1, 0, 0, 1000);
    notVersion2[0] = 0x50;
    detector.onRtpPacket(notVersion2.data(), notVersion2.size(), kEpoch);
    EXPECT_EQ(detector.numOfDeltas(), 0u);
}

TEST_F(CongestionControlTest, PacketOfAnSsrcWithoutSenderReportStartsFramesOver) {
    packet(0, 20);
    packet(33, 53);
    packet(50, 70, 1000, 0, kSsrc + 1);  // no report for this SSRC: frames emptied
    packet(66, 86);
    packet(99, 119);
    EXPECT_EQ(detector.numOfDeltas(), 0u);
    packet(132, 152);
    EXPECT_EQ(detector.numOfDeltas(), 1u);
}

TEST_F(CongestionControlTest, PacketsOfOneFrameAddUpTheirSizes) {
    // Two packets sent together, then one of the same total size: no size difference, no delay.
    packet(0, 20, 500);
    packet(0, 20, 500);
    packet(33, 53, 1000);
    packet(66, 86);
    EXPECT_NEAR(detector.offset(), 0.0, 1e-9);
}

TEST_F(CongestionControlTest, FrameArrivalIsThatOfItsLastPacket) {
    // The first frame's second packet arrives 30 ms late, so the next frame seems to come early.
    packet(0, 20, 500);
    packet(0, 50, 500);
    packet(33, 53);
    packet(66, 86);
    EXPECT_LT(detector.offset(), 0.0);
}

TEST_F(CongestionControlTest, LaterPacketsOfAnEarlierFrameAreIgnored) {
    packet(0, 20);
    packet(33, 53);
    packet(10, 60, 5000);  // sent before the newest frame: dropped, not added to it
    packet(66, 86);
    EXPECT_NEAR(detector.offset(), 0.0, 1e-9);
}

TEST_F(CongestionControlTest, NegativeTransmissionOffsetMovesTheSendTimeBack) {
    // Stamped 10 ms late with an offset of -10 ms: same frame as the first packet.
    packet(0, 20, 500);
    const auto bytes = test::rtpPacket(kSsrc, 99, 10 * kTicksPerMs, -10 * static_cast<std::int32_t>(kTicksPerMs), 500);
    detector.onRtpPacket(bytes.data(), bytes.size(), kEpoch + 20000);
    packet(33, 53);
    packet(66, 86);
    EXPECT_EQ(detector.numOfDeltas(), 1u);
    EXPECT_NEAR(detector.offset(), 0.0, 1e-9);
}

TEST_F(CongestionControlTest, ConstantSpacingStaysNormal) {
    for (int i = 0; i < 300; ++i) {
        frames(1, 33);
        ASSERT_EQ(detector.hypothesis(), OveruseDetector::Normal) << "frame " << i;
    }
    EXPECT_NEAR(detector.offset(), 0.0, 1e-6);
    EXPECT_EQ(detector.numOfDeltas(), 298u);
}

TEST_F(CongestionControlTest, GrowingDelayTurnsToOverUseAfterEnoughOverUseTime) {
    frames(100, 33);
    int framesAboveThreshold = 0;
    for (int i = 0; i < 100 && detector.hypothesis() != OveruseDetector::OverUsing; ++i) {
        frames(1, 33, 4, 100);
        // The detection step saw the count before this frame's increment.
        const double statistic = std::min(detector.numOfDeltas() - 1, 60u) * detector.offset();
        if (statistic > detector.threshold()) {
            ++framesAboveThreshold;
        }
    }
    ASSERT_EQ(detector.hypothesis(), OveruseDetector::OverUsing);
    EXPECT_GT(detector.offset(), 0.0);
    // 33 ms frames: 16.5, 49.5, 82.5, 115.5 ms of over-use time; only the fourth is above 100.
    EXPECT_EQ(framesAboveThreshold, 4);
}

TEST_F(CongestionControlTest, ShrinkingDelayIsUnderUse) {
    frames(100, 33, 4, 50);  // a queue builds ...
    for (int i = 0; i < 30; ++i) {
        packet(nextSendMs, nextSendMs + 20);  // ... and drains at once
        nextSendMs += 33;
    }
    EXPECT_EQ(detector.hypothesis(), OveruseDetector::UnderUsing);
}

TEST_F(CongestionControlTest, FilterAndDetectorFollowTheWorkedSequence) {
    // Jittery frames of three sizes; every 100 frames a queue builds for 20 frames and drains
    // for 15. Expected values come from an independent step-by-step evaluation of the same
    // equations (the second check lies past 300 deltas, where the noise smoothing slows).
    double delayMs = 20;
    std::string hypotheses;
    auto feed = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            if (i % 100 >= 20 && i % 100 < 40) {
                delayMs += 6;
            } else if (i % 100 >= 40 && i % 100 < 55) {
                delayMs -= 7;
            }
            delayMs += (i % 4) * 0.5 - 0.75;
            const unsigned deltasBefore = detector.numOfDeltas();
            packet(i * 33, i * 33 + delayMs, 1000 + (i % 3) * 400);
            if (detector.numOfDeltas() != deltasBefore) {
                hypotheses += std::to_string(detector.hypothesis());
            }
        }
    };
    feed(0, 80);
    EXPECT_EQ(hypotheses, "000000000000000000000000000000000000011111000000000222222222222222222222220000");
    EXPECT_NEAR(detector.offset(), -0.37183744487229714, 1e-9);
    EXPECT_NEAR(detector.slope(), -0.00015792380081005683, 1e-12);
    EXPECT_NEAR(detector.varNoise(), 40.25853130047385, 1e-9);

    feed(80, 400);
    EXPECT_EQ(detector.numOfDeltas(), 398u);
    EXPECT_EQ(detector.hypothesis(), OveruseDetector::Normal);
    EXPECT_NEAR(detector.offset(), -0.1562344967093245, 1e-9);
    EXPECT_NEAR(detector.slope(), -1.8356534419619843e-06, 1e-12);
    EXPECT_NEAR(detector.varNoise(), 15.662349403501409, 1e-9);
}

TEST_F(CongestionControlTest, ResetForgetsFramesStatisticsAndReports) {
    frames(100, 33, 4, 50);
    detector.setThreshold(OveruseDetector::kNearMaxThreshold);
    detector.reset();
    EXPECT_EQ(detector.numOfDeltas(), 0u);
    EXPECT_EQ(detector.offset(), 0.0);
    EXPECT_EQ(detector.slope(), 1.0 / 64);
    EXPECT_EQ(detector.varNoise(), 50.0);
    EXPECT_EQ(detector.threshold(), OveruseDetector::kInitialThreshold);
    EXPECT_EQ(detector.hypothesis(), OveruseDetector::Normal);
    frames(5, 33);  // no sender report any more
    EXPECT_EQ(detector.numOfDeltas(), 0u);
}

TEST_F(CongestionControlTest, KeepsWorkingBeyondHalfTheRtpTimestampRange) {
    // Seven hours of 100 ms frames with a sender report every 2 s: more than 2^31 ticks.
    constexpr int kFrames = 7 * 3600 * 10;
    for (int i = 0; i < kFrames; ++i) {
        if (i % 20 == 0) {
            detector.onSenderReport(kSsrc, kEpoch + std::int64_t{i} * 100000,
                                    static_cast<std::uint32_t>(static_cast<std::uint64_t>(i) * 100 * kTicksPerMs));
        }
        frames(1, 100);
    }
    ASSERT_GT(std::uint64_t{kFrames} * 100 * kTicksPerMs, std::uint64_t{1} << 31);
    EXPECT_EQ(detector.numOfDeltas(), 1000u);
    frames(100, 100, 4, frameIndex);
    EXPECT_EQ(detector.hypothesis(), OveruseDetector::OverUsing);
}

}  // namespace
}  // namespace tlv::media
