#include "tlv_sdk/src/common/TimedHandlerQueue.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <utility>

namespace tlv::utils {

namespace {
// Emptied chunks kept for reuse on each side (64k posts, about 3.7 MB at most, kept only once a
// burst has used them): bursts of that size then neither allocate nor touch fresh pages.
constexpr std::size_t kSpareChunks = 256;

std::chrono::steady_clock::time_point monotonicTimePoint(std::uint64_t micros) {
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(micros));
}

// Entries run by due time, then in push order.
template <class First, class Second>
bool runsBefore(const First& first, const Second& second) {
    return first.runOrder() < second.runOrder();
}
}  // namespace

TimedHandlerQueue::Post::Post(HandlerEntry&& entry, std::uint64_t index)
    : handler(std::move(entry.handler)),
      seldom(entry.errorHandler || entry.mustComplete
                 ? std::make_unique<Seldom>(Seldom{std::move(entry.errorHandler), entry.mustComplete})
                 : nullptr),
      due(entry.due),
      pushIndex(index) {}

void TimedHandlerQueue::Post::moveTo(HandlerEntry& entry) {
    entry.handler = std::move(handler);
    if (seldom)
        entry.errorHandler = std::move(seldom->errorHandler);
    else
        entry.errorHandler = nullptr;
    entry.due = due;
    entry.id = 0;
    entry.mustComplete = mustComplete();
}

TimedHandlerQueue::TimedHandlerQueue(std::chrono::milliseconds drainTimeout)
    : drainTimeout_(drainTimeout), posts_(kSpareChunks), taken_(kSpareChunks) {}

bool TimedHandlerQueue::push(HandlerEntry entry) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!accepts(entry))
        return false;
    const std::uint64_t due = entry.due;
    timed_.emplace(std::piecewise_construct, std::forward_as_tuple(due),
                   std::forward_as_tuple(std::move(entry), pushCount_++));
    timedQueued_ = true;
    queued(lock);
    return true;
}

bool TimedHandlerQueue::pushNow(HandlerEntry entry) {
    // The time of a post matters only against timed entries already queued (later ones
    // are due no earlier), so the clock is read, before the lock, only while there are some.
    const std::uint64_t now = timedQueued_.load(std::memory_order_relaxed) ? getMonotonicMicros() : 0;
    std::unique_lock<std::mutex> lock(mutex_);
    if (entry.id != 0 || !accepts(entry))
        return false;
    // Otherwise, or when it lost the race for the lock, a post takes the time of the one
    // ahead of it, which has passed too.
    lastPostDue_ = std::max(lastPostDue_, now);
    entry.due = lastPostDue_;
    posts_.emplace_back(std::move(entry), pushCount_++);
    queued(lock);
    return true;
}

// Unlocks, and wakes the worker if it waits: the new entry may be due before what it waits for.
void TimedHandlerQueue::queued(std::unique_lock<std::mutex>& lock) {
    const bool wakeWorker = std::exchange(workerWaiting_, false);
    lock.unlock();
    if (wakeWorker)
        workAvailable_.notify_one();
}

bool TimedHandlerQueue::pop(HandlerEntry& entry) {
    for (;;) {
        while (!taken_.empty()) {
            Post& next = taken_.front();
            // After a close only what must complete runs, as with the entries still queued.
            const bool runs = running_ || next.mustComplete();
            if (runs)
                next.moveTo(entry);
            // The last pop destroys the spent entries, outside the lock, as the dropped ones
            // may own users of this queue.
            taken_.pop_front();
            takenLeft_.store(taken_.size(), std::memory_order_relaxed);
            if (runs) {
                if (!running_)
                    notifyIfDrained();
                return true;
            }
        }
        const Took took = takeNext(entry);
        if (took != Took::posts)
            return took == Took::entry;
    }
}

