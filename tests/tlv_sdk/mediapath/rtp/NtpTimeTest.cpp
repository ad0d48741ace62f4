#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"

#include <gtest/gtest.h>

#include <array>

namespace tlv::media::rtcp {
namespace {

constexpr std::uint64_t kNtpEpochOffset = 2208988800ULL;

std::array<std::uint8_t, 24> block(std::uint32_t lsr, std::uint32_t dlsr) {
    std::array<std::uint8_t, 24> bytes{};
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = static_cast<std::uint8_t>(lsr >> (24 - 8 * i));
        bytes[20 + i] = static_cast<std::uint8_t>(dlsr >> (24 - 8 * i));
    }
    return bytes;
}

TEST(NtpTime, FromMicroseconds) {
    EXPECT_EQ(toNtpTime(0), kNtpEpochOffset << 32);
    EXPECT_EQ(toNtpTime(500000), (kNtpEpochOffset << 32) | 2147483648u);
    EXPECT_EQ(toNtpTime(1000001) >> 32, kNtpEpochOffset + 1);
    EXPECT_EQ(toNtpTime(1000001) & 0xFFFFFFFF, 4294u);  // 1 us = 4294.97 units, truncated
}

TEST(NtpTime, BackToMicrosecondsIncludingTheNextEra) {
    for (const std::int64_t micros : {std::int64_t{0}, std::int64_t{1}, std::int64_t{1765584000123457},
                                      std::int64_t{2085978495999999} /* last microsecond of era 0 */,
                                      std::int64_t{2085978496000000}, std::int64_t{2200000000654321}}) {
        EXPECT_EQ(ntpToMicroseconds(toNtpTime(micros)), micros) << micros;
    }
    // NTP seconds below 1970 in era 0 belong to era 1, which begins in 2036.
    EXPECT_EQ(ntpToMicroseconds(0), std::int64_t{2085978496} * 1000000);
}

TEST(NtpTime, RoundTripTimeOfAReportBlock) {
    const std::int64_t arrival = 1765584000000000;  // whole second, fraction 0
    const std::uint32_t now = middleBits(toNtpTime(arrival));
    // 0.25 s of DLSR and LSR 0.5 s before arrival: 250 ms round trip.
    auto rtt = block(now - 32768, 16384);
    EXPECT_EQ(computeRttMs(rtt.data(), arrival), 250);
    // 1/65536 s = 0.0153 ms rounds down, 33/65536 s = 0.5035 ms rounds up.
    EXPECT_EQ(computeRttMs(block(now - 1, 0).data(), arrival), 0);
    EXPECT_EQ(computeRttMs(block(now - 33, 0).data(), arrival), 1);
    EXPECT_EQ(computeRttMs(block(0, 0).data(), arrival), 0);
    // LSR + DLSR beyond the arrival time (after a wrap of the 16-bit seconds): 0, not huge.
    EXPECT_EQ(computeRttMs(block(now + 10, 5).data(), arrival), 0);
}

}  // namespace
}  // namespace tlv::media::rtcp
