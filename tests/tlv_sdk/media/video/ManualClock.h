#pragma once

#include "tlv_sdk/src/client/core/media/video/TaskWorker.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>

namespace tlv::test {

// A clock that moves only when told, for workers whose delayed tasks a test steps through.
// Beside it runs a wall clock that moves with it and that stepWall sets apart, as when the
// system time is set.
class ManualClock {
public:
    explicit ManualClock(std::int64_t start = 1765584000000000) : now_(start) {}

    media::video::TaskWorker::Clock function() {
        return [this] { return now_.load(); };
    }
    media::video::TaskWorker::Clock wallFunction() {
        return [this] { return now(); };
    }
    // A worker whose now() is the wall clock and whose due times follow the other.
    std::shared_ptr<media::video::TaskWorker> worker() {
        return media::video::TaskWorker::create("test worker", wallFunction(), function());
    }
    // The wall clock.
    std::int64_t now() const { return now_.load() + wallStep_.load(); }
    void advance(std::int64_t micros) { now_ += micros; }
    void stepWall(std::int64_t micros) { wallStep_ += micros; }

private:
    std::atomic<std::int64_t> now_;
    std::atomic<std::int64_t> wallStep_{0};
};

// Waits until the worker has run everything due by its clock now: a task posted now runs
// after every entry due no later.
inline void settle(media::video::TaskWorker& worker) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    worker.post([&done] { done.set_value(); });
    finished.wait();
}

// Moves the clock in steps, letting the worker catch up after each.
inline void runFor(ManualClock& clock, media::video::TaskWorker& worker, std::int64_t micros, std::int64_t step) {
    for (std::int64_t passed = 0; passed < micros; passed += step) {
        clock.advance(step);
        settle(worker);
    }
}

}  // namespace tlv::test
