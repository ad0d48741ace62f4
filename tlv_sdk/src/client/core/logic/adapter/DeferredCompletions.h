#pragma once

#include <memory>

#include "tlv_sdk/src/client/core/logic/adapter/CallResult.h"
#include "tlv_sdk/src/client/core/logic/adapter/StratelServiceFacade.h"

// Completions of the methods that answer later. Each keeps a copy of its call record and
// hands the outcome to the adapter's logic thread, which sends the answer; once the adapter
// is gone or shutting down nothing is sent. They may be called on any thread.
namespace tlv::logic {

class TLVServiceAdapter;

// Error code 0: the quality as the answer; otherwise the error.
NetworkTestCompletion reportNetworkTestResult(const CallResult& call, std::weak_ptr<TLVServiceAdapter> adapter);
// The outcome as the answer, success or failure.
OutcomeCompletion reportDeferredResult(const CallResult& call, std::weak_ptr<TLVServiceAdapter> adapter);

}  // namespace tlv::logic
