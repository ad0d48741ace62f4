#pragma once

#include "tlv_sdk/voice/VoiceEngineTypes.h"

#include <string>

// The engine's trace output: one process-wide filter and callback.
namespace tlv::voice::trace {

void setFilter(unsigned filter);
void setCallback(TraceCallback* callback);
// Hands `message` to the callback when `level` passes the filter.
void print(TraceLevel level, const std::string& message);

}  // namespace tlv::voice::trace
