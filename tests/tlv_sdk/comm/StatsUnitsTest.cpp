#include <gtest/gtest.h>

#include "tlv_sdk/src/client/core/comm/StatsUnits.h"

namespace tlv::comm::test {
namespace {

TEST(StatsUnits, SecondsRoundHalfUp) {
    const std::pair<std::int64_t, std::uint32_t> cases[] = {
        {0, 0},
        {499999, 0},
        {500000, 1},
        {1499999, 1},
        {1500000, 2},
        {1700000000499999, 1700000000},
        {1700000000500000, 1700000001},
        // Beyond 32 bits of seconds the value is cut, not saturated.
        {(std::int64_t{1} << 32) * 1000000 + 3000000, 3},
    };
    for (const auto& [micros, seconds] : cases) {
        EXPECT_EQ(toStatsSeconds(micros), seconds) << micros;
    }
}

TEST(StatsUnits, KbpsRoundHalfUp) {
    const std::pair<std::int32_t, std::uint32_t> cases[] = {
        {0, 0},
        {62, 0},
        {63, 1},
        {187, 1},
        {188, 2},
        {128000, 1024},
        // "Not measured" (-1) reads as nothing sent.
        {-1, 0},
    };
    for (const auto& [bytesPerSecond, kbps] : cases) {
        EXPECT_EQ(toStatsKbps(bytesPerSecond), kbps) << bytesPerSecond;
    }
}

}  // namespace
}  // namespace tlv::comm::test
