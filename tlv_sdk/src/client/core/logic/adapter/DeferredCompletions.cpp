/*
 * Both completions funnel into one helper, which writes the outcome into its own copy of the call
 * record and posts that to the adapter; the captured record stays unchanged.
 */
#include "tlv_sdk/src/client/core/logic/adapter/DeferredCompletions.h"

#include "tlv_sdk/src/client/core/logic/adapter/TLVServiceAdapter.h"

namespace tlv::logic {

namespace {

void postCallResult(CallResult call, const CallOutcome& outcome, const std::weak_ptr<TLVServiceAdapter>& adapter) {
    call.result = outcome;
    // The weak pointer keeps a pending call from prolonging the adapter's life; the lock holds it
    // just for the post.
    if (const auto running = adapter.lock()) {
        running->postResult(call);
    }
}

}  // namespace

NetworkTestCompletion reportNetworkTestResult(const CallResult& call, std::weak_ptr<TLVServiceAdapter> adapter) {
    return [call, adapter](int quality, int errorCode, const std::string& errorMessage) {
        if (errorCode != 0) {
            postCallResult(call, StratelException(errorMessage, errorCode), adapter);
        } else {
            postCallResult(call, Json::Value(quality), adapter);
        }
    };
}

OutcomeCompletion reportDeferredResult(const CallResult& call, std::weak_ptr<TLVServiceAdapter> adapter) {
    return [call, adapter](const CallOutcome& outcome) { postCallResult(call, outcome, adapter); };
}

}  // namespace tlv::logic
