#include "tlv_sdk/src/client/bindings/native_api/src/TLVServiceDelegate.h"

#include <algorithm>
#include <set>

#include "tlv_sdk/src/client/bindings/native_api/src/TlvText.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/RenderCallbackScope.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

namespace zeb::n_api {

namespace {

// A call's state changes with these; they are never dropped.
bool changesCallState(const std::string& event) {
    static const std::set<std::string> kept{"onConnectionLost", "onSessionReconnected", "onUserEvent",
                                            "onMediaStreamEvent", "onMediaStreamFailure"};
    return kept.count(event) > 0;
}

}  // namespace

TLVServiceDelegate::TLVServiceDelegate(std::shared_ptr<zeb::sstub::StratelServiceStub> stub)
    : stub_(std::move(stub)),
      // Running before the service exists, so that its first answers have somewhere to go.
      eventsThread_(std::make_shared<tlv::utils::TaskProcessor>("TLVServiceDelegate events passer")) {
    const int code = stub_->createService(&TLVServiceDelegate::onServiceResult, &TLVServiceDelegate::onServiceEvent,
                                          tlv::utils::getClientVersion(), this);
    if (code != 0) {
        TLV_LOG_ERROR("Failed to create service!");
        throw tlv::StratelException("Error creating service", code);
    }
}

TLVServiceDelegate::~TLVServiceDelegate() {
    // The service first: its threads post to the events thread until they end. The last
    // reference may go on the events thread itself, which the processor allows for.
    stub_->releaseService();
    eventsThread_.reset();
}

void TLVServiceDelegate::invokeMethod(const std::string& methodName, const Json::Value& params,
                                      ResultHandler onResult) {
    TLV_LOG_NOTE("Invoking service method " << methodName);
    std::string id;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        id = std::to_string(requestCounter_++);
        pendingCalls_[id] = std::move(onResult);
    }
    // Entered before sending, so an answer always finds its call.
    if (stub_->invoke(zeb::sstub::toText(zeb::sstub::TLVServiceRequest{id, methodName, params})) != 0) {
        std::lock_guard<std::mutex> lock(tableMutex_);
        pendingCalls_.erase(id);
    }
}

void TLVServiceDelegate::addListener(TLVResultCallback callback, void* opaque, const TLVServiceListener& listener) {
    eventsThread_->post([this, callback, opaque, listener] {
        eventsAdapter_.addListener(listener);
        TLVError success;
        writeError(success, tlv::error_code::kNone, "");
        callback(opaque, &success);
    });
}

void TLVServiceDelegate::release() {
    stub_->releaseService();
    eventsThread_->stop(false);
}

bool TLVServiceDelegate::callsBackOnCurrentThread() const {
    return eventsThread_->runsOnCurrentThread() || tlv::utils::RenderCallbackScope::active();
}

void TLVServiceDelegate::onServiceResult(const char* json, unsigned length, void* opaque) {
    auto* self = static_cast<TLVServiceDelegate*>(opaque);
    try {
        auto response = zeb::sstub::parseResponse(std::string(json, length));
        self->eventsThread_->post([self, response = std::move(response)] { self->dispatchResult(response); });
    } catch (const tlv::StratelException& error) {
        // Without a readable id there is no call to complete.
        TLV_LOG_ERROR(error.what() << ": " << std::string(json, std::min(length, 200u)));
    }
}

void TLVServiceDelegate::onServiceEvent(const char* json, unsigned length, void* opaque) {
    auto* self = static_cast<TLVServiceDelegate*>(opaque);
    try {
        self->queueEvent(zeb::sstub::parseEvent(std::string(json, length)));
    } catch (const tlv::StratelException& error) {
        TLV_LOG_ERROR(error.what());
    }
}

void TLVServiceDelegate::queueEvent(zeb::sstub::TLVServiceEvent event) {
    if (queuedEvents_.load() >= kMaxQueuedEvents && !changesCallState(event.name)) {
        const std::uint64_t dropped = ++droppedEvents_;
        // Every power of two, so a flood does not flood the log as well.
        if ((dropped & (dropped - 1)) == 0) {
            TLV_LOG_WARN("Listeners are behind: dropped " << dropped << " events so far, the last " << event.name);
        }
        return;
    }
    ++queuedEvents_;
    eventsThread_->post([this, event = std::move(event)] {
        --queuedEvents_;
        eventsAdapter_.dispatch(event);
    });
}

void TLVServiceDelegate::dispatchResult(const zeb::sstub::TLVServiceResponse& response) {
    ResultHandler onResult;
    {
        std::lock_guard<std::mutex> lock(tableMutex_);
        const auto pending = pendingCalls_.find(response.id);
        if (pending == pendingCalls_.end()) {
            TLV_LOG_WARN("Could not find a pending call for the result");
            return;
        }
        onResult = std::move(pending->second);
        pendingCalls_.erase(pending);
    }
    // May release this instance (a failed configuration fetch at start); nothing of it is used after.
    onResult(response);
}

}  // namespace zeb::n_api
