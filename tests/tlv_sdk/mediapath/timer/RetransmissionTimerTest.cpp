#include "tlv_sdk/src/common/mediapath/timer/RetransmissionTimer.h"

#include "tests/tlv_sdk/mediapath/support/RunUntil.h"

#include <gtest/gtest.h>

#include <vector>

namespace tlv::comm {
namespace {

using Clock = std::chrono::steady_clock;
constexpr netio::TimeScale kFast{std::chrono::microseconds(10)};

struct Schedule {
    RetransmissionParams params;
    std::vector<std::int64_t> sendsAtMs;
    std::int64_t failureAtMs;
};

TEST(RetransmissionTimer, ScheduleOfTheParametersInUse) {
    const std::vector<Schedule> schedules = {
        {{300, 4, 10}, {0, 300, 900, 2100, 4500}, 7500},
        {{300, 4, 8}, {0, 300, 900, 2100, 4500}, 6900},
        {{300, 3, 8}, {0, 300, 900, 2100}, 4500},
        {{500, 0, 10}, {0}, 5000},
    };
    for (const auto& expected : schedules) {
        const auto& p = expected.params;
        SCOPED_TRACE(std::to_string(p.initialTimeoutMs) + "," + std::to_string(p.doublings) + "," +
                     std::to_string(p.finalMultiplier));
        std::vector<std::int64_t> sends;
        std::int64_t at = 0;
        for (int remaining = p.doublings; remaining >= 0; --remaining) {
            sends.push_back(at);
            at += RetransmissionTimer::waitAfterTickMs(p, remaining);
        }
        EXPECT_EQ(sends, expected.sendsAtMs);
        EXPECT_EQ(at, expected.failureAtMs);
    }
}

class RetransmissionTimerRun : public ::testing::Test {
protected:
    boost::asio::io_context io;
    std::shared_ptr<RetransmissionTimer> timer = RetransmissionTimer::create(io, kFast);
    std::vector<Clock::duration> sends;
    int failures = 0;
    Clock::time_point begin;

    void SetUp() override {
        timer->setName("ConnCheck");
        timer->setParams({300, 4, 10});
        timer->setFailureHandler([this] { ++failures; });
    }
    void recordSends(std::function<void()> extra = {}) {
        timer->setRetransmitHandler([this, extra] {
            sends.push_back(Clock::now() - begin);
            if (extra) {
                extra();
            }
        });
    }
    void startAndRunToIdle() {
        begin = Clock::now();
        timer->start();
        io.restart();
        io.run();
    }
};

TEST_F(RetransmissionTimerRun, SendsFiveTimesThenGivesUpOnce) {
    recordSends();
    startAndRunToIdle();
    const std::vector<std::int64_t> sendsAtMs = {0, 300, 900, 2100, 4500};
    ASSERT_EQ(sends.size(), sendsAtMs.size());
    for (std::size_t i = 0; i < sends.size(); ++i) {
        EXPECT_GE(sends[i], kFast(sendsAtMs[i])) << "send " << i;  // timers never fire early
    }
    EXPECT_EQ(failures, 1);
    EXPECT_GE(Clock::now() - begin, kFast(7500));
    EXPECT_FALSE(timer->pending());
}

TEST_F(RetransmissionTimerRun, CancelFromTheHandlerStopsTheSchedule) {
    recordSends([this] {
        if (sends.size() == 2) {
            timer->cancel();
        }
    });
    startAndRunToIdle();
    EXPECT_EQ(sends.size(), 2u);
    EXPECT_EQ(failures, 0);
}

TEST_F(RetransmissionTimerRun, RestartFromTheHandlerRunsOneScheduleOnly) {
    recordSends([this] {
        if (sends.size() == 2) {
            timer->start();
        }
    });
    startAndRunToIdle();
    EXPECT_EQ(sends.size(), 2u + 5u);
    EXPECT_EQ(failures, 1);
}

TEST_F(RetransmissionTimerRun, TimerOutlivesItsOwnerWhileAWaitIsPending) {
    recordSends();
    begin = Clock::now();
    timer->start();
    std::weak_ptr<RetransmissionTimer> weak = timer;
    timer.reset();
    EXPECT_FALSE(weak.expired());
    io.run();
    EXPECT_EQ(sends.size(), 5u);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace tlv::comm
