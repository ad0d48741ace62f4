#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tlv::utils {

// Called with an error code and message when queued work throws.
using ErrorHandler = std::function<void(int, const std::string&)>;
using Handler = std::function<void()>;
// Delayed work receives the id it was posted under.
using DelayedHandler = std::function<void(std::uint32_t)>;

// One queued unit of work.
struct HandlerEntry {
    Handler handler;                // immediate entries
    DelayedHandler delayedHandler;  // delayed entries (id != 0)
    ErrorHandler errorHandler;
    std::uint64_t due = 0;          // monotonic microseconds, see getMonotonicMicros
    std::uint32_t id = 0;           // 0: immediate entry
    bool mustComplete = false;      // still run after the queue is stopped
};

}  // namespace tlv::utils
