#pragma once

#include <string>

#include "tlv_sdk/src/client/core/logic/records/ConnectionDescription.h"

namespace tlv::logic {

// Reads a streamer resolver's 200 answer into the description: its streamer, the auxiliary
// endpoint when the answer names one, and the answer's TURN servers when the description
// has none. Throws LogicException 1006 for a body that is not JSON or lacks a "host:port"
// "endpoint", and the parsers' exceptions for bad TURN servers or endpoints.
void readResolverAnswer(const std::string& body, ConnectionDescription& description);

}  // namespace tlv::logic
