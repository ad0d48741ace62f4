#pragma once

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace bench {

struct ThreadActivity {
    std::string name;
    long long wakeups = 0;
};

// What another process has done so far, read from /proc: the wake-ups of each of its threads
// (voluntary context switches, each the end of a sleep) and its processor time.
struct ProcessActivity {
    std::map<pid_t, ThreadActivity> threads;
    std::chrono::nanoseconds cpuTime{};
};

// Wake-ups between two readings by thread name (threads of one name summed), and in all.
// Threads that ended between them are left out; threads started meanwhile count from zero.
struct WakeupsBetween {
    long long total = 0;
    std::map<std::string, long long> byThreadName;
};

inline WakeupsBetween wakeupsBetween(const ProcessActivity& before, const ProcessActivity& after) {
    WakeupsBetween between;
    for (const auto& [thread, activity] : after.threads) {
        const auto earlier = before.threads.find(thread);
        const long long since = activity.wakeups - (earlier == before.threads.end() ? 0 : earlier->second.wakeups);
        between.total += since;
        between.byThreadName[activity.name] += since;
    }
    return between;
}

namespace detail {

inline long long voluntarySwitches(const std::string& taskDirectory) {
    std::ifstream status(taskDirectory + "/status");
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            return std::stoll(line.substr(key.size()));
        }
    }
    return 0;
}

inline std::string threadName(const std::string& taskDirectory) {
    std::ifstream comm(taskDirectory + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// utime and stime, the 14th and 15th fields; the name (field 2) may hold spaces, so the
// fields are counted from its closing parenthesis.
inline std::chrono::nanoseconds cpuTime(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) {
        return {};
    }
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string field;
    long long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks += std::stoll(field);
        }
    }
    const long long perSecond = sysconf(_SC_CLK_TCK);
    return std::chrono::nanoseconds(ticks * 1000000000LL / perSecond);
}

}  // namespace detail

inline ProcessActivity processActivity(pid_t pid) {
    ProcessActivity activity;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* directory = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            const std::string task = tasks + "/" + entry->d_name;
            activity.threads[pid_t(std::stol(entry->d_name))] = {detail::threadName(task),
                                                                 detail::voluntarySwitches(task)};
        }
        closedir(directory);
    }
    activity.cpuTime = detail::cpuTime(pid);
    return activity;
}

}  // namespace bench
