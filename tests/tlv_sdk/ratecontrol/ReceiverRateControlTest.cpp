/*
 * Checks how ReceiverRateControl turns arriving packets and detector verdicts into an estimate and
 * into RTCP. A scripted detector replaces the real one, so a test picks the verdict while the
 * incoming rate follows from packet size and spacing. stream carries nowMs and sequence from call
 * to call, so successive calls form one stream, and a verdict set between two calls takes effect
 * with the first packet of the second. What the control sends collects in `sent`, which the
 * helpers filter by RTCP type.
 */
#include "tests/tlv_sdk/ratecontrol/TestPackets.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"
#include "tlv_sdk/src/common/ratecontrol/ReceiverRateControl.h"
#include "tlv_sdk/src/common/ratecontrol/RembRate.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

namespace tlv::media {
namespace {

constexpr std::uint32_t kOwnSsrc = 0x0A0B0C0D;
constexpr std::uint32_t kMediaSsrc = 0x11223344;
constexpr std::int64_t kEpoch = 1700000000000000;

// Gives the verdicts a test scripts, so the rate control's own rules can be checked alone.
class ScriptedDetector : public OveruseDetector {
public:
    void reset() override { ++resets; }
    void onSenderReport(std::uint32_t ssrc, std::int64_t ntpMicros, std::uint32_t rtpTimestamp) override {
        reports.emplace_back(ssrc, ntpMicros, rtpTimestamp);
    }
    void onRtpPacket(const std::uint8_t*, std::size_t, std::int64_t) override {
        ++rtpPackets;
        // The script is used up once, but the verdict stays in `current`: over-use lasts until a
        // test sets another one.
        if (nextHypothesis) {
            current = *nextHypothesis;
            nextHypothesis.reset();
        }
    }
    Hypothesis hypothesis() const override { return current; }
    double offset() const override { return currentOffset; }
    double varNoise() const override { return 50; }
    unsigned numOfDeltas() const override { return deltas; }
    void setThreshold(double value) override { threshold = value; }

    Hypothesis current = Normal;
    std::optional<Hypothesis> nextHypothesis;  // taken on at the next RTP packet
    double currentOffset = 0;
    unsigned deltas = 0;
    double threshold = kInitialThreshold;
    int resets = 0;
    int rtpPackets = 0;
    std::vector<std::tuple<std::uint32_t, std::int64_t, std::uint32_t>> reports;
};

class ReceiverRateControlTest : public testing::Test {
protected:
    ReceiverRateControlTest() {
        auto scripted = std::make_unique<ScriptedDetector>();
        // The control owns the detector after the move below, so the raw pointer is taken first.
        // It is valid only as long as `control` keeps that detector.
        detector = scripted.get();
        control = std::make_unique<ReceiverRateControl>(kOwnSsrc, kMediaSsrc, std::move(scripted));
        control->setRembSender([this](const std::uint8_t* bytes, std::size_t length) {
            sent.emplace_back(bytes, bytes + length);
        });
    }

    // Packets of `size` bytes every intervalMs until untilMs after the stream's start.
    void stream(std::size_t size, int intervalMs, int untilMs) {
        // untilMs itself is included, and nowMs ends one interval past the last packet. From 0,
        // steps of 20 ms until 480 give 25 packets and leave nowMs at 500.
        while (nowMs <= untilMs) {
            deliver(test::rtpPacket(kMediaSsrc, sequence++, 0, 0, size), nowMs);
            nowMs += intervalMs;
        }
    }

    // 400 kbit/s for two seconds, then over-use: the estimate drops to 0.9 x 416000.
    void cutOnceAtTwoSeconds() {
        stream(1000, 20, 2000);
        detector->nextHypothesis = OveruseDetector::OverUsing;
        stream(1000, 20, 2020);
        // A failing ASSERT leaves only this helper, so the calling test would still go on.
        ASSERT_EQ(control->currentRate(), 374400u);
    }

    void deliver(const test::Packet& packet, std::int64_t atMs) {
        control->onPacket(packet.data(), packet.size(), kEpoch + atMs * 1000);
    }

