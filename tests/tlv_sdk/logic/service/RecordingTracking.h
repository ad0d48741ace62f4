/*
 * Stands in for a real events tracker by collecting events in memory under a mutex, so tracking
 * and reading may happen on different threads.
 */
#pragma once

#include "tlv_sdk/src/client/core/logic/manager/EventsTracking.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tlv::logic::test {

// Keeps every tracked event in order.
class RecordingTracking : public EventsTracking {
public:
    using Event = std::pair<std::string, std::map<std::string, std::string>>;

    void trackEvent(const std::string& name, const std::map<std::string, std::string>& attributes) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        events_.emplace_back(name, attributes);
    }

    // Returns a copy taken under the lock, so later events don't disturb the caller's iteration.
    std::vector<Event> events() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace tlv::logic::test
