#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tlv::test {

// Counts calls made on any thread and lets a test wait for a number of them.
class CallCount {
public:
    void add() {
        std::lock_guard<std::mutex> guard(lock_);
        ++count_;
        changed_.notify_all();
    }
    // False when they take longer than a safety net for a broken test.
    bool waitFor(int count) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(30), [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard<std::mutex> guard(lock_);
        return count_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int count_ = 0;
};

}  // namespace tlv::test