    std::vector<std::uint32_t> rembRates() const {
        std::vector<std::uint32_t> rates;
        for (const auto& packet : sent) {
            // 206 is payload-specific feedback. Its 12-byte header, the letters REMB and the SSRC
            // count put the exponent and mantissa at byte 17.
            if (packet[1] == 206) {
                rates.push_back(RembRate::fromField(&packet[17]).bitsPerSecond());
            }
        }
        return rates;
    }

    std::vector<test::Packet> rrcsPackets() const {
        std::vector<test::Packet> packets;
        for (const auto& packet : sent) {
            // 204 is the RTCP APP type, which carries the RRCS statistic.
            if (packet[1] == 204) {
                packets.push_back(packet);
            }
        }
        return packets;
    }

    ScriptedDetector* detector = nullptr;
    std::unique_ptr<ReceiverRateControl> control;
    std::vector<test::Packet> sent;
    std::int64_t nowMs = 0;
    std::uint16_t sequence = 0;
};

TEST_F(ReceiverRateControlTest, FirstEstimateIsTheMeasuredRateAfterHalfASecond) {
    stream(1000, 20, 480);  // 400 kbit/s
    EXPECT_EQ(control->currentRate(), 0u);
    // The packet at 500 ms is the 26th, and 26 x 8000 bits over 0.5 s make 416000. Counting both
    // ends of the window is why this exceeds the nominal 400000.
    stream(1000, 20, 500);
    // 26 packets inside the inclusive 0.5 s window.
    EXPECT_EQ(control->currentRate(), 416000u);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(detector->rtpPackets, 26);
}

TEST_F(ReceiverRateControlTest, NormalPathIncreasesOncePerSecondAndSendsRemb) {
    stream(1000, 20, 1000);
    EXPECT_TRUE(rembRates().empty());
    // An update needs more than a second to pass, so with 20 ms spacing it falls on the packet at
    // 1020 ms, not on the one at 1000.
    stream(1000, 20, 1020);
    ASSERT_EQ(rembRates().size(), 1u);
    // Response-time factor 1.00917 with its excess tripled while the maximum is unknown, + 1000.
    EXPECT_EQ(control->currentRate(), 428449u);
    // REMB has an 18-bit mantissa, at most 262143, so 428449 needs an exponent of at least 1 and,
    // being odd, cannot be carried exactly. The expected value therefore goes through the same
    // encoding.
    EXPECT_EQ(rembRates().back(), RembRate::fromBitsPerSecond(428449).bitsPerSecond());
    EXPECT_EQ(control->state(), ReceiverRateControl::Increase);
    EXPECT_EQ(sent.front()[1], 204);  // the RRCS goes out before the REMB
    EXPECT_EQ(std::vector<std::uint8_t>(sent.back().begin() + 4, sent.back().begin() + 8),
              (std::vector<std::uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}));
}

TEST_F(ReceiverRateControlTest, EstimateStopsGrowingAtOneAndAHalfTimesTheIncomingRate) {
    stream(1000, 20, 40000);
    const auto rates = rembRates();
    ASSERT_GE(rates.size(), 2u);
    EXPECT_LT(rates.size(), 39u);  // later updates would overshoot: no REMB for them
    for (std::size_t i = 1; i < rates.size(); ++i) {
        // Taking off the fixed 1000 bit/s leaves the multiplying part of the step. The first REMB
        // has no predecessor in the list, so the loop starts at 1.
        const double factor = (rates[i] - 1000.0) / rates[i - 1];
        EXPECT_GE(factor, 1.014) << i;
        EXPECT_LE(factor, 1.9) << i;
    }
    // The estimate must end between 540800 and 624000: held back by the limit, but not stuck well
    // short of it.
    EXPECT_LE(control->currentRate(), 1.5 * 416000);
    EXPECT_GT(control->currentRate(), 1.3 * 416000);
}

TEST_F(ReceiverRateControlTest, OverUseCutsToNinetyThenNinetyFivePercentOfIncoming) {
    stream(1000, 20, 2000);
    detector->nextHypothesis = OveruseDetector::OverUsing;
    const auto rembsBefore = rembRates().size();
    // Five packets arrive during the over-use, from 2020 to 2100 ms, yet just one REMB may be
    // added: the control cuts once and then holds.
    stream(1000, 20, 2100);  // well before the next regular update
    ASSERT_EQ(rembRates().size(), rembsBefore + 1);
    EXPECT_EQ(rembRates().back(), 374400u);  // 0.9 x 416000
    EXPECT_EQ(control->state(), ReceiverRateControl::Hold);
    EXPECT_EQ(control->region(), ReceiverRateControl::NearMax);
    EXPECT_EQ(control->beta(), 0.95);
    EXPECT_EQ(detector->threshold, OveruseDetector::kNearMaxThreshold);

    detector->nextHypothesis = OveruseDetector::Normal;
    // At 25 ms spacing the window holds 21 packets, so 21 x 8000 / 0.5 = 336000 comes in, and the
    // second cut uses the 0.95 checked above.
    stream(1000, 25, 5000);  // the stream slows to 320 kbit/s
    detector->nextHypothesis = OveruseDetector::OverUsing;
    stream(1000, 25, 5025);
    EXPECT_EQ(rembRates().back(), 319200u);  // 0.95 x 336000
}

TEST_F(ReceiverRateControlTest, DecreaseNeverRaisesTheEstimate) {
    cutOnceAtTwoSeconds();
    detector->nextHypothesis = OveruseDetector::Normal;
    // The window then holds 51 packets, or 816000 bit/s. 0.95 of that is 775200, above the current
    // 374400, so the cut has to leave the estimate alone.
    stream(1000, 10, 2800);  // the stream doubles within the second ...
    detector->nextHypothesis = OveruseDetector::OverUsing;
    stream(1000, 10, 2810);  // ... and over-uses again
    EXPECT_EQ(rembRates().back(), 374400u);
    EXPECT_EQ(control->currentRate(), 374400u);
}

TEST_F(ReceiverRateControlTest, IncomingBelowMinimumGivesTheMinimumRate) {
    // With 40 ms spacing no packet falls on 500 ms. The first estimate comes at 520 ms from 13
    // packets, which make 20800 bit/s.
    stream(100, 40, 520);  // 20 kbit/s
    EXPECT_EQ(control->currentRate(), ReceiverRateControl::kMinRate);
    stream(100, 40, 2000);
    detector->nextHypothesis = OveruseDetector::OverUsing;
    stream(100, 40, 2040);
    EXPECT_EQ(rembRates().back(), ReceiverRateControl::kMinRate);
    EXPECT_EQ(control->state(), ReceiverRateControl::Hold);
}

TEST_F(ReceiverRateControlTest, EstimateIsClampedToTheMaximumRate) {
    // A burst far above 16 Mbit/s inside the first half second.
    for (int i = 0; i < 1000; ++i) {
        deliver(test::rtpPacket(kMediaSsrc, sequence++, 0, 0, 1200), 0);
    }
    // This packet completes the half second and still sees the burst at its window's edge: 1001 x
    // 9600 bits over 0.5 s make 19219200 bit/s.
    deliver(test::rtpPacket(kMediaSsrc, sequence++, 0, 0, 1200), 500);
    EXPECT_EQ(control->currentRate(), ReceiverRateControl::kMaxRate);
}

// A downlink stream narrows the range to what the decoded picture size can use.
TEST_F(ReceiverRateControlTest, NarrowedLimitsClampTheEstimateAtOnceAndLater) {
    stream(1000, 20, 500);
    ASSERT_EQ(control->currentRate(), 416000u);
    control->setRateLimits(32000, 200000);
    EXPECT_EQ(control->currentRate(), 200000u);
    stream(1000, 20, 3000);  // a normal path keeps asking for more
    EXPECT_EQ(control->currentRate(), 200000u);
    EXPECT_EQ(rembRates().back(), 200000u);

    control->setRateLimits(500000, 600000);
    EXPECT_EQ(control->currentRate(), 500000u);
    detector->nextHypothesis = OveruseDetector::OverUsing;
    // At 3020 ms the window still holds 25 of the 1000-byte packets and measures 401600. A cut
    // from there lands below 500000, so the minimum has to win over the cut.
    stream(100, 20, 3040);  // incoming far below the new minimum
    EXPECT_EQ(control->currentRate(), 500000u);
}

TEST_F(ReceiverRateControlTest, LimitsSetBeforeTheFirstEstimateApplyToIt) {
    control->setRateLimits(32000, 100000);
    EXPECT_EQ(control->currentRate(), 0u) << "no estimate is made up";
    stream(1000, 20, 500);
    EXPECT_EQ(control->currentRate(), 100000u);
}

// The bitrate model gives tiny pictures a maximum below the minimum: the minimum wins.
TEST_F(ReceiverRateControlTest, AMaximumBelowTheMinimumGivesTheMinimum) {
    stream(1000, 20, 500);
    control->setRateLimits(32000, 8000);
    EXPECT_EQ(control->currentRate(), 32000u);
}

TEST_F(ReceiverRateControlTest, HoldingRemembersTheRateToRecoverTo) {
    cutOnceAtTwoSeconds();
    detector->nextHypothesis = OveruseDetector::UnderUsing;
    // Under-use keeps the estimate still for more than a second while 416000 goes on arriving.
    // 0.95 of that is the 395200 expected below.
    stream(1000, 20, 3100);
    EXPECT_EQ(control->state(), ReceiverRateControl::Hold);
    EXPECT_EQ(control->currentRate(), 374400u);
    detector->nextHypothesis = OveruseDetector::Normal;
    stream(1000, 20, 4200);
    // Straight back to 0.95 of what arrived while holding.
    EXPECT_EQ(rembRates().back(), 395200u);
    EXPECT_EQ(control->region(), ReceiverRateControl::NearMax);
}

TEST_F(ReceiverRateControlTest, IncomingFarAboveTheKnownMaximumForgetsIt) {
    cutOnceAtTwoSeconds();
    detector->nextHypothesis = OveruseDetector::Normal;
    // Forgetting the maximum must undo all that the cut changed: the region, the 0.95 factor and
    // the detector's threshold.
    stream(1000, 10, 4000);  // 800 kbit/s: far above the 416 kbit/s maximum
    EXPECT_EQ(control->region(), ReceiverRateControl::MaxUnknown);
    EXPECT_EQ(control->beta(), 0.9);
    EXPECT_EQ(detector->threshold, OveruseDetector::kInitialThreshold);
}

TEST_F(ReceiverRateControlTest, RrcsCarriesTheDetectorStatisticEveryTwoSeconds) {
    detector->deltas = 40;
    detector->currentOffset = 0.0625;  // statistic 2.5 rounds away from zero
    // Stopping short of 3000 ms changes the script between the first RRCS at 1.02 s and the second
    // at 3.06 s.
    stream(1000, 20, 2990);
    detector->deltas = 100;  // only the last 60 count: -3.75
    detector->currentOffset = -0.0625;
    stream(1000, 20, 6000);
    const auto packets = rrcsPackets();
    // Five updates but three RRCS: the updates at 2.04 and 4.08 s come only 1.02 s after the last
    // RRCS, so they go without one.
    ASSERT_EQ(packets.size(), 3u);  // updates at 1.02, 2.04, 3.06, 4.08, 5.1 s
    const std::vector<std::uint8_t> head = {0x80, 204, 0x00, 0x03, 0x0A, 0x0B, 0x0C, 0x0D, 'R', 'R', 'C', 'S'};
    EXPECT_EQ(std::vector<std::uint8_t>(packets[0].begin(), packets[0].begin() + 12), head);
    EXPECT_EQ(std::vector<std::uint8_t>(packets[0].begin() + 12, packets[0].end()),
              (std::vector<std::uint8_t>{0, 0, 0, 3}));
    // -3.75 rounds to -4, which is 0xFFFFFFFC as a big-endian 32-bit two's complement number.
    EXPECT_EQ(std::vector<std::uint8_t>(packets[1].begin() + 12, packets[1].end()),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFC}));
}

