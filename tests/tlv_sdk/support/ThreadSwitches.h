#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

namespace tlv::test {

// The threads of this process with the given name.
inline std::set<pid_t> threadsNamed(const std::string& name) {
    std::set<pid_t> threads;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            std::string comm;
            if (entry->d_name[0] != '.' &&
                std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), comm) &&
                comm == name) {
                threads.insert(static_cast<pid_t>(std::stol(entry->d_name)));
            }
        }
        closedir(tasks);
    }
    return threads;
}

// How often the threads were switched out, waiting or preempted: each wake-up of a sleeping
// thread counts one. Threads that ended count no more.
inline std::uint64_t contextSwitches(const std::set<pid_t>& threads) {
    std::uint64_t total = 0;
    for (const pid_t thread : threads) {
        std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                total += std::stoull(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

}  // namespace tlv::test
