/*
 * Turns request text into handler calls and handler outcomes into response text for the result
 * callback. Text is parsed on the caller's thread, then the request is queued to the logic thread,
 * where the handler is looked up by method name and run. An outcome that is ready at once is
 * reported there; a handler that answers later keeps a copy of its call, and postResult brings the
 * outcome back to the same thread. The facade pointer and the shutdown flag are shared between
 * threads under one mutex, and once the flag is set, requests and results are dropped.
 */
#include "tlv_sdk/src/client/core/logic/adapter/TLVServiceAdapter.h"

#include <boost/thread/exceptions.hpp>

#include "tlv_sdk/src/client/core/logic/adapter/RequestLogText.h"
#include "tlv_sdk/src/client/core/logic/adapter/ServiceMethods.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"

namespace tlv::logic {

namespace {

constexpr std::uint64_t kNanosPerMilli = 1000000;
constexpr std::uint64_t kSlowCallMillis = 500;
constexpr std::size_t kLoggedResultLimit = 200;

std::uint64_t steadyNanos() { return utils::getMonotonicMicros() * 1000; }

// Requests that are carried out but answered only when they fail.
bool isUnansweredProxyRequest(const zeb::sstub::TLVServiceRequest& request) {
    // Both the method and the id must match, and ids are compared as text: setProxyServer with id
    // "-1" is answered as usual.
    return (request.methodName == "setProxyServer" && request.id == "-2") ||
           (request.methodName == "setProxyCredentials" && request.id == "-1");
}

}  // namespace

TLVServiceAdapter::TLVServiceAdapter(std::shared_ptr<StratelServiceFacade> facade,
                                     zeb::sstub::ServiceMessageCallback resultCallback, void* opaque,
                                     std::shared_ptr<utils::TaskProcessor> logicThread, MonotonicNanos monotonicNanos)
    : resultCallback_(resultCallback),
      opaque_(opaque),
      logicThread_(std::move(logicThread)),
      monotonicNanos_(monotonicNanos ? std::move(monotonicNanos) : MonotonicNanos(&steadyNanos)),
      facade_(std::move(facade)) {
    // The result is ignored: the call makes sure the table exists before the first request needs
    // it.
    methodTable();
}

CallResult TLVServiceAdapter::newCall(const std::string& requestId, const std::string& methodName) const {
    CallResult call;
    call.requestId = requestId;
    call.methodName = methodName;
    // For a queued request this runs on the logic thread, so time spent waiting in the queue is
    // not part of the measured call time.
    call.startNanos = monotonicNanos_();
    return call;
}

void TLVServiceAdapter::processRequestString(const std::string& text) {
    TLV_LOG_NOTE("Processing JSON request: " << requestLogText(text));
    zeb::sstub::TLVServiceRequest request;
    try {
        zeb::sstub::parseRequest(text, request);
    } catch (const StratelException& error) {
        TLV_LOG_ERROR("Failed to process JSON request due to: (" << error.what() << ", " << error.code() << ")");
        // The request is filled in place, so an id read before the parse failed is still here.
        // Without an id the failure is only logged, as no answer could be matched to it.
        if (!request.id.empty()) {
            CallResult call = newCall(request.id, request.methodName);
            call.result = error;
            reportResult(call);
        }
        return;
    }
    postRequest(request);
}

void TLVServiceAdapter::postRequest(const zeb::sstub::TLVServiceRequest& request) {
    // The task holds a copy of the request and a reference to the adapter, so both outlive the
    // caller. This needs the adapter to be owned by a shared_ptr.
    logicThread_->post([self = shared_from_this(), request] { self->processRequest(request); });
}

void TLVServiceAdapter::processRequest(const zeb::sstub::TLVServiceRequest& request) {
    CallResult call = newCall(request.id, request.methodName);
    if (auto outcome = dispatchRequest(request, call)) {
        call.result = std::move(*outcome);
        reportResult(call);
    }
}

// An empty return means nothing is to be sent now. Failures are returned even for methods that
// answer later or go unanswered, since the answer flag only holds back a successful value.
std::optional<CallOutcome> TLVServiceAdapter::dispatchRequest(const zeb::sstub::TLVServiceRequest& request,
                                                              const CallResult& call) {
    TLV_LOG_NOTE("Invoking request: " << request.methodName);
    const auto& table = methodTable();
    const auto entry = table.find(request.methodName);
    if (entry == table.end()) {
        TLV_LOG_ERROR("Cannot find handler for given method: " << request.methodName);
        return StratelException("Method is not recognized: " + request.methodName);
    }
    const bool answer = !entry->second.answersLater && !isUnansweredProxyRequest(request);
    const auto facade = runningFacade();
    if (!facade) {
        return std::nullopt;  // the service is going; nobody would hear the answer
    }
    try {
        Json::Value value = entry->second.handler(facade, request.params, call, *this);
        if (answer) {
            return value;
        }
    } catch (const StratelException& error) {
        // Returned whole, so its error code reaches the response; other standard exceptions pass
        // on only their text.
        return error;
    } catch (const boost::thread_interrupted&) {
        // Boost's interruption type does not derive from std::exception, so it needs its own
        // handler. The request then ends without an answer.
        TLV_LOG_WARN("Active service call interrupted in boost::thread blocking operation");
    } catch (const std::exception& error) {
        return StratelException(error.what());
    }
    return std::nullopt;
}

void TLVServiceAdapter::reportResult(const CallResult& call) {
    // Checked again because shutdown may have begun while the handler ran or a later answer was
    // pending.
    const auto facade = runningFacade();
    if (!facade) {
        return;
    }
    zeb::sstub::TLVServiceResponse response;
    response.id = call.requestId;
    if (const auto* failure = std::get_if<StratelException>(&call.result)) {
        response.errorCode = failure->code();
        response.errorMessage = failure->what();
        TLV_LOG_ERROR("Reporting error in service call with id " << call.requestId << " (" << failure->what()
                                                                 << "; " << failure->code() << ")");
        facade->trackEvent("apiMethodCallFail", {{"method", call.methodName}, {"reason", failure->what()}});
    } else {
        response.status = true;
        response.result = std::get<Json::Value>(call.result);
        // Division drops the fraction: 500,999,999 ns gives 500 and is not tracked, while
        // 501,000,000 ns gives 501 and is.
        const std::uint64_t millis = (monotonicNanos_() - call.startNanos) / kNanosPerMilli;
        if (millis > kSlowCallMillis) {
            facade->trackEvent("apiMethodTime", {{"method", call.methodName}, {"callTime", std::to_string(millis)}});
        }
    }
    const std::string text = zeb::sstub::toText(response);
    if (response.status && text.size() < kLoggedResultLimit) {
        TLV_LOG_NOTE("Dispatching successful result: " << text);
    }
    // The text is a local string, so the pointer is good only during the callback; a receiver that
    // needs it longer must copy it.
    resultCallback_(text.data(), static_cast<unsigned>(text.size()), opaque_);
}

void TLVServiceAdapter::postResult(const CallResult& call) {
    // The copied call keeps its original start time, so the call time of a late answer covers the
    // whole operation.
    logicThread_->post([self = shared_from_this(), call] { self->reportResult(call); });
}

void TLVServiceAdapter::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set at once on the calling thread, so requests already queued find no facade when their
        // turn comes.
        shuttingDown_ = true;
    }
    logicThread_->postWithCompletion([self = shared_from_this()] {
        std::shared_ptr<StratelServiceFacade> facade;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            // The pointer is taken under the lock but released outside it: the mutex is not
            // recursive, so a release that led back into runningFacade would deadlock. A second
            // shutdown finds null here and does not release again.
            facade.swap(self->facade_);
        }
        if (facade) {
            facade->release();
        }
    });
}

bool TLVServiceAdapter::isShuttingDown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shuttingDown_;
}

std::shared_ptr<StratelServiceFacade> TLVServiceAdapter::runningFacade() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a counted copy, so the object stays alive for the caller's use after the lock is
    // dropped, even if shutdown empties the member meanwhile.
    return shuttingDown_ ? nullptr : facade_;
}

int TLVServiceAdapter::startRender(const media::RenderRecord& request) {
    const auto facade = runningFacade();
    // Once shutdown has begun the answer is -1; before that the facade's own result is passed on
    // unchanged.
    return facade ? facade->startRender(request) : -1;
}

int TLVServiceAdapter::startDirectRender(const media::DirectRenderRecord& request) {
    const auto facade = runningFacade();
    return facade ? facade->startDirectRender(request) : -1;
}

void TLVServiceAdapter::stopRender(int rendererId) {
    if (const auto facade = runningFacade()) {
        facade->stopRender(rendererId);
    }
}

bool TLVServiceAdapter::draw(const TLVDrawRequest& request) {
    const auto facade = runningFacade();
    return facade && facade->draw(request);
}

}  // namespace tlv::logic
