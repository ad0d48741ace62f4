#pragma once

#include <chrono>

namespace tlv::voice {

// How long the thread that first asks has waited to run in all: runnable, but kept off the
// processor by other work. From the kernel's scheduler statistics; zero where it keeps none.
// Tells a thread that was late because the machine starved it from one that slept.
class RunQueueWait {
public:
    RunQueueWait() = default;
    ~RunQueueWait();
    RunQueueWait(const RunQueueWait&) = delete;
    RunQueueWait& operator=(const RunQueueWait&) = delete;

    // Only ever on the thread of the first call.
    std::chrono::nanoseconds total();

private:
    int file_ = -1;
    bool opened_ = false;
};

}  // namespace tlv::voice
