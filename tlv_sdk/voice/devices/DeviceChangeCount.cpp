/*
 * Counts changes and calls the handler under its lock, after counting, so value() already includes
 * the change being told.
 */
#include "tlv_sdk/voice/devices/DeviceChangeCount.h"

namespace tlv::voice {

void DeviceChangeCount::note() {
    ++count_;
    std::lock_guard<std::mutex> guard(handlerLock_);
    if (handler_) {
        handler_();
    }
}

void DeviceChangeCount::setHandler(AudioDeviceBackend::ChangeHandler handler) {
    std::lock_guard<std::mutex> guard(handlerLock_);
    handler_ = std::move(handler);
}

}  // namespace tlv::voice
