#pragma once

#include <functional>
#include <memory>

#include "tlv_sdk/src/client/core/logic/manager/PluginEventListener.h"

namespace tlv::logic {

// Hands one event to every registered plugin event listener, on the dispatcher's thread.
class PluginEventDispatcher {
public:
    using Event = std::function<void(const std::shared_ptr<PluginEventListener>&)>;

    virtual ~PluginEventDispatcher() = default;

    virtual void dispatch(Event event) = 0;
};

}  // namespace tlv::logic
