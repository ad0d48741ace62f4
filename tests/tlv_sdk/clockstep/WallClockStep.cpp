#include "tests/tlv_sdk/clockstep/WallClockStep.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace tlv::test {
namespace {

std::atomic<long long> offsetSeconds{0};

bool isWallClock(clockid_t clock) {
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE || clock == CLOCK_TAI;
}

}  // namespace

void stepWallClock(std::chrono::seconds step) {
    offsetSeconds += step.count();
}

void resetWallClock() {
    offsetSeconds = 0;
}

}  // namespace tlv::test

// These definitions take the place of the C library's for every caller in the process
// (the standard library, Boost and the engine alike); they ask the kernel directly.
extern "C" int clock_gettime(clockid_t clock, struct timespec* time) noexcept {
    const int result = static_cast<int>(syscall(SYS_clock_gettime, clock, time));
    if (result == 0 && tlv::test::isWallClock(clock)) {
        time->tv_sec += tlv::test::offsetSeconds.load();
    }
    return result;
}

extern "C" int gettimeofday(struct timeval* time, void* zone) noexcept {
    const int result = static_cast<int>(syscall(SYS_gettimeofday, time, zone));
    if (result == 0) {  // the C library declares `time` non-null
        time->tv_sec += tlv::test::offsetSeconds.load();
    }
    return result;
}

extern "C" time_t time(time_t* result) noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (result != nullptr) {
        *result = now.tv_sec;
    }
    return now.tv_sec;
}
