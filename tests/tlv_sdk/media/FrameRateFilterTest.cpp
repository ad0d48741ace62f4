#include "tlv_sdk/src/client/core/media/FrameRateFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace tlv::media {
namespace {

constexpr std::int64_t kStart = 1700000000000000;  // any non-zero time
constexpr std::int64_t k30FpsInterval = 33333;

// "P" for each frame that passes, "d" for each dropped, frames every `interval` from kStart.
std::string passPattern(FrameRateFilter& filter, int frames, std::int64_t interval = k30FpsInterval) {
    std::string pattern;
    for (int i = 0; i < frames; ++i) {
        pattern += filter.shouldDrop(kStart + i * interval) ? 'd' : 'P';
    }
    return pattern;
}

TEST(FrameRateFilter, MinimumIntervalIs95PercentOfTheNominalOne) {
    const struct {
        int rate;
        std::int64_t minInterval;
    } cases[] = {{5, 190000}, {10, 95000}, {15, 63332}, {25, 38000}, {30, 31666}};
    for (const auto& c : cases) {
        FrameRateFilter filter(c.rate);
        EXPECT_EQ(filter.minInterval(), c.minInterval) << c.rate;
        EXPECT_EQ(filter.smoothedInterval(), 2 * c.minInterval) << c.rate;
    }
}

TEST(FrameRateFilter, ThirtyFpsThroughFifteenPassesNineThenEverySecond) {
    FrameRateFilter filter(15);
    EXPECT_EQ(passPattern(filter, 21), "PPPPPPPPP" "dPdPdPdPdPdP");
}

TEST(FrameRateFilter, ThirtyFpsThroughThirtyIsNeverThinned) {
    FrameRateFilter filter(30);
    EXPECT_EQ(passPattern(filter, 100), std::string(100, 'P'));
}

TEST(FrameRateFilter, RepeatedOrOlderTimestampIsDroppedWithoutStateChange) {
    FrameRateFilter filter(15);
    EXPECT_FALSE(filter.shouldDrop(kStart));
    EXPECT_FALSE(filter.shouldDrop(kStart + 100000));
    const std::int64_t average = filter.smoothedInterval();
    EXPECT_TRUE(filter.shouldDrop(kStart + 100000));
    EXPECT_TRUE(filter.shouldDrop(kStart + 50000));
    EXPECT_EQ(filter.smoothedInterval(), average);
    // Still measured from the last accepted frame.
    EXPECT_FALSE(filter.shouldDrop(kStart + 200000));
}

TEST(FrameRateFilter, WithoutRatePassesEveryNewerFrame) {
    FrameRateFilter filter(0);
    EXPECT_EQ(filter.minInterval(), 0);
    EXPECT_EQ(passPattern(filter, 50, 1000), std::string(50, 'P'));
    EXPECT_TRUE(filter.shouldDrop(kStart + 49 * 1000));
    EXPECT_TRUE(filter.shouldDrop(kStart));
}

TEST(FrameRateFilter, FirstFrameAtTimeZeroLeavesTheFilterUnstarted) {
    FrameRateFilter filter(15);
    EXPECT_FALSE(filter.shouldDrop(0));
    EXPECT_FALSE(filter.shouldDrop(0));
    // Treated as a first frame again: it sets the time that a repeat is measured against.
    EXPECT_FALSE(filter.shouldDrop(1));
    EXPECT_TRUE(filter.shouldDrop(1));
}

TEST(FrameRateFilter, InputFrameRateFollowsTheOfferedFrames) {
    FrameRateFilter filter(15);
    const struct {
        int frame;  // 1-based
        std::uint16_t rate;
    } expected[] = {{1, 0}, {2, 240}, {3, 128}, {31, 31}, {32, 30}, {60, 30}};
    int next = 0;
    for (int frame = 1; frame <= 60; ++frame) {
        filter.shouldDrop(kStart + (frame - 1) * k30FpsInterval);
        if (frame == expected[next].frame) {
            EXPECT_EQ(filter.inputFrameRate(), expected[next].rate) << "after frame " << frame;
            ++next;
        } else if (frame > 32) {
            EXPECT_EQ(filter.inputFrameRate(), 30) << "after frame " << frame;
        }
    }
    // Repeated timestamps leave the input average alone.
    filter.shouldDrop(kStart);
    EXPECT_EQ(filter.inputFrameRate(), 30);
}

TEST(FrameRateFilter, ChangeKeepsTheAverageAndSetStartsOver) {
    FrameRateFilter filter(15);
    passPattern(filter, 20);
    const std::int64_t average = filter.smoothedInterval();
    EXPECT_FALSE(filter.changeFrameRate(15));
    EXPECT_TRUE(filter.changeFrameRate(30));
    EXPECT_EQ(filter.minInterval(), 31666);
    EXPECT_EQ(filter.smoothedInterval(), average);

    filter.setFrameRate(10);
    EXPECT_EQ(filter.smoothedInterval(), 2 * 95000);
    // Started over: the next frame is a first frame whatever its time.
    EXPECT_FALSE(filter.shouldDrop(kStart + 19 * k30FpsInterval + 1));
}

// A rate of 0 or less means no minimum interval: a limit once set can be lifted, by starting
// over or by keeping the running average.
TEST(FrameRateFilter, RateOfZeroOrLessLiftsTheLimit) {
    for (const int unlimited : {0, -1, -30}) {
        SCOPED_TRACE(unlimited);
        FrameRateFilter restarted(15);
        restarted.setFrameRate(unlimited);
        EXPECT_EQ(restarted.frameRate(), unlimited);
        EXPECT_EQ(restarted.minInterval(), 0);
        EXPECT_EQ(passPattern(restarted, 21), std::string(21, 'P'));

        FrameRateFilter changed(15);
        EXPECT_EQ(passPattern(changed, 9), "PPPPPPPPP");
        EXPECT_TRUE(changed.changeFrameRate(unlimited));
        EXPECT_FALSE(changed.changeFrameRate(unlimited));
        EXPECT_EQ(changed.minInterval(), 0);
        for (int frame = 9; frame < 21; ++frame) {
            EXPECT_FALSE(changed.shouldDrop(kStart + frame * k30FpsInterval)) << frame;
        }
    }
}

}  // namespace
}  // namespace tlv::media
