#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tlv::voice {

// The engine's own thread: runs posted tasks in order, and a tick every 10 ms while ticking is on
// (from the start). Off, the thread sleeps until a task comes.
class EngineThread {
public:
    using Task = std::function<void()>;

    EngineThread(Task tick, std::chrono::milliseconds interval = std::chrono::milliseconds(10));
    // Runs what was posted before, then joins.
    ~EngineThread();
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    void post(Task task);
    // Runs `task` after everything posted before it and returns when it has run.
    void runInOrder(const Task& task);
    // Turned back on, the next tick comes one interval later.
    void setTicking(bool ticking);

private:
    void run();

    const Task tick_;
    const std::chrono::milliseconds interval_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    bool ticking_ = true;
    std::chrono::steady_clock::time_point nextTick_;
    std::thread thread_;
};

}  // namespace tlv::voice
