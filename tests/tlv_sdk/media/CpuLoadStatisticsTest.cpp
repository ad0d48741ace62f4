/*
 * Feeds CpuLoadStatistics known loads and checks its window figures and the moments at which its
 * two signals change. The fixture's callbacks append both kinds of change to one list, stamped
 * with the current sample number, so a test can compare order and timing together. The signals
 * follow the mean of the window rather than single samples, which is why they lag behind a change
 * in load.
 */
#include "tlv_sdk/src/client/core/media/CpuLoadStatistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tlv::media {
namespace {

// Records every signal with the number of the sample that caused it.
class CpuLoadStatisticsTest : public ::testing::Test {
protected:
    struct Signal {
        int sample;
        std::string what;
        bool operator==(const Signal& other) const { return sample == other.sample && what == other.what; }
    };

    void SetUp() override {
        statistics.setQualityIssueCallback([this](bool active, QualityIssueType type, const std::string& message) {
            EXPECT_EQ(type, QualityIssueType::CpuLoad);
            signals.push_back({samples, (active ? "issue on: " : "issue off: ") + message});
        });
        statistics.setHighLoadCallback(
            [this](bool high) { signals.push_back({samples, high ? "busy on" : "busy off"}); });
    }

    void recordTotal(std::int32_t total, int times) {
        for (int i = 0; i < times; ++i) {
            // Counted before record(), so a callback fired from within it sees the number of the
            // sample being recorded and not the one before.
            ++samples;
            statistics.record(0, total);
        }
    }

    CpuLoadStatistics statistics;
    int samples = 0;
    std::vector<Signal> signals;
};

const std::string kIssueOn =
    "issue on: CPU load is very high. This could be caused by another program or by a low end CPU.";
const std::string kIssueOff = "issue off: CPU load is in normal range again.";

TEST_F(CpuLoadStatisticsTest, EmptyWindowsReadMinusOneAndZero) {
    EXPECT_EQ(statistics.processLatest(), -1);
    EXPECT_EQ(statistics.totalLatest(), -1);
    EXPECT_EQ(statistics.totalMean(), 0);
    EXPECT_EQ(statistics.totalVariance(), 0);
}

TEST_F(CpuLoadStatisticsTest, WindowKeepsSevenSamplesAndGettersTruncate) {
    statistics.record(12, 40);
    EXPECT_EQ(statistics.processLatest(), 12);
    EXPECT_EQ(statistics.processMean(), 12);
    EXPECT_EQ(statistics.processVariance(), 0);
    EXPECT_EQ(statistics.processMin(), 12);
    EXPECT_EQ(statistics.processMax(), 12);

    // Totals 40, then 90 90 90 90 90 100 100: the first falls out of the window.
    for (const int total : {90, 90, 90, 90, 90, 100, 100}) {
        statistics.record(0, total);
    }
    EXPECT_EQ(statistics.totalLatest(), 100);
    EXPECT_EQ(statistics.totalMin(), 90);
    EXPECT_EQ(statistics.totalMax(), 100);
    EXPECT_EQ(statistics.totalMean(), 92);      // 92.857
    // The squared deviations from 650 / 7 add up to 142.86; dividing by 6, one less than the
    // sample count, gives 23.81.
    EXPECT_EQ(statistics.totalVariance(), 23);  // 23.81
}

TEST_F(CpuLoadStatisticsTest, NoCheckBeforeTheSixthSample) {
    // Five checks are enough to raise the busy flag, so if checking began with the first sample, a
    // signal would arrive at the fifth.
    recordTotal(100, 5);
    EXPECT_TRUE(signals.empty());
}

TEST_F(CpuLoadStatisticsTest, FullLoadRaisesTheIssueAfterTenChecksAndEndsOnlyWhenCountedBack) {
    recordTotal(100, 20);
    recordTotal(0, 30);
    // Busy after 5 checks (samples 6..10), issue after 10 (6..15). With zeros coming in, the
    // mean drops below 40 at sample 25 and below 90 at sample 21.
    const std::vector<Signal> expected = {
        {10, "busy on"}, {15, kIssueOn}, {29, "busy off"}, {30, kIssueOff}};
    EXPECT_EQ(signals, expected);
}

TEST_F(CpuLoadStatisticsTest, MeanBetweenNinetyAndNinetyFiveNeitherRaisesNorClears) {
    recordTotal(92, 40);
    EXPECT_EQ(signals, (std::vector<Signal>{{10, "busy on"}}));

    // The mean passes 95 at the third of these samples (95.43), which leaves room for the ten
    // checks that raise the issue. Going back to 92 afterwards keeps the mean above 90, so the
    // issue stays on.
    recordTotal(100, 20);
    ASSERT_EQ(signals.back().what, kIssueOn);
    const std::size_t before = signals.size();
    recordTotal(92, 40);
    EXPECT_EQ(signals.size(), before);
}

TEST_F(CpuLoadStatisticsTest, BusyFlagTurnsOffAfterAsManyQuietChecks) {
    recordTotal(60, 10);
    ASSERT_EQ(signals, (std::vector<Signal>{{10, "busy on"}}));
    recordTotal(50, 10);  // between 40 and 60: no change
    // The second zero brings the mean to 250 / 7 = 35.71, below 40, and five such checks turn the
    // flag off.
    recordTotal(0, 20);
    EXPECT_EQ(signals.back().what, "busy off");
    EXPECT_EQ(signals.size(), 2u);
}

}  // namespace
}  // namespace tlv::media
