#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/types.h>

namespace bench {

// CPU time of the whole process: every thread, those a library starts included.
inline std::chrono::nanoseconds processCpuTime() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

inline std::chrono::nanoseconds threadCpuTime() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// The process's threads by id, to tell the threads a library started from the others.
inline std::set<pid_t> processThreads() {
    std::set<pid_t> threads;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.') {
                threads.insert(static_cast<pid_t>(std::stol(entry->d_name)));
            }
        }
        closedir(tasks);
    }
    return threads;
}

// CPU time the given threads of this process have run; threads that ended count no more.
inline std::chrono::nanoseconds threadsCpuTime(const std::set<pid_t>& threads) {
    std::chrono::nanoseconds total{};
    for (const pid_t thread : threads) {
        std::ifstream schedstat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
        std::int64_t runNanos = 0;
        if (schedstat >> runNanos) {
            total += std::chrono::nanoseconds(runNanos);
        }
    }
    return total;
}

}  // namespace bench
