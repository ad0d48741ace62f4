/*
 * Keeps the listeners in one list under a mutex and notifies from a copy of it, so a listener may
 * add another one during its call without deadlocking; the new one is first heard at the next
 * notification.
 */
#include "tlv_sdk/src/client/core/comm/transport/TransportTypeListeners.h"

#include <algorithm>

namespace tlv::comm {

void TransportTypeListeners::add(std::weak_ptr<const void> owner, Listener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({std::move(owner), true, std::move(listener)});
}

void TransportTypeListeners::addForTransportLifetime(Listener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is needed because an empty weak pointer reads as expired: without it the clean-up
    // in notify would erase this entry.
    entries_.push_back({{}, false, std::move(listener)});
}

void TransportTypeListeners::notify(MediaTransportType type) {
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Listeners of owners that are gone are dropped for good.
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [](const Entry& entry) { return entry.owned && entry.owner.expired(); }),
                       entries_.end());
        entries = entries_;
    }
    for (const Entry& entry : entries) {
        if (!entry.owned) {
            entry.listener(type);
        } else if (const auto owner = entry.owner.lock()) {
            entry.listener(type);
        }
    }
}

}  // namespace tlv::comm
