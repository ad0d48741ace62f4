// The voice engine's thread: its tick stops while ticking is off, posted tasks still run, and
// the tick comes back when turned on again.
#include "tlv_sdk/voice/core/EngineThread.h"

#include "tests/tlv_sdk/support/CallCount.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tlv::voice {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(1);

using Ticks = test::CallCount;

TEST(EngineThread, TickingOffLeavesOnlyTasksUntilTurnedOnAgain) {
    Ticks ticks;
    EngineThread thread([&] { ticks.add(); }, kInterval);
    ASSERT_TRUE(ticks.waitFor(3));

    thread.setTicking(false);
    // A tick already under way ends before this task runs.
    bool ran = false;
    thread.runInOrder([&] { ran = true; });
    EXPECT_TRUE(ran);
    const int stopped = ticks.count();
    // A second thread's ticks measure the time that passes, whatever the machine's load.
    Ticks clock;
    {
        EngineThread other([&] { clock.add(); }, kInterval);
        ASSERT_TRUE(clock.waitFor(30));
    }
    EXPECT_EQ(ticks.count(), stopped);

    thread.setTicking(true);
    EXPECT_TRUE(ticks.waitFor(stopped + 3));
}

}  // namespace
}  // namespace tlv::voice
