#pragma once

#include <map>
#include <string>

namespace tlv::logic {

// Records named events with text attributes for the service's usage tracking.
class EventsTracking {
public:
    virtual ~EventsTracking() = default;

    virtual void trackEvent(const std::string& name, const std::map<std::string, std::string>& attributes) = 0;
};

}  // namespace tlv::logic
