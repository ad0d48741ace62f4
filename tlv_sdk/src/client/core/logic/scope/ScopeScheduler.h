#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tlv::utils {
class TaskProcessor;
}

namespace tlv::logic {

// Work of a scope on its worker thread, now or after a delay; an interface so that tests
// decide when time passes.
class ScopeScheduler {
public:
    virtual ~ScopeScheduler() = default;

    virtual void post(std::function<void()> work) = 0;
    // A fresh id for runAfter, live until cancelled; never 0.
    virtual std::uint32_t newTimerId() = 0;
    // Runs `work` no earlier than `delayMs` from now unless `id` is cancelled first.
    virtual void runAfter(std::uint32_t delayMs, std::uint32_t id, std::function<void()> work) = 0;
    // Removes the id's pending work.
    virtual void cancel(std::uint32_t id) = 0;
};

// The scheduler of a task processor's thread and timed queue.
std::shared_ptr<ScopeScheduler> schedulerOf(std::shared_ptr<utils::TaskProcessor> processor);

}  // namespace tlv::logic
