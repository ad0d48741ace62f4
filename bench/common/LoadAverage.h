#pragma once

#include <fstream>

namespace bench {

// The machine's one-minute load average: runnable tasks, to tell a busy machine from a quiet one.
inline double oneMinuteLoadAverage() {
    std::ifstream loadavg("/proc/loadavg");
    double oneMinute = 0;
    loadavg >> oneMinute;
    return oneMinute;
}

}  // namespace bench
