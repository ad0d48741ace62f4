#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>

namespace tlv::test {

// ThreadSanitizer's runtime runs a helper thread of its own, named as the thread that started
// the program's first other thread: its main thread.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kSanitizerThreads = 1;
#else
constexpr std::size_t kSanitizerThreads = 0;
#endif

// Threads of a process ("self" or a process id) as the kernel counts them, for tests and
// benchmarks that tell a sleeping thread from one that keeps waking.
class ProcessThreads {
public:
    explicit ProcessThreads(std::string process = "self") : tasks_("/proc/" + process + "/task/") {}

    // Its threads with that name.
    std::set<pid_t> named(const std::string& name) const {
        return matching([&](const std::string& comm) { return comm == name; });
    }

    // The threads that named themselves: those a program starts for its work. Not its main
    // thread, nor a sanitizer's helper thread, which carries the main thread's name.
    std::set<pid_t> namedApartFromMain() const {
        std::string main;
        std::getline(std::ifstream(tasks_ + "../comm"), main);
        return matching([&](const std::string& comm) { return comm != main; });
    }

    // How often the threads went to sleep: each wake-up of a sleeping thread counts one. Being
    // preempted while running is no wake-up and counts nothing, so a busy machine adds none.
    // Threads that ended count no more.
    std::uint64_t contextSwitches(const std::set<pid_t>& threads) const {
        std::uint64_t total = 0;
        for (const pid_t thread : threads) {
            std::ifstream status(tasks_ + std::to_string(thread) + "/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                    total += std::stoull(line.substr(line.find(':') + 1));
                }
            }
        }
        return total;
    }

    // Whether every one of the threads sleeps in poll, where an event loop waits once nothing it
    // was sent is left: a thread still at work runs, is runnable or sleeps elsewhere.
    bool allIdleInPoll(const std::set<pid_t>& threads) const {
        for (const pid_t thread : threads) {
            const std::string task = tasks_ + std::to_string(thread);
            std::string stat;
            std::getline(std::ifstream(task + "/stat"), stat);
            const std::size_t nameEnd = stat.rfind(')');
            long call = -1;
            if (nameEnd == std::string::npos || stat.compare(nameEnd + 2, 1, "S") != 0 ||
                !(std::ifstream(task + "/syscall") >> call) || (call != SYS_poll && call != SYS_ppoll)) {
                return false;
            }
        }
        return !threads.empty();
    }

    // The processor time the threads have run.
    std::chrono::nanoseconds cpuTime(const std::set<pid_t>& threads) const {
        std::chrono::nanoseconds total{};
        for (const pid_t thread : threads) {
            std::int64_t runNanos = 0;
            if (std::ifstream(tasks_ + std::to_string(thread) + "/schedstat") >> runNanos) {
                total += std::chrono::nanoseconds(runNanos);
            }
        }
        return total;
    }

private:
    template <class Test>
    std::set<pid_t> matching(Test test) const {
        std::set<pid_t> threads;
        if (DIR* tasks = opendir(tasks_.c_str())) {
            while (const dirent* entry = readdir(tasks)) {
                std::string comm;
                if (entry->d_name[0] != '.' && std::getline(std::ifstream(tasks_ + entry->d_name + "/comm"), comm) &&
                    test(comm)) {
                    threads.insert(static_cast<pid_t>(std::stol(entry->d_name)));
                }
            }
            closedir(tasks);
        }
        return threads;
    }

    std::string tasks_;
};

}  // namespace tlv::test
