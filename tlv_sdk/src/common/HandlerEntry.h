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

// One queued unit of work. Every entry crosses threads and is moved a few times, so it
// holds only what a plain post needs: delayed work comes bound to its id.
struct HandlerEntry {
    Handler handler;
    ErrorHandler errorHandler;
    std::uint64_t due = 0;      // monotonic microseconds, see getMonotonicMicros
    std::uint32_t id = 0;       // 0: immediate entry; else the id of a delayed entry
    bool mustComplete = false;  // still run after the queue is stopped
};

}  // namespace tlv::utils
