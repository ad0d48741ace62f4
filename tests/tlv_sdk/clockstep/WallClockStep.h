#pragma once

#include <chrono>

namespace tlv::test {

// Moves the process's wall clock (CLOCK_REALTIME, gettimeofday, time) by `step` on top of
// earlier steps, the way an administrator or a time daemon sets the system clock; monotonic
// clocks are left alone. Only for the program that links WallClockStep.cpp.
void stepWallClock(std::chrono::seconds step);
// Back to the system's own wall clock.
void resetWallClock();

}  // namespace tlv::test
