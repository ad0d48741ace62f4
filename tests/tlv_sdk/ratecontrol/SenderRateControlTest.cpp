/*
 * Checks how SenderRateControl derives a send rate from RTCP feedback. REMB sets an upper limit,
 * the loss in receiver or extended reports decides between growing, holding and cutting, and the
 * round-trip time spaces the cuts. The fixture builds packets for chosen times and passes both
 * clocks in, so minutes of feedback run without waiting. The first receiver report only sets the
 * base sequence number, which is why many tests start with one that covers zero packets.
 */
#include "tests/tlv_sdk/ratecontrol/TestPackets.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"
#include "tlv_sdk/src/common/ratecontrol/FeedbackPackets.h"
#include "tlv_sdk/src/common/ratecontrol/SenderRateControl.h"
#include "tlv_sdk/src/common/ratecontrol/TcpFriendlyRate.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

constexpr std::uint32_t kSsrc = 0x5000;
constexpr std::uint32_t kOtherSsrc = 0x6000;
constexpr std::uint32_t kPeerSsrc = 0x7777;
constexpr std::int64_t kEpoch = 1700000000000000;
// 24 hours in microseconds, far away from kEpoch, so a rule that read the wrong one of the two
// clocks would get a wildly wrong duration.
constexpr std::int64_t kUptime = 86400000000;  // the monotonic clock meanwhile

// Fraction-lost bytes that come out as the given percentage.
constexpr std::uint8_t kFraction1Percent = 3;
constexpr std::uint8_t kFraction5Percent = 13;
// 51 / 256 is 19.9 %, so the 20 % the tests expect needs rounding to the nearest percent.
constexpr std::uint8_t kFraction20Percent = 51;

class SenderRateControlTest : public testing::Test {
protected:
    SenderRateControlTest() { control.registerSsrc(kSsrc); }

    bool feed(const test::Packet& packet, std::int64_t atMs) {
        return control.onRtcp(packet.data(), packet.size(), kEpoch + atMs * 1000, kUptime + atMs * 1000);
    }

    bool remb(std::uint32_t ssrc, std::uint64_t rate, std::int64_t atMs) {
        const auto packet = buildRembPacket(kPeerSsrc, ssrc, rate);
        return feed(test::Packet(packet.begin(), packet.end()), atMs);
    }

    // An RR on `packets` more packets with the given fraction lost and a round-trip time of rttMs.
    bool receiverReport(std::uint32_t packets, std::uint8_t fractionLost, std::int64_t atMs,
                        std::int64_t rttMs = 100, std::uint32_t ssrc = kSsrc) {
        // Runs on from call to call, because the packets a report covers are the difference from
        // the highest sequence number reported before.
        highestSequence += packets;
        test::ReportBlock block;
        block.sourceSsrc = ssrc;
        block.fractionLost = fractionLost;
        block.highestSequence = highestSequence;
        block.lsr = rtcp::middleBits(rtcp::toNtpTime(kEpoch + (atMs - rttMs) * 1000));
        // One unit is 1/65536 s, about 15 microseconds: not zero, yet too small to shift the
        // round-trip time.
        block.dlsr = 1;
        return feed(test::receiverReport(kPeerSsrc, block), atMs);
    }

    SenderRateControl control;
    std::uint32_t highestSequence = 1000;
};

TEST_F(SenderRateControlTest, StartsAtTheInitialRate) {
    EXPECT_EQ(control.currentRate(), 512000u);
    EXPECT_EQ(control.rtt(), 300);
    EXPECT_EQ(control.lossPercent(), 0);
    EXPECT_EQ(control.rembRate(), 0u);
}

