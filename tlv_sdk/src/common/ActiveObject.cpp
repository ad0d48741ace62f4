#include "tlv_sdk/src/common/ActiveObject.h"

#include "tlv_sdk/src/common/Log.h"

#include <boost/thread/exceptions.hpp>

namespace tlv::utils {

ActiveObject::ActiveObject(std::shared_ptr<TimedHandlerQueue> queue) : queue_(std::move(queue)) {}

bool ActiveObject::runOne() {
    HandlerEntry entry;
    if (!queue_->pop(entry))
        return false;
    currentErrorHandler_ = std::move(entry.errorHandler);
    entry.handler();
    return true;
}

bool ActiveObject::run() {
    try {
        while (runOne()) {
        }
    } catch (const boost::thread_interrupted&) {
        TLV_LOG_WARN("ActiveObject::run() caught thread interruption request. Returning.");
        return false;
    }
    return true;
}

}  // namespace tlv::utils