TEST_F(ReceiverRateControlTest, NothingIsSentWithoutASender) {
    // An empty function takes the sender away, while estimating goes on as before.
    control->setRembSender({});
    stream(1000, 20, 3000);
    EXPECT_GT(control->currentRate(), 416000u);
    EXPECT_TRUE(sent.empty());
}

TEST_F(ReceiverRateControlTest, ReportsOfTheMediaSsrcReachTheEstimator) {
    const std::int64_t ntpMicros = kEpoch - 250000;
    deliver(test::senderReport(kMediaSsrc, ntpMicros, 123456), 0);
    ASSERT_EQ(detector->reports.size(), 1u);
    EXPECT_EQ(detector->reports[0], std::make_tuple(kMediaSsrc, ntpMicros, 123456u));

    // Our SR went out 150 ms before this RR arrives and the peer held it for 30 ms.
    const std::int64_t arrivalMs = 1000;
    test::ReportBlock block;
    block.sourceSsrc = kOwnSsrc;
    // LSR is the middle 32 bits of the NTP time, in units of 1/65536 s, so the 30 ms of DLSR
    // become 1966 units. 150 - 30 gives 120 ms, and the tolerance of 1 covers the rounding.
    block.lsr = rtcp::middleBits(rtcp::toNtpTime(kEpoch + (arrivalMs - 150) * 1000));
    block.dlsr = 30 * 65536 / 1000;
    deliver(test::receiverReport(kMediaSsrc, block), arrivalMs);
    EXPECT_NEAR(control->rtt(), 120, 1);

    block.lsr = 0;
    block.dlsr = 0;
    deliver(test::receiverReport(kMediaSsrc, block), arrivalMs);
    EXPECT_NEAR(control->rtt(), 120, 1);  // no round-trip time in it: the old one stays
    EXPECT_EQ(detector->rtpPackets, 0);
}

