/*
 * Checks how a mean CPU load and its variance, supplied by a fixed source, turn into the answers
 * "overloaded" and "has headroom". The square root of the variance serves as a margin against
 * either answer, and the limits come from a replaceable profile, without which both answers are
 * no.
 */
#include "tlv_sdk/src/client/core/media/video/CpuAdaptation.h"

#include "tests/tlv_sdk/media/video/FixedCpuLoad.h"

#include <gtest/gtest.h>

namespace tlv::media::video {
namespace {

// The third value is the headroom limit and the fourth the overload limit.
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
    // Overload needs mean minus deviation to reach 99; headroom needs mean plus deviation below
    // 90. For 95 and 16 the deviation is 4, giving 91 and 99, so neither holds.
    for (const auto& c : cases) {
        auto adaptation = CpuAdaptation::create(std::make_shared<test::FixedCpuLoad>(c.mean, c.variance));
        adaptation->setAdaptationProfile(std::make_shared<AdaptationProfile>(kCamera));
        EXPECT_EQ(adaptation->isCpuOverloaded(), c.overloaded) << c.mean << "/" << c.variance;
        EXPECT_EQ(adaptation->hasCpuHeadroom(), c.headroom) << c.mean << "/" << c.variance;
    }
}

TEST(CpuAdaptation, NoProfileNoAnswerAndTheOldProfileIsReleased) {
    auto adaptation = CpuAdaptation::create(std::make_shared<test::FixedCpuLoad>(0, 0));
    EXPECT_FALSE(adaptation->hasCpuHeadroom());
    EXPECT_FALSE(adaptation->isCpuOverloaded());

    auto camera = std::make_shared<AdaptationProfile>(kCamera);
    adaptation->setAdaptationProfile(camera);
    EXPECT_TRUE(adaptation->hasCpuHeadroom());
    adaptation->setAdaptationProfile(std::make_shared<AdaptationProfile>(AdaptationProfile{99, 99, 0, 99}));
    // Only the test's own reference is left.
    EXPECT_EQ(camera.use_count(), 1);
    EXPECT_FALSE(adaptation->hasCpuHeadroom());  // the new profile's headroom limit is 0
}

}  // namespace
}  // namespace tlv::media::video
