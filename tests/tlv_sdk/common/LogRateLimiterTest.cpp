#include "tlv_sdk/src/common/LogRateLimiter.h"

#include "tlv_sdk/src/common/Log.h"

#include "tests/tlv_sdk/common/TestDataHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tlv::logging {
namespace {

using Clock = LogRateLimiter::Clock;
constexpr auto kInterval = LogRateLimiter::kInterval;
constexpr auto kBurst = LogRateLimiter::kBurst;

// Far from the clock's origin, as a running system's steady clock is.
const Clock::time_point kStart = Clock::time_point(std::chrono::hours(100));

struct Tally {
    int written = 0;
    std::uint64_t suppressed = 0;
};

Tally admitMany(LogRateLimiter& limiter, int count, Clock::time_point now) {
    Tally tally;
    for (int i = 0; i < count; ++i) {
        const LogRateLimiter::Admission admission = limiter.admit(now);
        tally.written += admission.write ? 1 : 0;
        tally.suppressed += admission.suppressed;
    }
    return tally;
}

TEST(LogRateLimiter, FirstFewPassThenOneRecordPerIntervalWithTheHeldBackCount) {
    LogRateLimiter limiter;
    const Tally first = admitMany(limiter, 1000, kStart);
    EXPECT_EQ(first.written, static_cast<int>(kBurst));
    EXPECT_EQ(first.suppressed, 0u);

    // Still inside the first interval: nothing more.
    EXPECT_FALSE(limiter.admit(kStart + kInterval - std::chrono::milliseconds(1)).write);

    // The flood goes on: one record per interval, telling what was held back before it.
    const LogRateLimiter::Admission next = limiter.admit(kStart + kInterval);
    EXPECT_TRUE(next.write);
    EXPECT_EQ(next.suppressed, 1000u - kBurst + 1);
    const Tally second = admitMany(limiter, 500, kStart + kInterval + std::chrono::seconds(1));
    EXPECT_EQ(second.written, 0);

    const LogRateLimiter::Admission third = limiter.admit(kStart + 2 * kInterval);
    EXPECT_TRUE(third.write);
    EXPECT_EQ(third.suppressed, 500u);
}

TEST(LogRateLimiter, SiteQuietForAnIntervalGetsItsFirstFewBack) {
    LogRateLimiter limiter;
    admitMany(limiter, 100, kStart);
    // One record in the window that reports the flood: nothing is held back in it.
    EXPECT_EQ(limiter.admit(kStart + kInterval).suppressed, 100u - kBurst);

    const Tally later = admitMany(limiter, 100, kStart + 2 * kInterval);
    EXPECT_EQ(later.written, static_cast<int>(kBurst));
    EXPECT_EQ(later.suppressed, 0u);
}

TEST(LogRateLimiter, SlowSiteIsNeverHeldBack) {
    LogRateLimiter limiter;
    for (int i = 0; i < 20; ++i) {
        const LogRateLimiter::Admission admission = limiter.admit(kStart + i * kInterval / 2);
        EXPECT_TRUE(admission.write) << i;
        EXPECT_EQ(admission.suppressed, 0u) << i;
    }
}

TEST(LogRateLimiter, ThreadsTogetherGetTheFirstFewAndEveryOtherRecordIsCounted) {
    LogRateLimiter limiter;
    ASSERT_TRUE(limiter.admit(kStart).write);
    constexpr int kThreads = 8;
    constexpr int kEach = 20000;
    std::atomic<int> written{1};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] { written += admitMany(limiter, kEach, kStart).written; });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(written.load(), static_cast<int>(kBurst));
    EXPECT_EQ(limiter.admit(kStart + kInterval).suppressed, kThreads * kEach + 1u - kBurst);
}

TEST(LogRateLimiter, LimitedRecordsOfOneSiteReachTheFileOnlyFirstFewTimes) {
    for (int i = 0; i < 1000; ++i) {
        TLV_LOG_WARN_LIMITED("limited record " << i);
    }
    int found = 0;
    for (const std::string& line : logFileLines()) {
        found += line.find("limited record ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(found, static_cast<int>(kBurst));
    EXPECT_TRUE(logFileContains("limited record 0 ("));
}

}  // namespace
}  // namespace tlv::logging