// Waits until something is due, then takes under the lock either the next timed entry
// alone or, into taken_, every post that runs before the next timed entry.
TimedHandlerQueue::Took TimedHandlerQueue::takeNext(HandlerEntry& entry) {
    std::unique_lock<std::mutex> lock(mutex_);
    notifyIfDrainedLocked();  // the last entries may have been dropped from taken_
    // With a post queued something is due: a timed entry that runs first is due no later.
    while (posts_.empty() && (timed_.empty() || timed_.begin()->first > getMonotonicMicros())) {
        if (timed_.empty() && !running_)
            return Took::nothing;
        boost::this_thread::interruption_point();
        workerWaiting_ = true;
        if (timed_.empty())
            workAvailable_.wait(lock);
        else
            workAvailable_.wait_until(lock, monotonicTimePoint(timed_.begin()->first));
        workerWaiting_ = false;
    }
    if (timedRunsNext()) {
        entry = std::move(timed_.begin()->second.entry);
        timed_.erase(timed_.begin());
        timedQueued_ = !timed_.empty();
        notifyIfDrainedLocked();
        return Took::entry;
    }
    takePostsBeforeTimed();
    return Took::posts;
}

bool TimedHandlerQueue::timedRunsNext() const {
    return !timed_.empty() && (posts_.empty() || runsBefore(timed_.begin()->second, posts_.front()));
}

void TimedHandlerQueue::takePostsBeforeTimed() {
    if (timed_.empty()) {
        posts_.moveAllTo(taken_);  // posts_ keeps the worker's emptied chunks for the next pushes
    } else {
        const Queued& timed = timed_.begin()->second;
        posts_.moveLeadingTo(taken_, [&timed](const Post& post) { return runsBefore(post, timed); });
        // Only after the move: taken first, taken_'s spares would leave it a fresh chunk to
        // allocate on every pass, and posts_ would hoard one more spare each time.
        posts_.takeSparesFrom(taken_);
    }
    takenLeft_ = taken_.size();
}

void TimedHandlerQueue::notifyIfDrained() {
    std::lock_guard<std::mutex> lock(mutex_);
    notifyIfDrainedLocked();
}

void TimedHandlerQueue::notifyIfDrainedLocked() {
    if (!running_ && queuedLocked() == 0)
        drained_.notify_all();
}

std::uint32_t TimedHandlerQueue::newId() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint32_t id = ++idCounter_;
    liveIds_.insert(id);
    return id;
}

void TimedHandlerQueue::cancel(std::uint32_t id) {
    Removed cancelled;
    std::unique_lock<std::mutex> lock(mutex_);
    liveIds_.erase(id);
    moveTimedOutIf(cancelled, [id](const HandlerEntry& entry) { return entry.id == id; });
    queued(lock);  // the worker may be waiting for a cancelled entry
}

void TimedHandlerQueue::close() { closeAndCountKept(); }

void TimedHandlerQueue::stop() {
    const std::size_t initialLength = closeAndCountKept();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!drained_.wait_for(lock, drainTimeout_, [this] { return queuedLocked() == 0; }))
        TLV_LOG_WARN("Failed to drain the queue from initial length " << initialLength);
}

std::size_t TimedHandlerQueue::closeAndCountKept() {
    Removed dropped;
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = false;
    dropUnfinishedOnClose(dropped);
    const std::size_t kept = queuedLocked();
    queued(lock);  // a worker waiting on an empty queue ends
    return kept;
}

void TimedHandlerQueue::dropUnfinishedOnClose(Removed& dropped) {
    posts_.keepOnly([](const Post& post) { return post.mustComplete(); },
                    [&dropped](Post&& post) { post.moveTo(dropped.emplace_back()); });
    moveTimedOutIf(dropped, [](const HandlerEntry& entry) { return !entry.mustComplete; });
}

template <class Matches>
void TimedHandlerQueue::moveTimedOutIf(Removed& removed, Matches matches) {
    for (auto position = timed_.begin(); position != timed_.end();) {
        if (matches(position->second.entry)) {
            removed.push_back(std::move(position->second.entry));
            position = timed_.erase(position);
        } else {
            ++position;
        }
    }
    timedQueued_ = !timed_.empty();
}

bool TimedHandlerQueue::isEmpty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queuedLocked() == 0;
}

}  // namespace tlv::utils