TEST_F(SenderRateControlTest, OnlyFeedbackForRegisteredSsrcsCounts) {
    EXPECT_FALSE(remb(kOtherSsrc, 100000, 0));
    EXPECT_FALSE(receiverReport(50, 0, 0, 100, kOtherSsrc));
    EXPECT_FALSE(feed(test::extendedReport(kPeerSsrc, kOtherSsrc, 0, 100, 50), 0));
    EXPECT_EQ(control.rembRate(), 0u);
    EXPECT_EQ(control.lossPercent(), 0);

    // RTP and sender reports are refused even with the registered SSRC, because neither is
    // feedback on what was sent.
    const auto rtp = test::rtpPacket(kSsrc, 1, 0, 0, 100);
    EXPECT_FALSE(feed(rtp, 0));
    EXPECT_FALSE(feed(test::senderReport(kSsrc, kEpoch, 0), 0));
    const std::uint8_t tooShort[3] = {0x80, 201, 0};
    EXPECT_FALSE(control.onRtcp(tooShort, sizeof tooShort, kEpoch, kUptime));
    // The length field matches the 8 bytes, but they end after the sender's SSRC, with no report
    // block to read.
    const std::uint8_t truncatedXr[8] = {0x80, 207, 0, 1, 0, 0, 0x70, 0};
    EXPECT_FALSE(control.onRtcp(truncatedXr, sizeof truncatedXr, kEpoch, kUptime));
}

TEST_F(SenderRateControlTest, RembLimitsTheRate) {
    EXPECT_TRUE(remb(kSsrc, 300000, 0));
    EXPECT_EQ(control.rembRate(), 300000u);
    EXPECT_EQ(control.currentRate(), 300000u);
    // A larger REMB lifts the limit but not the rate itself.
    EXPECT_TRUE(remb(kSsrc, 2000000, 100));
    EXPECT_EQ(control.rembRate(), 2000000u);
    EXPECT_EQ(control.currentRate(), 300000u);
}

TEST_F(SenderRateControlTest, RembLimitIsTheSumOnceEveryStreamHasOne) {
    control.registerSsrc(kOtherSsrc);
    EXPECT_TRUE(remb(kSsrc, 200000, 0));
    // A sum with one stream missing would hold both streams to 200000. Until each has a REMB, 0
    // stands for no limit.
    EXPECT_EQ(control.rembRate(), 0u);
    EXPECT_EQ(control.currentRate(), 512000u);
    EXPECT_TRUE(remb(kOtherSsrc, 100000, 10));
    EXPECT_EQ(control.rembRate(), 300000u);
    EXPECT_EQ(control.currentRate(), 300000u);
    EXPECT_TRUE(remb(kSsrc, 150000, 20));  // only the latest of each stream counts
    EXPECT_EQ(control.rembRate(), 250000u);
}

TEST_F(SenderRateControlTest, HugeRembExponentSaturates) {
    auto packet = buildRembPacket(kPeerSsrc, kSsrc, 1);
    // The byte holds the six exponent bits and the top two mantissa bits. Shifting by 63 leaves
    // the 32-bit range, and the result must be the largest value, a limit that does not bind, and
    // not a small wrapped one.
    packet[17] = 0xFF;  // exponent 63
    EXPECT_TRUE(control.onRtcp(packet.data(), packet.size(), kEpoch, kUptime));
    EXPECT_EQ(control.rembRate(), 0xFFFFFFFFu);
    EXPECT_EQ(control.currentRate(), 512000u);
}

TEST_F(SenderRateControlTest, ReportsOnTwentyPacketsOrFewerChangeNothing) {
    EXPECT_FALSE(receiverReport(0, kFraction20Percent, 0));  // the first only sets the base
    EXPECT_FALSE(receiverReport(10, kFraction20Percent, 1000));
    EXPECT_FALSE(receiverReport(10, kFraction20Percent, 2000));
    EXPECT_EQ(control.lossPercent(), 0);
    // The round-trip time also waits until more than 20 packets are covered, although each of
    // these reports carries one.
    EXPECT_EQ(control.rtt(), 300);
    EXPECT_EQ(control.currentRate(), 512000u);
    // The packets add up: the next report covers 21.
    EXPECT_TRUE(receiverReport(1, kFraction20Percent, 3000));
    EXPECT_EQ(control.lossPercent(), 20);
    EXPECT_NEAR(control.rtt(), 100, 1);
}

TEST_F(SenderRateControlTest, LossIsWeightedByPacketsCovered) {
    receiverReport(0, 0, 0);
    // Ten packets are too few to act on, but their fraction must be kept for the average with the
    // next report. 48 / 256 is 18.75 %, rounded to 19.
    receiverReport(10, 0, 1000);
    receiverReport(30, 64, 2000);  // (10 x 0 + 30 x 64) / 40 = 48 -> 19 %
    EXPECT_EQ(control.lossPercent(), 19);
}

