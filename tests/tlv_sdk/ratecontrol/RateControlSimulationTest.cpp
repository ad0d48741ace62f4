/*
 * Checks the closed control loop over LinkSimulation instead of single rules. One test changes the
 * capacity with REMB enabled; the other turns REMB off and changes the loss, so that receiver
 * reports alone steer the sender. Time moves only inside runUntil, so a changed setting takes
 * effect from the moment the last run ended.
 */
#include "tests/tlv_sdk/ratecontrol/LinkSimulation.h"
#include "tlv_sdk/src/common/ratecontrol/TcpFriendlyRate.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tlv::media {
namespace {

using test::LinkSimulation;

TEST(RateControlSimulationTest, EstimateFollowsTheLinkDownAndBackUp) {
    LinkSimulation call({});
    call.setCapacity(2000000);
    call.runUntil(60);
    const std::uint32_t beforeDrop = call.receiver().currentRate();
    EXPECT_GT(beforeDrop, 1000000u);
    EXPECT_GE(call.sender().currentRate(), 1000000u);

    call.setCapacity(500000);
    call.runUntil(65);
    const auto& onsets = call.overUseOnsets();
    ASSERT_FALSE(onsets.empty());
    EXPECT_TRUE(std::any_of(onsets.begin(), onsets.end(), [](double t) { return t >= 60 && t < 62; }))
        << "no over-use within 2 s of the drop";
    call.runUntil(90);
    // The bounds are 1.2 and 0.5 times the new capacity, checked 30 s after the drop so that the
    // first reaction has settled.
    EXPECT_LE(call.receiver().currentRate(), 600000u);
    EXPECT_GE(call.receiver().currentRate(), 250000u);
    EXPECT_LE(call.sender().currentRate(), 600000u);
    const std::uint32_t duringDrop = call.receiver().currentRate();

    call.setCapacity(2000000);
    call.runUntil(180);
    EXPECT_GT(call.receiver().currentRate(), 2 * duringDrop);
    EXPECT_GT(call.sender().currentRate(), 1000000u);
}

TEST(RateControlSimulationTest, SenderFollowsTheLossBands) {
    // RRs every 250 ms and no REMB: only loss and round-trip time steer the sender.
    LinkSimulation call({false, 22500});

    call.runUntil(10);
    const std::uint32_t afterClean = call.sender().currentRate();
    EXPECT_GT(afterClean, 4 * SenderRateControl::kDefaultInitialRate);
    EXPECT_EQ(call.sender().lossPercent(), 0);
    EXPECT_NEAR(call.sender().rtt(), 40, 5);

    call.dropEvery(20);  // 5 %
    call.runUntil(11);
    // A second after the loss began, several reports have shown it. From here the rate must stay
    // exactly equal at each half second.
    const std::uint32_t held = call.sender().currentRate();
    for (double t = 11.5; t <= 20; t += 0.5) {
        call.runUntil(t);
        ASSERT_EQ(call.sender().currentRate(), held) << "at " << t << " s";
    }
    EXPECT_GE(call.sender().lossPercent(), 2);
    EXPECT_LE(call.sender().lossPercent(), 9);

    call.dropEvery(5);  // 20 %
    std::uint32_t rate = call.sender().currentRate();
    double lastCut = 0;
    int cuts = 0;
    // Steps of 10 ms are far shorter than the 250 ms between reports, so `rate` still holds the
    // value from just before a cut.
    for (double t = 20.01; t <= 50; t += 0.01) {
        call.runUntil(t);
        const std::uint32_t now = call.sender().currentRate();
        if (now < rate) {
            const int loss = call.sender().lossPercent();
            const std::uint32_t tcpFriendly = tcpFriendlyRate(1000, loss, call.sender().rtt());
            EXPECT_EQ(now, std::max(static_cast<std::uint32_t>((1 - loss * 0.5 / 100) * rate), tcpFriendly));
            if (cuts > 0) {
                // With a round trip of 40 ms, cuts must lie at least 340 ms apart. The 0.011
                // allows for the 10 ms step in which a cut is noticed.
                EXPECT_GE(t - lastCut, (call.sender().rtt() + 300) / 1000.0 - 0.011) << "at " << t << " s";
            }
            lastCut = t;
            ++cuts;
        }
        ASSERT_LE(now, rate) << "grew under 20 % loss at " << t << " s";
        rate = now;
    }
    EXPECT_GT(cuts, 20);
    EXPECT_GE(call.sender().lossPercent(), 10);
    // Down at the TCP-friendly rate, which no cut goes below.
    EXPECT_LT(rate, 1.25 * tcpFriendlyRate(1000, call.sender().lossPercent(), call.sender().rtt()));

    call.dropEvery(0);
    call.runUntil(52);
    EXPECT_LE(call.sender().lossPercent(), 1);
    // At 24 % a second, two seconds give about 1.54 times the rate and ten seconds about 8.6
    // times.
    EXPECT_LT(call.sender().currentRate(), 3 * rate);  // grows by the second, not in one leap
    call.runUntil(60);
    EXPECT_GT(call.sender().currentRate(), 6 * rate);
}

}  // namespace
}  // namespace tlv::media
