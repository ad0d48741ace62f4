#pragma once

#include "tlv_sdk/src/common/ActiveObject.h"
#include "tlv_sdk/src/common/HandlerEntry.h"
#include "tlv_sdk/src/common/TimedHandlerQueue.h"

#include <boost/thread/thread.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace tlv::utils {

// How long a stop waits for the queue to drain and for the worker thread to end.
struct TaskProcessorTimings {
    std::chrono::milliseconds drainTimeout = std::chrono::seconds(10);
    std::chrono::milliseconds joinWait = std::chrono::seconds(1);
    int joinAttempts = 5;  // waits of joinWait before the thread is interrupted
};

// A named worker thread serving a timed queue. Handlers that throw are reported to
// their error handler and the thread goes on serving.
class TaskProcessor {
public:
    // Starts the thread; a failure to create it raises boost::thread_resource_error.
    explicit TaskProcessor(const std::string& name, TaskProcessorTimings timings = {});
    // Stops the processor. Run by one of its own handlers (the last reference went there),
    // it cannot wait for its own thread: it closes the queue and lets the thread end by
    // itself after the current handler and the entries that must complete.
    virtual ~TaskProcessor();

    TaskProcessor(const TaskProcessor&) = delete;
    TaskProcessor& operator=(const TaskProcessor&) = delete;

    // Runs `handler` after everything already due. Dropped silently once stopped.
    void post(Handler handler, ErrorHandler errorHandler = {});
    // Like post, but the entry still runs when the processor is stopped after this call.
    // False when the queue refused it.
    bool postWithCompletion(Handler handler, ErrorHandler errorHandler = {});
    // Runs `handler` with `id` no earlier than `delayMs` from now, unless the id is cancelled
    // first. Take the id from queue()->newId(); id 0 posts nothing. Without an error
    // handler the processor's default one is used.
    void postDelayed(std::uint32_t delayMs, std::uint32_t id, DelayedHandler handler,
                     ErrorHandler errorHandler = {});

    // Stops the queue and collects the thread; a thread that does not end even after an
    // interruption is left running and, with throwOnFailure, reported as
    // tlv::StratelException 1006. Never call it from the processor's own thread.
    void stop(bool throwOnFailure);

    // Whether the caller is one of its handlers.
    bool runsOnCurrentThread() const { return thread_.get_id() == boost::this_thread::get_id(); }

    const std::shared_ptr<TimedHandlerQueue>& queue() const { return activeObject_->queue(); }
    const std::string& name() const { return name_; }

    void setDefaultErrorHandler(ErrorHandler errorHandler);
    ErrorHandler defaultErrorHandler() const;

private:
    // Thread body; owns what it uses so that a thread left running outlives the processor safely.
    static void serve(std::shared_ptr<ActiveObject> activeObject, std::string name);
    bool collectThread();

    std::string name_;
    TaskProcessorTimings timings_;
    std::shared_ptr<ActiveObject> activeObject_;
    mutable std::mutex defaultErrorHandlerMutex_;
    ErrorHandler defaultErrorHandler_;
    boost::thread thread_;
};

}  // namespace tlv::utils
