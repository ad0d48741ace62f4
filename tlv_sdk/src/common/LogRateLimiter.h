#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace tlv::logging {

// Keeps one log call site from flooding the log: its first records pass, then at most one per
// interval, which comes with the number held back before it. A site that stays quiet for an
// interval gets its first records back. Lock-free: the receive paths call it for every packet.
class LogRateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::uint32_t kBurst = 5;
    static constexpr Clock::duration kInterval = std::chrono::seconds(10);

    struct Admission {
        bool write = false;
        // Records held back since the last one written; to be told before this one.
        std::uint64_t suppressed = 0;
    };

    constexpr LogRateLimiter() = default;
    LogRateLimiter(const LogRateLimiter&) = delete;
    LogRateLimiter& operator=(const LogRateLimiter&) = delete;

    Admission admit(Clock::time_point now);

private:
    static constexpr Clock::rep kNoWindow = std::numeric_limits<Clock::rep>::min();

    std::atomic<Clock::rep> windowStart_{kNoWindow};
    std::atomic<std::uint64_t> inWindow_{0};
    // Records of the current window that may be written.
    std::atomic<std::uint32_t> allowance_{0};
};

}  // namespace tlv::logging
