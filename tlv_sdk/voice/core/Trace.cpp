#include "tlv_sdk/voice/core/Trace.h"

#include <mutex>

namespace tlv::voice::trace {
namespace {

struct TraceState {
    std::mutex lock;
    unsigned filter = kTraceDefault;
    TraceCallback* callback = nullptr;
};

TraceState& state() {
    static TraceState instance;
    return instance;
}

}  // namespace

void setFilter(unsigned filter) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().filter = filter;
}

void setCallback(TraceCallback* callback) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().callback = callback;
}

void print(TraceLevel level, const std::string& message) {
    // Held during the call, so a callback being replaced is never called after the swap.
    std::lock_guard<std::mutex> guard(state().lock);
    if (state().callback != nullptr && (state().filter & level) != 0) {
        state().callback->Print(level, message.c_str(), static_cast<int>(message.size()));
    }
}

}  // namespace tlv::voice::trace
