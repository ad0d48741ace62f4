#pragma once

#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tlv::comm {

// The listeners of a transport's type. Each is held together with a weak reference to its
// owner: once the owner is gone the listener is never called again, and an owner alive when
// a call starts stays alive until it ends.
class TransportTypeListeners {
public:
    using Listener = std::function<void(MediaTransportType type)>;

    // Any thread.
    void add(std::weak_ptr<const void> owner, Listener listener);
    // A listener that lives as long as the transport, called without taking a reference to
    // anything: a reference to the transport, released last on its own I/O thread, would make
    // its destructor join that thread from itself.
    void addForTransportLifetime(Listener listener);
    // Calls every listener whose owner still lives, in the order they were added, outside the lock.
    void notify(MediaTransportType type);

private:
    struct Entry {
        std::weak_ptr<const void> owner;
        bool owned;
        Listener listener;
    };

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace tlv::comm
