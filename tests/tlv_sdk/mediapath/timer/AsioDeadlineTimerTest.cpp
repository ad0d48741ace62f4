#include "tlv_sdk/src/common/mediapath/timer/AsioDeadlineTimer.h"

#include "tests/tlv_sdk/mediapath/support/RunUntil.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include <vector>

namespace tlv::netio {
namespace {

using Clock = std::chrono::steady_clock;
constexpr TimeScale kFast{std::chrono::microseconds(100)};

class AsioDeadlineTimerTest : public ::testing::Test {
protected:
    boost::asio::io_context io;
    std::vector<int> fired;
    std::vector<int> errors;

    void runToIdle() {
        io.restart();
        io.run();
    }
};

TEST_F(AsioDeadlineTimerTest, SecondStartReplacesTheFirst) {
    AsioDeadlineTimer timer(io, kFast);
    timer.setErrorHandler([this](int code) { errors.push_back(code); });
    const auto begin = Clock::now();
    timer.start([this] { fired.push_back(1); }, 100);
    timer.start([this] { fired.push_back(2); }, 300);
    runToIdle();
    EXPECT_EQ(fired, std::vector<int>{2});
    EXPECT_GE(Clock::now() - begin, kFast(300));
    EXPECT_TRUE(errors.empty());
}

TEST_F(AsioDeadlineTimerTest, CancelCallsNeitherHandler) {
    AsioDeadlineTimer timer(io, kFast);
    timer.setErrorHandler([this](int code) { errors.push_back(code); });
    timer.start([this] { fired.push_back(1); }, 10);
    timer.cancel();
    runToIdle();
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(AsioDeadlineTimerTest, ExpiryAlreadyQueuedIsDroppedByCancelOrRestart) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restart" : "cancel");
        fired.clear();
        AsioDeadlineTimer timer(io, kFast);
        boost::asio::steady_timer earlier(io);
        earlier.expires_at(Clock::now() - std::chrono::seconds(1));
        timer.start([this] { fired.push_back(1); }, 0);
        // Both waits have expired before the loop runs, so the timer's completion is queued
        // when the earlier handler replaces or cancels it.
        earlier.async_wait([&](const boost::system::error_code&) {
            if (restart) {
                timer.start([this] { fired.push_back(2); }, 0);
            } else {
                timer.cancel();
            }
        });
        runToIdle();
        EXPECT_EQ(fired, restart ? std::vector<int>{2} : std::vector<int>{});
    }
}

TEST_F(AsioDeadlineTimerTest, DestroyingThePendingTimerCallsNothing) {
    {
        AsioDeadlineTimer timer(io, kFast);
        timer.setErrorHandler([this](int code) { errors.push_back(code); });
        timer.start([this] { fired.push_back(1); }, 0);
    }
    runToIdle();
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace tlv::netio
