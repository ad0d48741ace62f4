// The statistics record of one received video stream: rates every two seconds, smoothed;
// receiver-report and recovery figures in the units the streamer reads.
#include "tlv_sdk/src/client/core/media/video/DownlinkStreamStats.h"

#include <gtest/gtest.h>

namespace tlv::media::video {
namespace {

// Times are in microseconds; the exact start does not matter, only the distances from it.
constexpr std::int64_t kStart = 1765584000000000;
constexpr std::int64_t kSecond = 1000000;

TEST(DownlinkStreamStats, StartsAsADownlinkRecordOfItsLayer) {
    DownlinkStreamStats stats(42, 0xABCD, 1);
    const MediaStats& record = stats.record();
    EXPECT_EQ(record.userId, 42);
    EXPECT_EQ(record.ssrc, 0xABCD);
    EXPECT_EQ(record.direction, 1);
    EXPECT_EQ(record.layer, 1);
    EXPECT_EQ(record.timestamp, 0);
}

// Each step adds bytes and frames, then updates the rates at a time after the start.
TEST(DownlinkStreamStats, RatesAreComputedEveryTwoSecondsAndSmoothed) {
    // The field at is the time since kStart, while bytes and frames are what is added just before
    // that update.
    struct Step {
        const char* what;
        std::int64_t at;
        std::uint32_t bytes;
        int frames;
        std::int32_t netBps;
        std::int32_t fps;
    };
    // Rates are per second, and netBps counts bytes: 250000 bytes and 10 frames in two seconds
    // give 125000 and 5. Later values are averaged with the previous one and truncated, so 5 and 4
    // give 4. After four seconds, 250000 bytes make 62500 a second, and (31250 + 62500) / 2 =
    // 46875. Two seconds' worth, 125000 bytes, is used up and the other 125000 stay for the next
    // period: (46875 + 62500) / 2 = 54687.
    const Step steps[] = {
        {"the first call only starts the period", 0, 1000, 3, 0, 0},
        {"under two seconds: nothing", 2 * kSecond - 1, 249000, 7, 0, 0},
        {"two seconds: the first values are taken whole", 2 * kSecond, 0, 0, 125000, 5},
        {"nothing left over, nothing new: halfway to 0", 4 * kSecond, 0, 8, 62500, 4},
        {"from 4 toward 5 the halving stays at 4", 6 * kSecond, 0, 10, 31250, 4},
        {"four seconds: half the bytes count now, half stay", 10 * kSecond, 250000, 0, 46875, 2},
        {"the rest comes with the next period", 12 * kSecond, 0, 0, 54687, 1},
    };
    DownlinkStreamStats stats(1, 2, 0);
    // The steps share one record and depend on their order, as each starts from the smoothed
    // values and leftover bytes of the one before.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        stats.addBytes(step.bytes);
        for (int i = 0; i < step.frames; ++i) {
            stats.onDecodedFrame(640, 480);
        }
        stats.updateRates(kStart + step.at, 7);
        EXPECT_EQ(stats.record().netBps, step.netBps);
        EXPECT_EQ(stats.record().fps, step.fps);
    }
    EXPECT_EQ(stats.record().avOffset, 7);
    EXPECT_EQ(stats.record().timestamp, kStart + 12 * kSecond);
}

TEST(DownlinkStreamStats, DecodedFramesReportASizeChangeOnce) {
    DownlinkStreamStats stats(1, 2, 0);
    // A new record has size 0 x 0, so the first frame counts as a change.
    EXPECT_TRUE(stats.onDecodedFrame(640, 480));
    EXPECT_FALSE(stats.onDecodedFrame(640, 480));
    EXPECT_TRUE(stats.onDecodedFrame(320, 240));
    EXPECT_EQ(stats.record().width, 320);
    EXPECT_EQ(stats.record().height, 240);
}

TEST(DownlinkStreamStats, ReceiverReportsGivePercentAndMilliseconds) {
    // The loss fraction is in 256ths and is rounded: 1 is 0.39 percent and gives 0, 2 is 0.78 and
    // gives 1. Jitter is in ticks of video's 90 kHz clock and is truncated: 89 ticks give 0 ms, 91
    // give 1.
    struct Case {
        std::uint8_t fraction;
        std::uint32_t jitterTicks;
        std::int32_t percent;
        std::int32_t jitterMs;
    } cases[] = {{0, 0, 0, 0}, {128, 900, 50, 10}, {255, 89, 100, 0}, {1, 91, 0, 1}, {2, 180, 1, 2}};
    DownlinkStreamStats stats(1, 2, 0);
    for (const Case& c : cases) {
        stats.onReceiverReport(kStart, 17, c.fraction, c.jitterTicks);
        EXPECT_EQ(stats.record().fractionLoss, c.percent) << int(c.fraction);
        EXPECT_EQ(stats.record().interarrivalJitter, c.jitterMs) << c.jitterTicks;
    }
    EXPECT_EQ(stats.record().cumulativePacketLoss, 17);
    EXPECT_EQ(stats.record().timeA, kStart);
}

TEST(DownlinkStreamStats, RecoveryReportsGiveLostAndRecoveredPercent) {
    // Percentages are rounded: 3 of 200 is 1.5 and gives 2, 2 of 3 gives 67. With no packets both
    // are 0, which avoids a division by zero.
    struct Case {
        std::uint16_t packets;
        std::uint32_t lost, recovered;
        std::int32_t lostPercent, recoveredPercent;
    } cases[] = {{200, 3, 1, 2, 1}, {3, 1, 2, 33, 67}, {0, 5, 5, 0, 0}};
    DownlinkStreamStats stats(1, 2, 0);
    for (const Case& c : cases) {
        // Adding the packet count gives each case its own time, so a time left over from the
        // previous report would be noticed.
        stats.onRecoveryReport(kStart + c.packets, c.packets, c.lost, c.recovered);
        EXPECT_EQ(stats.record().valueB, c.lostPercent) << c.packets;
        EXPECT_EQ(stats.record().valueA, c.recoveredPercent) << c.packets;
        EXPECT_EQ(stats.record().downlinkTime, kStart + c.packets);
    }
}

TEST(DownlinkStreamStats, ClearStartsOver) {
    DownlinkStreamStats stats(5, 6, 2);
    stats.addBytes(100000);
    // This first call only starts the period; the rate of 100000 / 2 = 50000 comes from the second
    // call, two seconds later.
    stats.updateRates(kStart, 0);
    stats.onDecodedFrame(16, 16);
    stats.updateRates(kStart + 2 * kSecond, 0);
    ASSERT_NE(stats.record().netBps, 0);
    stats.clear();
    EXPECT_EQ(stats.record().netBps, 0);
    EXPECT_EQ(stats.record().width, 0);
    EXPECT_EQ(stats.record().timestamp, 0);
    // Clearing resets the measurements but keeps which layer the record belongs to.
    EXPECT_EQ(stats.record().layer, 2);
    // The start of the period is forgotten too, so again the first call only opens a period and
    // the second one computes the rate.
    stats.updateRates(kStart + 3 * kSecond, 0);
    stats.updateRates(kStart + 5 * kSecond, 0);
    EXPECT_EQ(stats.record().netBps, 0) << "bytes counted before the clear are gone";
}

}  // namespace
}  // namespace tlv::media::video
