/*
 * Checks that CpuUsageImpl samples its platform repeatedly in the background, reports the readings
 * through its getters and lets go of the sampler when destroyed.
 */
#include "tlv_sdk/src/client/core/media/CpuUsageImpl.h"
#include "tests/tlv_sdk/support/CallCount.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

// A sampler with fixed shares that counts how often it was asked for a reading.
class FixedSampler : public CpuUsagePlatform {
public:
    std::int32_t getNumberOfCores() override { return 6; }
    std::int32_t getProcessCpu() override { return 7; }
    std::int32_t getTotalCpu() override { return 70; }
    void sample() override { samples.add(); }

    tlv::test::CallCount samples;
};

TEST(CpuUsageImpl, SamplesThePlatformOnItsThreadUntilDestroyed) {
    auto sampler = std::make_shared<FixedSampler>();
    {
        CpuUsageImpl usage(sampler, std::chrono::milliseconds(1));
        EXPECT_EQ(usage.getNumberOfCores(), 6);
        // By the third call the rounds before it are done, so the getters below have readings to
        // report.
        ASSERT_TRUE(sampler->samples.waitFor(3));
        EXPECT_EQ(usage.getProcessCpu(), 7);
        EXPECT_EQ(usage.getTotalCpu(), 70);
        EXPECT_EQ(usage.getTotalCpuMean(), 70);
        EXPECT_EQ(usage.getTotalCpuVariance(), 0);
    }
    const int samplesAtDestruction = sampler->samples.count();
    // The test's own pointer is the last one left, so nothing started by the destroyed object
    // still holds the sampler.
    EXPECT_EQ(sampler.use_count(), 1);
    EXPECT_EQ(sampler->samples.count(), samplesAtDestruction);
}

}  // namespace
}  // namespace tlv::media
