#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "tlv_sdk/src/client/bindings/native_api/src/ResultConverters.h"
#include "tlv_sdk/src/client/bindings/native_api/src/ServiceStub.h"
#include "tlv_sdk/src/client/bindings/native_api/src/TLVEventsAdapter.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

namespace zeb::n_api {

// The engine instance behind a platform handle: sends each C API call to the plug-in service
// as a JSON request and brings responses and events back to the caller's callbacks, one at a
// time, on its own events thread.
class TLVServiceDelegate {
public:
    // Creates the service through `stub` and starts the events thread. A service that cannot
    // be created raises tlv::StratelException "Error creating service" with the stub's code.
    explicit TLVServiceDelegate(std::shared_ptr<zeb::sstub::StratelServiceStub> stub);
    virtual ~TLVServiceDelegate();

    TLVServiceDelegate(const TLVServiceDelegate&) = delete;
    TLVServiceDelegate& operator=(const TLVServiceDelegate&) = delete;

    // Any thread, also a callback of this instance. `onResult` runs on the events thread
    // when the answer comes; requests the service never answers keep theirs until release.
    void invokeMethod(const std::string& methodName, const Json::Value& params, ResultHandler onResult);

    // The listener joins on the events thread, which then calls `callback` with success.
    void addListener(TLVResultCallback callback, void* opaque, const TLVServiceListener& listener);

    // Disposes the service and stops the events thread, dropping what it had not run yet;
    // no callback of this instance runs afterwards. Not from the instance's own callbacks.
    void release();
    // Whether the caller is inside a callback on a thread release would wait for: the events
    // thread, or a thread delivering frames to a render callback.
    bool callsBackOnCurrentThread() const;

    zeb::sstub::StratelServiceStub& stub() { return *stub_; }

    // Events from the service wait for the events thread; beyond this many, events that do not
    // change a call's state are dropped (and counted), so that remote-driven events and a slow
    // listener cannot grow memory without end.
    static constexpr std::size_t kMaxQueuedEvents = 1000;

private:
    static void onServiceResult(const char* json, unsigned length, void* opaque);
    static void onServiceEvent(const char* json, unsigned length, void* opaque);
    void dispatchResult(const zeb::sstub::TLVServiceResponse& response);
    void queueEvent(zeb::sstub::TLVServiceEvent event);

    std::shared_ptr<zeb::sstub::StratelServiceStub> stub_;
    std::map<std::string, ResultHandler> pendingCalls_;
    TLVEventsAdapter eventsAdapter_;
    std::uint32_t requestCounter_ = 0;
    std::mutex tableMutex_;  // guards the counter and the pending calls
    std::atomic<std::size_t> queuedEvents_{0};
    std::atomic<std::uint64_t> droppedEvents_{0};
    std::shared_ptr<tlv::utils::TaskProcessor> eventsThread_;
};

}  // namespace zeb::n_api
