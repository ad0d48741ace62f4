#pragma once

#include <cstdint>
#include <functional>

namespace tlv::netio {

// One-shot timer whose handlers run on the thread of the io_context it belongs to.
class DeadlineTimer {
public:
    using Handler = std::function<void()>;
    using ErrorHandler = std::function<void(int errorCode)>;

    // Fires handler once after delayMs. Starting again before it fired replaces the earlier
    // wait; the earlier handler is then never called.
    virtual void start(Handler handler, std::int32_t delayMs) = 0;
    // Drops a pending wait without calling its handler.
    virtual void cancel() = 0;
    // Called with the error code when a wait ends with an error other than cancellation.
    virtual void setErrorHandler(ErrorHandler handler) = 0;
    virtual ~DeadlineTimer() = default;
};

}  // namespace tlv::netio
