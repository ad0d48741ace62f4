#include "tlv_sdk/src/client/core/media/video/CpuAdaptation.h"

#include <gtest/gtest.h>

namespace tlv::media::video {
namespace {

// A monitor standing still at a given mean and variance.
class FixedLoad : public CpuUsage {
public:
    FixedLoad(std::int32_t mean, std::int32_t variance) : mean_(mean), variance_(variance) {}
    void setQualityIssueCallback(QualityIssueCallback) override {}
    void setHighLoadCallback(HighLoadCallback) override {}
    std::int32_t getNumberOfCores() override { return 4; }
    std::int32_t getProcessCpu() override { return -1; }
    std::int32_t getTotalCpu() override { return -1; }
    std::int32_t getProcessCpuMean() override { return 0; }
    std::int32_t getTotalCpuMean() override { return mean_; }
    std::int32_t getProcessCpuVariance() override { return 0; }
    std::int32_t getTotalCpuVariance() override { return variance_; }
    std::int32_t getProcessCpuMin() override { return 0; }
    std::int32_t getTotalCpuMin() override { return 0; }
    std::int32_t getProcessCpuMax() override { return 0; }
    std::int32_t getTotalCpuMax() override { return 0; }

private:
    const std::int32_t mean_;
    const std::int32_t variance_;
};

const AdaptationProfile kCamera{40, 47, 90, 99};

TEST(CpuAdaptation, CautiousAnswersAroundTheProfileLimits) {
    const struct {
        std::int32_t mean, variance;
        bool overloaded, headroom;
    } cases[] = {
        {95, 16, false, false},  // 91 < 99, 99 >= 90
        {99, 0, true, false},
        {80, 99, false, true},   // 80 + 9.95 truncates to 89
        {80, 100, false, false}, // 90
        {0, 0, false, true},     // before the first sample
        {100, 1, true, false},   // 99 still reaches the limit
    };
    for (const auto& c : cases) {
        auto adaptation = CpuAdaptation::create(std::make_shared<FixedLoad>(c.mean, c.variance));
        adaptation->setAdaptationProfile(std::make_shared<AdaptationProfile>(kCamera));
        EXPECT_EQ(adaptation->isCpuOverloaded(), c.overloaded) << c.mean << "/" << c.variance;
        EXPECT_EQ(adaptation->hasCpuHeadroom(), c.headroom) << c.mean << "/" << c.variance;
    }
}

TEST(CpuAdaptation, NoProfileNoAnswerAndTheOldProfileIsReleased) {
    auto adaptation = CpuAdaptation::create(std::make_shared<FixedLoad>(0, 0));
    EXPECT_FALSE(adaptation->hasCpuHeadroom());
    EXPECT_FALSE(adaptation->isCpuOverloaded());

    auto camera = std::make_shared<AdaptationProfile>(kCamera);
    adaptation->setAdaptationProfile(camera);
    EXPECT_TRUE(adaptation->hasCpuHeadroom());
    adaptation->setAdaptationProfile(std::make_shared<AdaptationProfile>(AdaptationProfile{99, 99, 0, 99}));
    EXPECT_EQ(camera.use_count(), 1);
    EXPECT_FALSE(adaptation->hasCpuHeadroom());  // the new profile's headroom limit is 0
}

}  // namespace
}  // namespace tlv::media::video
