/*
 * Keeps work in a map ordered by absolute due time, which advance() walks through while it moves
 * the clock; queued work runs nowhere else.
 */
#include "tests/tlv_sdk/logic/scope/ManualScheduler.h"

namespace tlv::logic::test {

void ManualScheduler::post(std::function<void()> work) {
    // Timer ids start at 2, so cancelling a timer leaves work posted under 0 alone.
    pending_.emplace(nowMs_, Pending{0, std::move(work)});
}

std::uint32_t ManualScheduler::newTimerId() {
    liveIds_.insert(++lastId_);
    return lastId_;
}

void ManualScheduler::runAfter(std::uint32_t delayMs, std::uint32_t id, std::function<void()> work) {
    // Work for a cancelled or unknown id is silently dropped.
    if (liveIds_.count(id) != 0) {
        pending_.emplace(nowMs_ + delayMs, Pending{id, std::move(work)});
    }
}

void ManualScheduler::cancel(std::uint32_t id) {
    liveIds_.erase(id);
    for (auto entry = pending_.begin(); entry != pending_.end();) {
        entry = entry->second.id == id ? pending_.erase(entry) : std::next(entry);
    }
}

void ManualScheduler::advance(std::uint64_t ms) {
    const std::uint64_t until = nowMs_ + ms;
    while (!pending_.empty() && pending_.begin()->first <= until) {
        nowMs_ = pending_.begin()->first;
        // Taken out and erased before it runs, because the work may itself schedule or cancel.
        // Anything it adds that is due by `until` still runs in this loop.
        std::function<void()> work = std::move(pending_.begin()->second.work);
        pending_.erase(pending_.begin());
        work();
    }
    nowMs_ = until;
}

std::vector<std::uint64_t> ManualScheduler::pendingDelays() const {
    std::vector<std::uint64_t> delays;
    for (const auto& [due, entry] : pending_) {
        delays.push_back(due - nowMs_);
    }
    return delays;
}

}  // namespace tlv::logic::test
