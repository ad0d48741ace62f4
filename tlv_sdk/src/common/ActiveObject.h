#pragma once

#include "tlv_sdk/src/common/HandlerEntry.h"
#include "tlv_sdk/src/common/TimedHandlerQueue.h"

#include <memory>

namespace tlv::utils {

// Takes due entries off one queue and runs them on the calling thread.
class ActiveObject {
public:
    explicit ActiveObject(std::shared_ptr<TimedHandlerQueue> queue);

    // Runs the next due entry; false once the queue is stopped and empty.
    // Exceptions of the entry's handler pass through.
    bool runOne();
    // Runs entries until the queue is done; false at once when the thread is interrupted.
    bool run();

    // The error handler of the entry run last (or being run).
    const ErrorHandler& currentErrorHandler() const { return currentErrorHandler_; }
    const std::shared_ptr<TimedHandlerQueue>& queue() const { return queue_; }

private:
    std::shared_ptr<TimedHandlerQueue> queue_;
    ErrorHandler currentErrorHandler_;
};

}  // namespace tlv::utils
