#pragma once

#include <memory>
#include <vector>

#include "tlv_sdk/src/client/core/logic/manager/PluginEventDispatcher.h"

namespace tlv::logic {

// The service's plug-in event listeners, each handed every event in the order they were
// added, on the dispatching thread. Listeners are added while the service is created, before
// any event can arrive; the list takes no lock.
class PluginListenerList : public PluginEventDispatcher {
public:
    // A listener added twice hears every event twice.
    void add(std::shared_ptr<PluginEventListener> listener) { listeners_.push_back(std::move(listener)); }

    void dispatch(Event event) override {
        for (const auto& listener : listeners_) {
            event(listener);
        }
    }

private:
    std::vector<std::shared_ptr<PluginEventListener>> listeners_;
};

}  // namespace tlv::logic