TEST_F(SenderRateControlTest, NoLossNoRembGrowsByTwentyFourPercentPerSecond) {
    receiverReport(0, 0, 0);
    EXPECT_TRUE(receiverReport(50, 0, 1000));  // starts the clock only
    EXPECT_EQ(control.currentRate(), 512000u);
    EXPECT_TRUE(receiverReport(50, 0, 1500));  // less than a second later: nothing
    EXPECT_EQ(control.currentRate(), 512000u);
    EXPECT_TRUE(receiverReport(50, 0, 2000));
    // A second of growth is 1.08, and tripling its excess gives 1.24, so the rate becomes 635880.
    // The report at 1500 ms must not restart the clock, or only half a second would count here.
    EXPECT_EQ(control.currentRate(), static_cast<std::uint32_t>(1.24 * 512000 + 1000));
}

TEST_F(SenderRateControlTest, GrowthBandTable) {
    struct Case {
        std::uint8_t fraction;
        bool withRemb;
        bool excessTripled;
    };
    const Case cases[] = {
        {0, false, true},                   // no loss and no REMB: grow faster
        {0, true, false},                   // not with a REMB limit
        {kFraction1Percent, false, false},  // 1 % still grows, untripled
    };
    for (const auto& c : cases) {
        // A new control has neither the registered stream nor a sequence base, so both are set up
        // again for each case.
        control = SenderRateControl();
        control.registerSsrc(kSsrc);
        highestSequence = 1000;
        receiverReport(0, c.fraction, 0);
        if (c.withRemb) {
            // 10 Mbit/s is far above the rates reached here, so this REMB matters by being present
            // and does not cap the result.
            remb(kSsrc, 10000000, 1000);
        }
        receiverReport(50, c.fraction, 1000);  // starts the clock
        receiverReport(50, c.fraction, 3000);  // two seconds later: 1.08 squared
        const double grown = 1.08 * 1.08;
        // The excess is tripled after the two seconds are compounded: 1.1664 becomes 1.4992, which
        // gives about 768590 against 598197 without tripling.
        const double factor = c.excessTripled ? 1 + 3 * (grown - 1) : grown;
        EXPECT_NEAR(control.currentRate(), factor * 512000 + 1000, 1)
            << "fraction " << int{c.fraction} << " remb " << c.withRemb;
    }
}

TEST_F(SenderRateControlTest, ModerateLossHolds) {
    receiverReport(0, 0, 0);
    for (int i = 1; i <= 10; ++i) {
        // True means that the report was used, not that the rate changed: 5 % lies between the
        // growing and the cutting range.
        EXPECT_TRUE(receiverReport(50, kFraction5Percent, i * 1000));
        EXPECT_EQ(control.lossPercent(), 5);
        EXPECT_EQ(control.currentRate(), 512000u);
    }
}

TEST_F(SenderRateControlTest, HeavyLossCutsAtMostOncePerRoundTripPlus300Ms) {
    receiverReport(0, 0, 0);
    // rtt 100 ms: a cut at most every 400 ms, reports every 100 ms.
    std::uint32_t expected = 512000;
    std::int64_t lastCutMs = -1;
    for (std::int64_t ms = 100; ms <= 3000; ms += 100) {
        const std::uint32_t before = control.currentRate();
        EXPECT_TRUE(receiverReport(50, kFraction20Percent, ms));
        if (control.currentRate() != before) {
            // The cut takes off half the loss percentage, so 20 % loss leaves 0.9 of the rate
            // before the report: 512000 becomes 460800. The TCP-friendly rate is the floor.
            expected = std::max<std::uint32_t>(static_cast<std::uint32_t>(0.9 * before),
                                               tcpFriendlyRate(1000, 20, control.rtt()));
            EXPECT_EQ(control.currentRate(), expected);
            if (lastCutMs >= 0) {
                // 100 + 300 ms, and as reports come every 100 ms, the cut falls exactly on the
                // fourth one.
                EXPECT_EQ(ms - lastCutMs, 400);
            }
            lastCutMs = ms;
        }
    }
    // Without a single cut the checks in the loop would not run, and the test would pass for
    // nothing.
    EXPECT_NE(lastCutMs, -1);
}

