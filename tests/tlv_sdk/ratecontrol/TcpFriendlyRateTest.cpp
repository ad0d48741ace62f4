#include "tlv_sdk/src/common/ratecontrol/TcpFriendlyRate.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

struct TfrcCase {
    int lossPercent;
    std::int32_t rttMs;
    std::uint32_t expected;
};

class TcpFriendlyRateTest : public testing::TestWithParam<TfrcCase> {};

TEST_P(TcpFriendlyRateTest, FollowsTheThroughputEquation) {
    const auto& c = GetParam();
    EXPECT_EQ(tcpFriendlyRate(1000, c.lossPercent, c.rttMs), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TcpFriendlyRateTest,
                         testing::Values(TfrcCase{0, 100, 0},  // no loss: no TCP-friendly limit
                                         TfrcCase{20, 0, 0},   // no round-trip time yet
                                         TfrcCase{20, 100, 42924},
                                         TfrcCase{10, 100, 141608},
                                         TfrcCase{100, 300, 109},
                                         TfrcCase{10, 1, 14160816}));

}  // namespace
}  // namespace tlv::media