TEST_F(ReceiverRateControlTest, PacketsOfAnotherSsrcChangeNothing) {
    constexpr std::uint32_t kOther = 0x99;
    // Three seconds of this stream would be enough for an estimate and several REMBs if the SSRC
    // were not checked.
    for (int ms = 0; ms < 3000; ms += 20) {
        deliver(test::rtpPacket(kOther, sequence++, 0, 0, 1000), ms);
    }
    deliver(test::senderReport(kOther, kEpoch, 0), 3000);
    test::ReportBlock block;
    block.lsr = 1;
    block.dlsr = 1;
    deliver(test::receiverReport(kOther, block), 3000);
    // This packet does carry the media SSRC, but its type 202, SDES, is not one the control acts
    // on.
    const std::uint8_t sdes[8] = {0x81, 202, 0, 1, 0x11, 0x22, 0x33, 0x44};
    control->onPacket(sdes, sizeof sdes, kEpoch);

    EXPECT_EQ(control->currentRate(), 0u);
    EXPECT_EQ(control->rtt(), 300);
    EXPECT_EQ(detector->rtpPackets, 0);
    EXPECT_TRUE(detector->reports.empty());
    EXPECT_TRUE(sent.empty());
}

TEST_F(ReceiverRateControlTest, ResetStartsOver) {
    stream(1000, 20, 3000);
    ASSERT_NE(control->currentRate(), 0u);
    // Compared with an earlier count, so the test does not depend on how often the detector was
    // reset before.
    const int resetsBefore = detector->resets;
    control->reset();
    EXPECT_EQ(detector->resets, resetsBefore + 1);
    EXPECT_EQ(control->currentRate(), 0u);
    EXPECT_EQ(control->rtt(), 300);
    const std::int64_t restartMs = nowMs;
    // The half second counts anew from the first packet after the reset: 25 packets up to 480 ms
    // give no estimate, and the 26th at 500 ms does.
    stream(1000, 20, restartMs + 480);
    EXPECT_EQ(control->currentRate(), 0u);
    stream(1000, 20, restartMs + 500);
    EXPECT_EQ(control->currentRate(), 416000u);
}

}  // namespace
}  // namespace tlv::media
