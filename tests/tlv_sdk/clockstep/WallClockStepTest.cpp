#include "tests/tlv_sdk/clockstep/WallClockStep.h"

#include "tlv_sdk/src/client/core/media/video/TaskWorker.h"
#include "tlv_sdk/src/common/TaskProcessor.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/mediapath/timer/AsioDeadlineTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>

namespace tlv {
namespace {

using namespace std::chrono_literals;

class WallClockStepTest : public ::testing::Test {
protected:
    void TearDown() override { test::resetWallClock(); }
};

// Without this the other cases would pass for want of a step.
TEST_F(WallClockStepTest, TheStepMovesOnlyTheWallClock) {
    const std::int64_t wallBefore = utils::getTimeMicros();
    const std::uint64_t monotonicBefore = utils::getMonotonicMicros();
    test::stepWallClock(1h);
    EXPECT_GE(utils::getTimeMicros() - wallBefore, std::int64_t{3'600'000'000});
    EXPECT_LT(utils::getMonotonicMicros() - monotonicBefore, std::uint64_t{60'000'000});
}

// In both task cases the worker itself posts and then steps the clock, so the step always
// falls between the post and the worker's next look at the queue.
TEST_F(WallClockStepTest, DelayedTaskIsNotRunEarlyByAForwardStep) {
    utils::TaskProcessor processor("wall clock step");
    const std::uint32_t id = processor.queue()->newId();
    std::atomic<bool> delayedRan{false};
    std::promise<bool> laterPostSawDelayed;
    processor.post([&] {
        processor.postDelayed(60'000, id, [&](std::uint32_t) { delayedRan = true; });
        test::stepWallClock(1h);
        processor.post([&] { laterPostSawDelayed.set_value(delayedRan); });
    });
    auto outcome = laterPostSawDelayed.get_future();
    ASSERT_EQ(outcome.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(outcome.get()) << "a minute's delay ran after the clock jumped an hour";
}

TEST_F(WallClockStepTest, DelayedTaskIsNotHeldBackByABackwardStep) {
    utils::TaskProcessor processor("wall clock step");
    const std::uint32_t id = processor.queue()->newId();
    std::promise<void> delayedRan;
    processor.post([&] {
        processor.postDelayed(20, id, [&](std::uint32_t) { delayedRan.set_value(); });
        test::stepWallClock(-1h);
    });
    EXPECT_EQ(delayedRan.get_future().wait_for(20s), std::future_status::ready)
        << "a 20 ms delay waits for the hour the clock went back";
}

// The video uplink's worker (pacer, encoder, quality control) as the engine creates it.
TEST_F(WallClockStepTest, VideoWorkerTaskIsNotHeldBackByABackwardStep) {
    const auto worker = media::video::TaskWorker::create("test worker");
    std::promise<void> delayedRan;
    worker->post([&] {
        worker->postDelayed([&] { delayedRan.set_value(); }, 20'000);
        test::stepWallClock(-1h);
    });
    EXPECT_EQ(delayedRan.get_future().wait_for(20s), std::future_status::ready)
        << "a 20 ms delay waits for the hour the clock went back";
}

// Nothing runs the io_context between the start and the step, so the step always comes first.
TEST_F(WallClockStepTest, DeadlineTimerIsNotHeldBackByABackwardStep) {
    boost::asio::io_context io;
    netio::AsioDeadlineTimer timer(io);
    bool fired = false;
    timer.start([&] { fired = true; }, 20);
    test::stepWallClock(-1h);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fired && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.run_one_for(100ms);
    }
    EXPECT_TRUE(fired) << "a 20 ms wait waits for the hour the clock went back";
}

}  // namespace
}  // namespace tlv
