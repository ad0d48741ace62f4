/*
 * Lets a thread block until two media links have reported. One mutex guards all the state. restart
 * opens an attempt and hands out its number, linkUp and linkFailed settle that attempt's result,
 * and wait turns the result into a return code.
 */
#include "tlv_sdk/src/client/core/logic/scope/MediaLinkWait.h"

#include <chrono>

#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::logic {

std::uint64_t MediaLinkWait::restart() {
    std::lock_guard<std::mutex> lock(mutex_);
    linkUp_ = {};
    resultReady_ = false;
    errorCode_ = 0;
    transportType_ = {};
    return ++attempt_;
}

bool MediaLinkWait::linkUp(std::uint64_t attempt, MediaType mediaType, MediaTransportType type) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (attempt != attempt_) {
        return false;
    }
    linkUp_[mediaType] = true;
    transportType_[mediaType] = type;
    // With only link 0 up the waiter sleeps on, until link 1 is up too or a failure settles the
    // result.
    if (linkUp_[0] && linkUp_[1] && !resultReady_) {
        resultReady_ = true;
        condition_.notify_all();
    }
    return true;
}

MediaLinkWait::Failure MediaLinkWait::linkFailed(std::uint64_t attempt, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (attempt != attempt_) {
        return Failure::Outdated;
    }
    // The first result stands: a failure after both links came up, or after another failure,
    // leaves errorCode_ as it was.
    if (resultReady_) {
        return Failure::AfterTheWait;
    }
    resultReady_ = true;
    errorCode_ = code;
    condition_.notify_all();
    return Failure::EndsTheWait;
}

int MediaLinkWait::wait(int timeoutMs, bool& timedOut) {
    // A fixed deadline, so a spurious wakeup does not restart the full timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(mutex_);
    timedOut = !condition_.wait_until(lock, deadline, [this]() { return resultReady_; });
    if (!timedOut && linkUp_[0] && linkUp_[1]) {
        return 0;
    }
    return errorCode_ != 0 ? errorCode_ : error_code::kMediaLinksFailed;
}

MediaTransportType MediaLinkWait::transportType(MediaType mediaType) {
    std::lock_guard<std::mutex> lock(mutex_);
    return transportType_[mediaType];
}

}  // namespace tlv::logic
