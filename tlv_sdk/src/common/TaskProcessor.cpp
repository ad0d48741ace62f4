#include "tlv_sdk/src/common/TaskProcessor.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/ThreadName.h"
#include "tlv_sdk/src/common/Utils.h"

namespace tlv::utils {

namespace {
void reportToErrorHandler(const ErrorHandler& errorHandler, int code, const std::string& message) {
    if (!errorHandler) {
        TLV_LOG_ERROR("No error handler specified. Just swallowing exception.");
        return;
    }
    try {
        errorHandler(code, message);
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("Exception in error handler: " << error.what());
    } catch (...) {
        TLV_LOG_ERROR("Unknown exception in error handler");
    }
}
}  // namespace

TaskProcessor::TaskProcessor(const std::string& name, TaskProcessorTimings timings)
    : name_(name),
      timings_(timings),
      activeObject_(std::make_shared<ActiveObject>(std::make_shared<TimedHandlerQueue>(timings.drainTimeout))),
      thread_(&TaskProcessor::serve, activeObject_, name) {}

TaskProcessor::~TaskProcessor() {
    if (boost::this_thread::get_id() == thread_.get_id()) {
        queue()->close();
        thread_.detach();  // serve owns everything the thread still uses
        return;
    }
    stop(false);
}

void TaskProcessor::serve(std::shared_ptr<ActiveObject> activeObject, std::string name) {
    nameCurrentThread(name);
    for (;;) {
        int code = error_code::kUnspecified;
        std::string message;
        try {
            activeObject->run();
            return;
        } catch (const StratelException& error) {
            code = error.code();
            message = std::string("Unhandled exception in TaskProcessor: ") + error.what();
        } catch (const std::exception& error) {
            message = std::string("Unhandled exception in TaskProcessor AO thread: ") + error.what();
        } catch (...) {
            message = "Unknown unhandled exception in TaskProcessor AO thread";
        }
        TLV_LOG_ERROR(message);
        reportToErrorHandler(activeObject->currentErrorHandler(), code, message);
    }
}

void TaskProcessor::post(Handler handler, ErrorHandler errorHandler) {
    queue()->pushNow(HandlerEntry{std::move(handler), std::move(errorHandler)});
}

bool TaskProcessor::postWithCompletion(Handler handler, ErrorHandler errorHandler) {
    HandlerEntry entry{std::move(handler), std::move(errorHandler)};
    entry.mustComplete = true;
    return queue()->pushNow(std::move(entry));
}

void TaskProcessor::postDelayed(std::uint32_t delayMs, std::uint32_t id, DelayedHandler handler,
                                ErrorHandler errorHandler) {
    if (id == 0)
        return;
    HandlerEntry entry{[handler = std::move(handler), id] { handler(id); },
                       errorHandler ? std::move(errorHandler) : defaultErrorHandler()};
    entry.due = getMonotonicMicros() + static_cast<std::uint64_t>(delayMs) * 1000;
    entry.id = id;
    queue()->push(std::move(entry));
}

void TaskProcessor::stop(bool throwOnFailure) {
    queue()->stop();
    if (collectThread())
        return;
    TLV_LOG_ERROR("Failed to collect the thread. Leaving the thread dangling " << name_);
    thread_.detach();
    if (throwOnFailure)
        throw StratelException("Failed to drain the task queue", error_code::kInternal);
}

bool TaskProcessor::collectThread() {
    const boost::chrono::milliseconds joinWait(timings_.joinWait.count());
    for (int attempt = 0; attempt < timings_.joinAttempts; ++attempt) {
        if (!thread_.joinable() || thread_.try_join_for(joinWait))
            return true;
    }
    TLV_LOG_WARN("Failed to collect the thread after draining the processing queue. Trying to interrupt "
                 << name_);
    thread_.interrupt();
    return !thread_.joinable() || thread_.try_join_for(joinWait);
}

void TaskProcessor::setDefaultErrorHandler(ErrorHandler errorHandler) {
    std::lock_guard<std::mutex> lock(defaultErrorHandlerMutex_);
    defaultErrorHandler_ = std::move(errorHandler);
}

ErrorHandler TaskProcessor::defaultErrorHandler() const {
    std::lock_guard<std::mutex> lock(defaultErrorHandlerMutex_);
    return defaultErrorHandler_;
}

}  // namespace tlv::utils
