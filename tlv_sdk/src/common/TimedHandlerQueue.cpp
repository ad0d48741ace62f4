#include "TimedHandlerQueue.h"

#include "Log.h"
#include "Utils.h"

#include <boost/chrono/duration.hpp>

#include <algorithm>

namespace tlv::utils {

TimedHandlerQueue::TimedHandlerQueue(std::chrono::milliseconds drainTimeout) : drainTimeout_(drainTimeout) {}

bool TimedHandlerQueue::push(HandlerEntry entry) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (!running_)
            return false;
        if (entry.id != 0 && liveIds_.count(entry.id) == 0)
            return false;
        // After every entry due at or before this one: equal due times keep push order.
        const auto position = std::upper_bound(
            entries_.begin(), entries_.end(), entry.due,
            [](std::uint64_t due, const HandlerEntry& queued) { return due < queued.due; });
        entries_.insert(position, std::move(entry));
    }
    changed_.notify_all();
    return true;
}

bool TimedHandlerQueue::pop(HandlerEntry& entry) {
    boost::unique_lock<boost::mutex> lock(mutex_);
    for (;;) {
        if (entries_.empty()) {
            if (!running_)
                return false;
            changed_.wait(lock);
            continue;
        }
        const std::uint64_t now = getMonotonicMicros();
        const std::uint64_t due = entries_.front().due;
        if (now >= due)
            break;
        changed_.wait_for(lock, boost::chrono::microseconds(due - now));
    }
    entry = std::move(entries_.front());
    entries_.pop_front();
    if (entries_.empty())
        changed_.notify_all();  // a stop may be waiting for the queue to drain
    return true;
}

std::uint32_t TimedHandlerQueue::newId() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    const std::uint32_t id = ++idCounter_;
    liveIds_.insert(id);
    return id;
}

void TimedHandlerQueue::cancel(std::uint32_t id) {
    std::deque<HandlerEntry> cancelled;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        liveIds_.erase(id);
        moveOut(cancelled, [id](const HandlerEntry& entry) { return entry.id == id; });
    }
    changed_.notify_all();
}

void TimedHandlerQueue::close() {
    std::deque<HandlerEntry> dropped;
    boost::unique_lock<boost::mutex> lock(mutex_);
    closeLocked(dropped);
}

void TimedHandlerQueue::stop() {
    std::deque<HandlerEntry> dropped;
    boost::unique_lock<boost::mutex> lock(mutex_);
    closeLocked(dropped);
    const std::size_t initialLength = entries_.size();
    const bool drained = changed_.wait_for(lock, boost::chrono::milliseconds(drainTimeout_.count()),
                                           [this] { return entries_.empty(); });
    if (!drained)
        TLV_LOG_WARN("Failed to drain the queue from initial length " << initialLength);
}

void TimedHandlerQueue::closeLocked(std::deque<HandlerEntry>& dropped) {
    running_ = false;
    moveOut(dropped, [](const HandlerEntry& entry) { return !entry.mustComplete; });
    changed_.notify_all();
}

template <class Predicate>
void TimedHandlerQueue::moveOut(std::deque<HandlerEntry>& removed, Predicate matches) {
    const auto kept = std::stable_partition(entries_.begin(), entries_.end(),
                                            [&](const HandlerEntry& entry) { return !matches(entry); });
    std::move(kept, entries_.end(), std::back_inserter(removed));
    entries_.erase(kept, entries_.end());
}

bool TimedHandlerQueue::isEmpty() const {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return entries_.empty();
}

}  // namespace tlv::utils
