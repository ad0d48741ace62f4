#pragma once

#include "tlv_sdk/voice/AudioDeviceBackend.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tlv::voice {

// A backend's count of device changes, and whom to tell when it grows.
class DeviceChangeCount {
public:
    // Safe on any thread; the handler runs on the thread that noted the change.
    void note();
    std::uint64_t value() const { return count_; }
    void setHandler(AudioDeviceBackend::ChangeHandler handler);

private:
    std::atomic<std::uint64_t> count_{0};
    std::mutex handlerLock_;
    AudioDeviceBackend::ChangeHandler handler_;
};

}  // namespace tlv::voice