TEST_F(SenderRateControlTest, HeavyLossStopsAtTheTcpFriendlyRate) {
    receiverReport(0, 0, 0);
    // Reports a second apart each allow a cut. The 24th would give about 40840, below the floor of
    // some 42924, so the rest of the minute shows the rate resting there.
    for (std::int64_t ms = 1000; ms <= 60000; ms += 1000) {
        receiverReport(50, kFraction20Percent, ms);
    }
    EXPECT_EQ(control.currentRate(), tcpFriendlyRate(1000, 20, control.rtt()));
    EXPECT_NEAR(control.currentRate(), 42924, 500);
}

TEST_F(SenderRateControlTest, GrowthAfterLossCountsOnlyTheTimeWithLowLoss) {
    receiverReport(0, 0, 0);
    receiverReport(50, 0, 1000);  // starts the growth clock
    for (std::int64_t ms = 2000; ms <= 30000; ms += 1000) {
        // Each report at 5 % has to move the growth clock along. If it stayed at 1000 ms, the
        // report at 30500 would credit 29.5 seconds of growth at once.
        receiverReport(50, kFraction5Percent, ms);
    }
    ASSERT_EQ(control.currentRate(), 512000u);
    receiverReport(50, 0, 30500);
    EXPECT_EQ(control.currentRate(), 512000u);  // half a second of low loss: not yet
    receiverReport(50, 0, 31000);
    EXPECT_EQ(control.currentRate(), static_cast<std::uint32_t>(1.24 * 512000 + 1000));
}

TEST_F(SenderRateControlTest, ExtendedReportOverridesReceiverReportLossForTenSeconds) {
    receiverReport(0, 0, 0);
    // The range runs past 65535 and wraps: 36 packets before the wrap and 64 after it make 100.
    EXPECT_TRUE(feed(test::extendedReport(kPeerSsrc, kSsrc, 65500, 64, 5), 1000));  // 5 of 100
    EXPECT_EQ(control.lossPercent(), 5);
    receiverReport(50, kFraction20Percent, 2000);
    EXPECT_EQ(control.lossPercent(), 5);
    EXPECT_NEAR(control.rtt(), 100, 1);  // the round-trip time still comes from the RR
    // The extended report came at 1000 ms, so 10999 is the last millisecond at which it still
    // outranks the receiver report.
    receiverReport(50, kFraction20Percent, 10999);
    EXPECT_EQ(control.lossPercent(), 5);
    receiverReport(50, kFraction20Percent, 11000);
    EXPECT_EQ(control.lossPercent(), 20);
}

TEST_F(SenderRateControlTest, ExtendedReportEdgeCases) {
    EXPECT_TRUE(feed(test::extendedReport(kPeerSsrc, kSsrc, 7, 7, 5), 0));  // empty range: no loss figure
    EXPECT_EQ(control.lossPercent(), 0);
    // 50 lost out of 10 would be 500 %, so the figure is capped at 100.
    EXPECT_TRUE(feed(test::extendedReport(kPeerSsrc, kSsrc, 0, 10, 50), 0));  // more lost than sent
    EXPECT_EQ(control.lossPercent(), 100);
}

TEST_F(SenderRateControlTest, ResetReturnsToTheInitialRateAndKeepsTheStreams) {
    remb(kSsrc, 300000, 0);
    receiverReport(0, 0, 0);
    receiverReport(50, kFraction20Percent, 1000);
    ASSERT_LT(control.currentRate(), 300000u);

    // What the owner does when feedback stays away.
    control.setInitialRate(std::max(SenderRateControl::kMinInitialRate, control.initialRate() / 2));
    control.reset();
    EXPECT_EQ(control.currentRate(), 256000u);
    EXPECT_EQ(control.rembRate(), 0u);
    EXPECT_EQ(control.lossPercent(), 0);
    EXPECT_EQ(control.rtt(), 300);
    EXPECT_TRUE(remb(kSsrc, 100000, 2000));
    EXPECT_EQ(control.currentRate(), 100000u);

    control.unregisterSsrc(kSsrc);
    EXPECT_FALSE(remb(kSsrc, 100000, 3000));
}

}  // namespace
}  // namespace tlv::media
