#pragma once

#include "tlv_sdk/src/common/ChunkedFifo.h"
#include "tlv_sdk/src/common/HandlerEntry.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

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

    // Queues the entry at its `due` time. False when the queue is stopped or the entry's
    // id is not live. A due time that has already passed may still come after posts
    // queued meanwhile.
    bool push(HandlerEntry entry);
    // Queues a post: an entry without an id, due now, after everything already due.
    // Sets its `due`. False when the queue is stopped or the entry has an id.
    bool pushNow(HandlerEntry entry);
    // Blocks until the earliest entry is due; false once the queue is stopped and empty.
    // Only the one worker thread calls it. An interruption of that boost thread is
    // honoured before it starts waiting.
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
    // An entry and its place in push order, which decides between equal due times.
    struct Queued {
        Queued(HandlerEntry&& queued, std::uint64_t index) : entry(std::move(queued)), pushIndex(index) {}
        std::pair<std::uint64_t, std::uint64_t> runOrder() const { return {entry.due, pushIndex}; }
        HandlerEntry entry;
        std::uint64_t pushIndex;
    };
    // A post as queued. A burst writes this much memory per post, so what posts seldom carry
    // (an error handler, the completion flag) is kept apart, allocated only when given.
    struct Post {
        struct Seldom {
            ErrorHandler errorHandler;
            bool mustComplete;
        };
        Post(HandlerEntry&& entry, std::uint64_t index);
        bool mustComplete() const { return seldom && seldom->mustComplete; }
        std::pair<std::uint64_t, std::uint64_t> runOrder() const { return {due, pushIndex}; }
        // Moves the work out into `entry`, as pushed.
        void moveTo(HandlerEntry& entry);

        Handler handler;
        std::unique_ptr<Seldom> seldom;
        std::uint64_t due;
        std::uint64_t pushIndex;
    };
    // Entries taken out under the lock, destroyed once it is released: their functions may
    // own objects whose destructors use this queue.
    using Removed = std::vector<HandlerEntry>;
    // Bursts grow the posts chunk by chunk; the worker hands emptied chunks back for reuse.
    using Posts = ChunkedFifo<Post>;
    enum class Took { nothing, entry, posts };

    bool accepts(const HandlerEntry& entry) const {
        return running_ && (entry.id == 0 || liveIds_.count(entry.id) != 0);
    }
    void queued(std::unique_lock<std::mutex>& lock);
    Took takeNext(HandlerEntry& entry);
    bool timedRunsNext() const;
    void takePostsBeforeTimed();
    // Tells a stop waiting for the worker that nothing is left.
    void notifyIfDrained();
    void notifyIfDrainedLocked();
    void dropUnfinishedOnClose(Removed& dropped);
    template <class Matches>
    void moveTimedOutIf(Removed& removed, Matches matches);
    std::size_t closeAndCountKept();
    std::size_t queuedLocked() const { return posts_.size() + timed_.size() + takenLeft_; }

    // Posters and the worker run on different cores: what one side writes all the time
    // stays off the cache lines the other side reads all the time.
    static constexpr std::size_t kCacheLine = 64;

    const std::chrono::milliseconds drainTimeout_;
    // Read by everyone, written rarely.
    std::atomic<bool> running_{true};       // written under the lock
    std::atomic<bool> timedQueued_{false};  // !timed_.empty(), for posters before they lock

    // Written by posters, under the lock.
    alignas(kCacheLine) mutable std::mutex mutex_;
    std::condition_variable workAvailable_;  // the worker waits here
    std::condition_variable drained_;        // stop waits here
    bool workerWaiting_ = false;
    // Posts in push order. Their times never decrease and have passed when they are
    // queued, so the worker takes them without reading the clock.
    Posts posts_;
    std::uint64_t lastPostDue_ = 0;
    std::uint64_t pushCount_ = 0;
    // Entries pushed with their own due time, by due; equal times keep push order.
    std::multimap<std::uint64_t, Queued> timed_;
    std::set<std::uint32_t> liveIds_;
    std::uint32_t idCounter_ = 1;

    // The worker's share: posts it took out of posts_ in one go and runs without the
    // lock. They still count as queued, and a close drops those that need not complete.
    alignas(kCacheLine) Posts taken_;
    std::atomic<std::size_t> takenLeft_{0};  // for the other threads
};

}  // namespace tlv::utils
