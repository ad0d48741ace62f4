#include "tlv_sdk/src/client/core/media/video/FecDelayEstimator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace tlv::media::video {
namespace {

constexpr std::uint32_t kBlockTicks = 9000;  // a block every 100 ms of media time
constexpr std::uint64_t kArrivalStart = 1765584000000000;

// Blocks 100 ms apart arriving 100 ms apart for 10 s, from a first RTP time; one of them,
// when asked, carries a time 10 s back (a reordered or forged repair packet).
struct EstimateCase {
    const char* name;
    std::uint32_t firstTimestamp;
    int olderBlock;  // index of the block that goes back, -1 for none
};

void PrintTo(const EstimateCase& c, std::ostream* out) { *out << c.name; }

class FecDelayEstimatorTest : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(FecDelayEstimatorTest, EstimateFollowsTheGapsBetweenBlocks) {
    FecDelayEstimator estimator;
    for (int block = 0; block < 100; ++block) {
        std::uint32_t timestamp = GetParam().firstTimestamp + static_cast<std::uint32_t>(block) * kBlockTicks;
        if (block == GetParam().olderBlock) {
            timestamp -= 100 * kBlockTicks;
        }
        estimator.update(timestamp, kArrivalStart + static_cast<std::uint64_t>(block) * 100000);
        ASSERT_LE(estimator.estimate(), 150000u) << "block " << block;
        // From the first gap on the jitter buffer waits for a block's repair packets.
        if (block >= 1) {
            ASSERT_GE(estimator.estimate(), 100000u) << "block " << block;
        }
    }
    EXPECT_GE(estimator.estimate(), 100000u);
}

INSTANTIATE_TEST_SUITE_P(Streams, FecDelayEstimatorTest,
                         ::testing::Values(EstimateCase{"Steady", 0x10000000, -1},
                                           EstimateCase{"AcrossTheTimestampWrap", 0xFFFF0000, -1},
                                           EstimateCase{"OneBlockGoesBack", 0x10000000, 50},
                                           EstimateCase{"OneBlockGoesBackAcrossTheWrap", 0xFFFE0000, 20}),
                         [](const ::testing::TestParamInfo<EstimateCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tlv::media::video
