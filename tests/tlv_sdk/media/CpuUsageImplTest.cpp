#include "tlv_sdk/src/client/core/media/CpuUsageImpl.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tlv::media {
namespace {

// A sampler with fixed shares that counts how often it was asked for a reading.
class FixedSampler : public CpuUsagePlatform {
public:
    std::int32_t getNumberOfCores() override { return 6; }
    std::int32_t getProcessCpu() override { return 7; }
    std::int32_t getTotalCpu() override { return 70; }
    void sample() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++samples;
        sampled.notify_all();
    }

    bool waitForSamples(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return sampled.wait_for(lock, std::chrono::seconds(30), [&] { return samples >= count; });
    }

    std::mutex mutex;
    std::condition_variable sampled;
    int samples = 0;
};

TEST(CpuUsageImpl, SamplesThePlatformOnItsThreadUntilDestroyed) {
    auto sampler = std::make_shared<FixedSampler>();
    {
        CpuUsageImpl usage(sampler, std::chrono::milliseconds(1));
        EXPECT_EQ(usage.getNumberOfCores(), 6);
        ASSERT_TRUE(sampler->waitForSamples(3));
        EXPECT_EQ(usage.getProcessCpu(), 7);
        EXPECT_EQ(usage.getTotalCpu(), 70);
        EXPECT_EQ(usage.getTotalCpuMean(), 70);
        EXPECT_EQ(usage.getTotalCpuVariance(), 0);
    }
    const int samplesAtDestruction = sampler->samples;
    EXPECT_EQ(sampler.use_count(), 1);
    EXPECT_EQ(sampler->samples, samplesAtDestruction);
}

}  // namespace
}  // namespace tlv::media
