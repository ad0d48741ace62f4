#pragma once

#include <cstdint>
#include <string>

#include "tlv_sdk/src/client/core/logic/adapter/StratelServiceFacade.h"

namespace tlv::logic {

// One service call in flight: the request it answers, its outcome so far and when it began.
struct CallResult {
    std::string requestId;
    CallOutcome result = Json::Value();
    std::string methodName;
    std::uint64_t startNanos = 0;  // monotonic
};

}  // namespace tlv::logic
