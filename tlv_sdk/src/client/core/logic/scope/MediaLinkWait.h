#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"

namespace tlv::logic {

// A connect's wait for its two media links. Shared with the links' callbacks, so their
// threads touch only this and never hold the connection. Every report carries the attempt
// it belongs to; reports of an earlier attempt are ignored.
class MediaLinkWait {
public:
    enum class Failure { Outdated, EndsTheWait, AfterTheWait };

    // Starts a new attempt with both links down; returns its number.
    std::uint64_t restart();
    // False when the report belongs to an earlier attempt.
    bool linkUp(std::uint64_t attempt, MediaType mediaType, MediaTransportType type);
    Failure linkFailed(std::uint64_t attempt, int code);
    // Until both links are up, one failed, or the time is over. Returns 0 when both are up,
    // otherwise the failure's code (2005 for a timeout or a failure without a code).
    int wait(int timeoutMs, bool& timedOut);
    MediaTransportType transportType(MediaType mediaType);

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::uint64_t attempt_ = 0;
    std::array<bool, 2> linkUp_{};
    bool resultReady_ = false;
    int errorCode_ = 0;
    std::array<MediaTransportType, 2> transportType_{};
};

}  // namespace tlv::logic
