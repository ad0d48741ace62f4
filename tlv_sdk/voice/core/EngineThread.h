#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tlv::voice {

// The engine's own thread: runs posted tasks in order, and a tick every 10 ms.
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

private:
    void run();

    const Task tick_;
    const std::chrono::milliseconds interval_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tlv::voice
