#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tlv::test {

// A point where a test holds another thread: while closed, a thread that passes waits there
// until the test opens it again.
class Gate {
public:
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Returns at once while open.
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!open_) {
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
            --waiting_;
        }
    }
    // True once a thread waits at the closed gate; false after a generous limit.
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return waiting_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
};

}  // namespace tlv::test
