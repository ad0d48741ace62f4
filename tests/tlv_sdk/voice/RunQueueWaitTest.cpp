// A thread's time waiting to run, from the kernel: it grows while another thread keeps the one
// processor both may use busy, and not while the thread sleeps.
#include "tlv_sdk/voice/devices/RunQueueWait.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tlv::voice {
namespace {

using namespace std::chrono_literals;

// The calling thread runs on the first processor the process may use.
void runOnFirstProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
}

TEST(RunQueueWait, GrowsWhileAnotherThreadHoldsTheProcessorAndNotWhileAsleep) {
    RunQueueWait wait;
    const std::chrono::nanoseconds start = wait.total();
    // Long beside a wake-up's wait, which a busy machine can make some 200 ms.
    constexpr auto kSleep = 2s;
    std::this_thread::sleep_for(kSleep);
    const std::chrono::nanoseconds slept = wait.total() - start;

    // Two threads that never sleep on one processor: each waits to run while the other runs.
    std::atomic<bool> busy{true};
    std::chrono::nanoseconds waited{};
    std::thread measured([&] {
        runOnFirstProcessor();
        RunQueueWait own;
        const std::chrono::nanoseconds before = own.total();
        const auto end = std::chrono::steady_clock::now() + 400ms;
        while (std::chrono::steady_clock::now() < end) {
        }
        waited = own.total() - before;
    });
    std::thread other([&] {
        runOnFirstProcessor();
        while (busy) {
        }
    });
    measured.join();
    busy = false;
    other.join();
    // Running at most about half of its 400 ms, it waited the rest; a busy machine only adds.
    EXPECT_GT(waited, 100ms);
    // Asleep, only its wake-up waits.
    EXPECT_LT(slept, kSleep / 2);
}

}  // namespace
}  // namespace tlv::voice
