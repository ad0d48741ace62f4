#include "tlv_sdk/src/common/mediapath/ice/IceConnectivityChecker.h"

#include "tlv_sdk/src/common/Log.h"

#include <stun/usages/ice.h>

#include <algorithm>
#include <cstring>

namespace tlv::netio {
namespace {

constexpr std::size_t kRequestBufferSize = 200;

}  // namespace

IceConnectivityChecker::IceConnectivityChecker(const IceCredentials& credentials, bool controlling)
    : controlling_(controlling),
      requestUserName_(credentials.remoteUserFragment + ":" + credentials.localUserFragment),
      requestPassword_(credentials.remotePassword),
      validation_(credentials) {
    initIceStunAgent(agent_);
}

void IceConnectivityChecker::createCheck(std::vector<std::uint8_t>& request) {
    forgetOpenRequest();
    request.resize(kRequestBufferSize);
    StunMessage message;
    const std::size_t length = stun_usage_ice_conncheck_create(
        &agent_, &message, request.data(), request.size(), reinterpret_cast<const uint8_t*>(requestUserName_.data()),
        requestUserName_.size(), reinterpret_cast<const uint8_t*>(requestPassword_.data()), requestPassword_.size(),
        useCandidate_, controlling_, kPriority, 0, nullptr, STUN_USAGE_ICE_COMPATIBILITY_RFC5245);
    if (length == 0) {
        TLV_LOG_ERROR("Failed to create STUN connectivity check");
    } else {
        stun_message_id(&message, openRequest_);
        hasOpenRequest_ = true;
    }
    request.resize(length);
}

void IceConnectivityChecker::forgetOpenRequest() {
    // The agent awaits at most 200 requests and never gives one up by itself.
    if (hasOpenRequest_) {
        stun_agent_forget_transaction(&agent_, openRequest_);
        hasOpenRequest_ = false;
    }
}

bool IceConnectivityChecker::handleStunPacket(const std::uint8_t* bytes, std::size_t length) {
    StunMessage message;
    const StunValidationStatus status = validation_.validate(agent_, message, bytes, length);
    if (status == STUN_VALIDATION_SUCCESS) {
        if (stun_message_get_class(&message) != STUN_RESPONSE) {
            return false;
        }
        stun_message_id(&message, lastMatched_);
        return true;
    }
    if (status == STUN_VALIDATION_UNMATCHED_RESPONSE) {
        StunTransactionId id;
        stun_message_id(&message, id);
        const StunTransactionId none{};
        if (std::memcmp(lastMatched_, none, sizeof none) != 0 && std::memcmp(id, lastMatched_, sizeof id) == 0) {
            return true;  // a repeated answer to a request matched before
        }
        TLV_LOG_WARN_LIMITED("Unmatched STUN response; local conn check uname: " << requestUserName_);
        return false;
    }
    TLV_LOG_ERROR_LIMITED("STUN packet not relevant or invalid: " << static_cast<int>(status));
    return false;
}

void IceConnectivityChecker::forgetMatchedTransaction() {
    std::fill(std::begin(lastMatched_), std::end(lastMatched_), 0);
}

}  // namespace tlv::netio
