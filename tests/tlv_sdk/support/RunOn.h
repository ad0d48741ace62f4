#pragma once

#include "tlv_sdk/src/common/TaskProcessor.h"

#include <future>
#include <utility>

namespace tlv::test {

// Runs the call on the processor's thread, as the engine's own callers do, and hands back its
// result (or rethrows its exception) on the calling thread.
template <class Call>
auto runOn(utils::TaskProcessor& processor, Call call) -> decltype(call()) {
    std::packaged_task<decltype(call())()> task(std::move(call));
    auto result = task.get_future();
    processor.post([&task] { task(); });
    return result.get();
}

}  // namespace tlv::test
