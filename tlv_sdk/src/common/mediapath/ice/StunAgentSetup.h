#pragma once

#include "tlv_sdk/src/common/mediapath/ice/IceCredentials.h"

#include <stun/stunagent.h>

#include <string>

namespace tlv::netio {

// Sets up an RFC 5389 agent with short-term credentials and FINGERPRINT, plus extraFlags.
// A request with an attribute type below 0x8000 that the agents do not know carries an
// unrecognised attribute.
void initIceStunAgent(StunAgent& agent, uint32_t extraFlags = 0);

// Short-term credentials that incoming requests are checked against: the expected user name
// and the local password. libnice keeps pointers into the strings, so this never moves.
class ShortTermValidation {
public:
    explicit ShortTermValidation(const IceCredentials& credentials);

    ShortTermValidation(const ShortTermValidation&) = delete;
    ShortTermValidation& operator=(const ShortTermValidation&) = delete;

    StunValidationStatus validate(StunAgent& agent, StunMessage& message, const uint8_t* bytes, size_t length);

private:
    const std::string userName_;
    const std::string password_;
    StunDefaultValidaterData entries_[2];
};

}  // namespace tlv::netio
