#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <cmath>

namespace tlv::media::rtcp {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kNtpToUnixSeconds = 2208988800LL;
constexpr std::uint32_t kFirstSecondOfEra0InUse = 0x83AA7E80u;  // 1970-01-01 in NTP era 0
constexpr std::size_t kLsrOffset = 16;
constexpr std::size_t kDlsrOffset = 20;

}  // namespace

std::uint64_t toNtpTime(std::int64_t microsSince1970) {
    std::int64_t seconds = microsSince1970 / kMicrosPerSecond;
    std::int64_t remainder = microsSince1970 % kMicrosPerSecond;
    if (remainder < 0) {
        remainder += kMicrosPerSecond;
        seconds -= 1;
    }
    const auto ntpSeconds = static_cast<std::uint32_t>(seconds + kNtpToUnixSeconds);
    const auto fraction = static_cast<std::uint32_t>(static_cast<double>(remainder) * 4294967296.0 * 0.000001);
    return (std::uint64_t{ntpSeconds} << 32) | fraction;
}

std::int64_t ntpToMicroseconds(std::uint64_t ntpTime) {
    std::int64_t seconds = static_cast<std::int64_t>(ntpTime >> 32);
    if (seconds < kFirstSecondOfEra0InUse) {
        seconds += std::int64_t{1} << 32;
    }
    const std::uint64_t fraction = ntpTime & 0xFFFFFFFFu;
    // Rounded to the nearest microsecond, so toNtpTime and back gives the same time.
    const auto micros = static_cast<std::int64_t>((fraction * kMicrosPerSecond + (std::uint64_t{1} << 31)) >> 32);
    return (seconds - kNtpToUnixSeconds) * kMicrosPerSecond + micros;
}

std::int32_t computeRttMs(const std::uint8_t* reportBlock, std::int64_t arrivalMicros) {
    const std::uint32_t lsr = utils::rtp::readU32(reportBlock + kLsrOffset);
    const std::uint32_t dlsr = utils::rtp::readU32(reportBlock + kDlsrOffset);
    if (lsr == 0 && dlsr == 0) {
        return 0;
    }
    const std::uint32_t now = middleBits(toNtpTime(arrivalMicros));
    const double seconds = (static_cast<double>(now) - dlsr - lsr) / 65536.0;
    if (seconds < 0) {
        return 0;
    }
    return static_cast<std::int32_t>(std::floor(seconds * 1000 + 0.5));
}

}  // namespace tlv::media::rtcp
