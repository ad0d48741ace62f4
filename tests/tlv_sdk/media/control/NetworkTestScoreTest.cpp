// The network test's packet schedule and its score from the receiver reports.
#include "tlv_sdk/src/client/core/media/control/NetworkTestScore.h"

#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

using namespace std::chrono_literals;

TEST(NetworkTestScheduleTest, PacketsCarryTheRateForTheWholeTest) {
    struct Case {
        std::int64_t rateKbps;
        std::size_t packetSize;
        std::int32_t count;
        std::chrono::milliseconds interval;
    };
    // 320 kbit/s for 15 s are 600000 bytes, or 461 whole packets of 1300, and 15000 ms / 461 gives
    // 32 ms. Both divisions round down. With no packets to send the interval is 0 as well.
    const Case cases[] = {
        {320, 1300, 461, 32ms},    // the real test: 256 kbit/s and a quarter more
        {1250, 1300, 1802, 8ms},   // 1000 kbit/s
        {320, 1200, 500, 30ms},    // a transport with smaller packets
        {1, 1300, 1, 15000ms},
        {0, 1300, 0, 0ms},
        {-320, 1300, 0, 0ms},
        {320, 0, 0, 0ms},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.rateKbps) + " kbit/s in " + std::to_string(test.packetSize) + " bytes");
        const NetworkTestSchedule schedule = networkTestSchedule(test.rateKbps, test.packetSize, 15s);
        EXPECT_EQ(schedule.count, test.count);
        EXPECT_EQ(schedule.interval, test.interval);
    }
}

// Both lists must be equally long, since the round trips are read by the index of the jitters.
std::vector<NetworkTestReport> reportsOf(const std::vector<std::int32_t>& jitters, const std::vector<std::int32_t>& rtts,
                                         std::int32_t lastLost) {
    std::vector<NetworkTestReport> reports;
    for (std::size_t i = 0; i < jitters.size(); ++i) {
        NetworkTestReport report;
        report.jitterMs = jitters[i];
        report.rttMs = rtts[i];
        reports.push_back(report);
    }
    // The loss is a running total, so only the last report carries it. back() may not be called on
    // an empty list.
    if (!reports.empty()) {
        reports.back().cumulativeLost = lastLost;
    }
    return reports;
}

TEST(NetworkTestScoreTest, PointsForFewReportsLossJitterAndRoundTrips) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> jitters;
        std::vector<std::int32_t> rtts;
        std::int32_t lost;
        std::int32_t sent;
        int score;
    };
    const std::vector<std::int32_t> fine(7, 5);
    const std::vector<std::int32_t> quick(7, 80);
    // Many cases sit at a limit. Of 461 packets 13 are 2.8 % and cost nothing, while 14 are 3.04 %
    // and cost a point. Jitters 3, 9, 14, 20 have 14 as their upper middle. The round trips 100,
    // 900 and five times 500 average exactly 500, which is still free. With nothing sent there is
    // no share to work out, so the loss is ignored.
    const Case cases[] = {
        {"no report", {}, {}, 0, 461, 2},
        {"seven good reports", fine, quick, 0, 461, 0},
        {"six reports", {5, 5, 5, 5, 5, 5}, {80, 80, 80, 80, 80, 80}, 0, 461, 0},
        {"five reports", {5, 5, 5, 5, 5}, {80, 80, 80, 80, 80}, 0, 461, 1},
        {"three reports, 10 % lost", {5, 5, 5}, {80, 80, 80}, 47, 461, 4},
        {"3 % lost", fine, quick, 14, 461, 1},
        {"2 % lost", fine, quick, 13, 461, 0},
        {"9 % lost", fine, quick, 42, 461, 2},
        {"loss reported with nothing sent", fine, quick, 5, 0, 0},
        {"median jitter of four is the upper middle", {3, 20, 14, 9}, {80, 80, 80, 80}, 0, 461, 2},
        {"median jitter 12 ms", {12, 12, 12, 40, 40, 1, 1}, quick, 0, 461, 0},
        {"mean round trip over 500 ms", fine, {501, 501, 501, 501, 501, 501, 501}, 0, 461, 1},
        {"mean round trip of 500 ms", fine, {100, 900, 500, 500, 500, 500, 500}, 0, 461, 0},
        {"everything bad", {20, 20, 20}, {600, 600, 600}, 100, 461, 6},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(scoreNetworkTest(reportsOf(test.jitters, test.rtts, test.lost), test.sent,
                                   MEDIA_TRANSPORT_TYPE_UDP_RELAY),
                  test.score);
    }
}

TEST(NetworkTestScoreTest, TheFiguresAreLogged) {
    tlv::test::LogCapture log;
    // The logged figures are mean, variance, least, greatest and median. For the round trips the
    // squared distances from 25 add up to 500, and divided by 3, one less than the reports, that
    // is 166.667. The median of four is again the upper middle, 30.
    scoreNetworkTest(reportsOf({3, 20, 14, 9}, {10, 20, 30, 40}, 5), 461, MEDIA_TRANSPORT_TYPE_UDP_P2P);
    EXPECT_TRUE(log.contains(logging::NOTE,
                             "network test result: score 2; type MEDIA_TRANSPORT_TYPE_UDP_P2P; reports 4/7; packets 461; "
                             "lost 5; rtt 25/166.667/10/40/30; jitter 11.5/52.3333/3/20/14"));
}

}  // namespace
}  // namespace tlv::media
