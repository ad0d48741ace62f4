#pragma once

#include "HandlerEntry.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <chrono>
#include <deque>
#include <set>

namespace tlv::utils {

// Thread-safe queue of handler entries ordered by due time; entries due at the same
// time keep the order they were pushed in. Delayed entries carry ids handed out by
// newId, by which they are cancelled. Many threads push, one worker pops.
class TimedHandlerQueue {
public:
    // stop waits at most `drainTimeout` for the worker to take the remaining entries.
    explicit TimedHandlerQueue(std::chrono::milliseconds drainTimeout = std::chrono::seconds(10));

    TimedHandlerQueue(const TimedHandlerQueue&) = delete;
    TimedHandlerQueue& operator=(const TimedHandlerQueue&) = delete;

    // False when the queue is stopped or the entry's id is not live.
    bool push(HandlerEntry entry);
    // Blocks until the earliest entry is due (an interruption point); false once the
    // queue is stopped and empty.
    bool pop(HandlerEntry& entry);

    // A fresh id, live until cancelled. The first is 2.
    std::uint32_t newId();
    // Makes the id dead and removes its queued entries.
    void cancel(std::uint32_t id);

    // Refuses further pushes and drops entries that need not complete; the worker takes
    // the rest.
    void close();
    // close, then waits a bounded time for the worker to take the rest.
    void stop();
    bool isEmpty() const;

private:
    // Both leave the removed entries to the caller, to be destroyed after the lock is
    // released: their functions may own objects whose destructors use this queue.
    void closeLocked(std::deque<HandlerEntry>& dropped);
    template <class Predicate>
    void moveOut(std::deque<HandlerEntry>& removed, Predicate matches);

    const std::chrono::milliseconds drainTimeout_;
    mutable boost::mutex mutex_;
    boost::condition_variable changed_;
    std::deque<HandlerEntry> entries_;
    bool running_ = true;
    std::set<std::uint32_t> liveIds_;
    std::uint32_t idCounter_ = 1;
};

}  // namespace tlv::utils
