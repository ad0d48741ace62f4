#pragma once

#include <csignal>
#include <cstdlib>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

// Other work on the machine: busy processes on half the cores (or `perCore` for each core) for as
// long as the object lives.
// Separate processes, so the process CPU time of the measured program does not include them.
// The cores are those the benchmark may run on (`taskset` narrows them), so a benchmark pinned
// beside other work loads half of its own cores, not all of them.
class CpuLoad {
public:
    explicit CpuLoad(double perCore = 0.5) {
        const auto busy = static_cast<unsigned>(usableCores() * perCore + 0.5);
        for (unsigned i = 0; i < busy; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                // Gone with the benchmark, also when it crashes or is killed.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() == 1) {
                    _exit(0);
                }
                for (volatile unsigned long spin = 0;; spin = spin + 1) {
                }
            }
            if (child > 0) {
                children_.push_back(child);
            }
        }
    }
    ~CpuLoad() {
        for (const pid_t child : children_) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

    static unsigned usableCores() {
        cpu_set_t usable;
        CPU_ZERO(&usable);
        if (sched_getaffinity(0, sizeof(usable), &usable) == 0) {
            return static_cast<unsigned>(CPU_COUNT(&usable));
        }
        return std::thread::hardware_concurrency();
    }

private:
    std::vector<pid_t> children_;
};

}  // namespace bench
