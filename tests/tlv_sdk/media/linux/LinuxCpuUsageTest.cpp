#include "tlv_sdk/src/client/core/media/linux/LinuxCpuUsage.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <thread>
#include <vector>

namespace tlv::media {
namespace {

TEST(LinuxCpuUsageParsing, MachineTicksFromTheAggregateLine) {
    // Niced work (5 ticks) is spare time only to a process that is not niced itself.
    const struct {
        bool niceIsSpare;
        std::uint64_t idle;
    } cases[] = {{false, 820}, {true, 825}};
    for (const auto& c : cases) {
        std::istringstream stat("cpu  100 5 50 800 20 1 2 3 7 0\ncpu0 50 2 25 400 10 0 1 1 0 0\n");
        const auto ticks = parseMachineTicks(stat, c.niceIsSpare);
        ASSERT_TRUE(ticks);
        EXPECT_EQ(ticks->total, 981u);  // guest (7) is part of user already
        EXPECT_EQ(ticks->idle, c.idle) << "nice is spare: " << c.niceIsSpare;
    }

    for (const char* bad : {"", "cpu0 1 2 3 4", "cpu 1 2 3", "intr 5"}) {
        std::istringstream text(bad);
        EXPECT_FALSE(parseMachineTicks(text, false)) << bad;
    }
}

TEST(LinuxCpuUsageParsing, ProcessTicksAfterANameWithSpacesAndParentheses) {
    std::istringstream stat("4242 (a (b) c) S 1 4242 4242 0 -1 4194560 500 0 0 0 123 45 0 0 20 0 3 0 100 0 0\n");
    EXPECT_EQ(parseProcessTicks(stat), std::optional<std::uint64_t>(168));

    for (const char* bad : {"", "4242 no-parenthesis S 1", "4242 (x) S 1 2 3"}) {
        std::istringstream text(bad);
        EXPECT_FALSE(parseProcessTicks(text)) << bad;
    }
}

std::int64_t threadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

TEST(LinuxCpuUsage, ProcessShareRisesWhileAThreadSpins) {
    LinuxCpuUsage usage;
    EXPECT_GE(usage.getNumberOfCores(), 1);
    EXPECT_EQ(usage.getProcessCpu(), 50);  // until two readings exist

    usage.sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    usage.sample();
    const std::int32_t idle = usage.getProcessCpu();
    const std::int32_t total = usage.getTotalCpu();
    EXPECT_GE(total, 0);
    EXPECT_LE(total, 100);

    // A thread per core spins for a fixed amount of its own CPU time, however busy the machine
    // is. The share is in whole percent of all cores' time: a lone thread given less than a
    // hundredth of the machine, as beside a busy loop per core and other tests, reads 0.
    std::vector<std::thread> spinners;
    for (std::int32_t core = 0; core < usage.getNumberOfCores(); ++core) {
        spinners.emplace_back([] {
            const std::int64_t end = threadCpuMicros() + 100000;
            while (threadCpuMicros() < end) {
            }
        });
    }
    for (std::thread& spinner : spinners) {
        spinner.join();
    }
    usage.sample();
    const std::int32_t spinning = usage.getProcessCpu();
    EXPECT_GE(spinning, 1);
    EXPECT_GT(spinning, idle);
}

}  // namespace
}  // namespace tlv::media
