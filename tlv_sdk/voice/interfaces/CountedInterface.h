#pragma once

#include "tlv_sdk/voice/VoiceEngineErrors.h"
#include "tlv_sdk/voice/core/EngineCore.h"

#include <atomic>
#include <memory>

namespace tlv::voice {

// A sub-interface's implementation: its reference count and the engine it works on.
template <class Interface>
class CountedInterface : public Interface {
public:
    explicit CountedInterface(EngineCore& core) : core_(core) {}

    Interface* acquire() {
        ++references_;
        return this;
    }
    int references() const { return references_; }

    int Release() override {
        int held = references_.load();
        while (held > 0 && !references_.compare_exchange_weak(held, held - 1)) {
        }
        if (held == 0) {
            return core_.fail(error::kWrongState, "Release of an interface not held");
        }
        return held - 1;
    }

protected:
    // The result of `action` on the channel, or -1 when there is none.
    template <class Action>
    int withChannel(int id, Action action) {
        const std::shared_ptr<Channel> found = core_.channel(id);
        return found ? action(*found) : -1;
    }

    EngineCore& core_;

private:
    std::atomic<int> references_{0};
};

}  // namespace tlv::voice
