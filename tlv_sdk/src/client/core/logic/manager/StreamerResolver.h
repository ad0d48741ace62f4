#pragma once

#include "tlv_sdk/src/client/core/logic/records/ConnectionDescription.h"

namespace tlv::logic {

// Finds the streamer that hosts one scope and keeps that scope's connection description.
class StreamerResolver {
public:
    virtual ~StreamerResolver() = default;

    virtual ConnectionDescription description() const = 0;
    // Asks the resolver service again (telling it the streamer used so far when
    // reconnecting) and updates the description's streamer. Throws LogicException 2003
    // when the service rejects the signature, other exceptions on other failures.
    virtual void resolve(bool reconnect) = 0;
};

}  // namespace tlv::logic
