#include "tlv_sdk/src/common/mediapath/ice/StunAgentSetup.h"

#include <vector>

namespace tlv::netio {
namespace {

std::vector<uint16_t> makeKnownAttributes() {
    std::vector<uint16_t> types;
    const auto addRange = [&types](uint16_t first, uint16_t last) {
        for (uint16_t type = first; type <= last; ++type) {
            types.push_back(type);
        }
    };
    addRange(0x0001, 0x000D);
    addRange(0x000F, 0x001A);
    addRange(0x0020, 0x0025);
    types.push_back(0);
    return types;
}

// Zero-terminated, as libnice expects.
const uint16_t* knownStunAttributes() {
    static const std::vector<uint16_t> types = makeKnownAttributes();
    return types.data();
}

}  // namespace

void initIceStunAgent(StunAgent& agent, uint32_t extraFlags) {
    stun_agent_init(&agent, knownStunAttributes(), STUN_COMPATIBILITY_RFC5389,
                    static_cast<StunAgentUsageFlags>(STUN_AGENT_USAGE_SHORT_TERM_CREDENTIALS |
                                                     STUN_AGENT_USAGE_USE_FINGERPRINT | extraFlags));
}

ShortTermValidation::ShortTermValidation(const IceCredentials& credentials)
    : userName_(credentials.expectedUserName), password_(credentials.localPassword) {
    entries_[0] = {reinterpret_cast<uint8_t*>(const_cast<char*>(userName_.data())), userName_.size(),
                   reinterpret_cast<uint8_t*>(const_cast<char*>(password_.data())), password_.size()};
    entries_[1] = {nullptr, 0, nullptr, 0};
}

StunValidationStatus ShortTermValidation::validate(StunAgent& agent, StunMessage& message, const uint8_t* bytes,
                                                   size_t length) {
    return stun_agent_validate(&agent, &message, bytes, length, stun_agent_default_validater, entries_);
}

}  // namespace tlv::netio
