#include "tlv_sdk/src/common/mediapath/ice/IceResponder.h"

#include "tlv_sdk/src/common/Log.h"

#include <stun/usages/ice.h>

#include <cstring>

namespace tlv::netio {
namespace {

constexpr std::size_t kAnswerBufferSize = 500;
constexpr std::size_t kErrorBufferSize = 100;

}  // namespace

IceResponder::IceResponder(bool controlling) : controlling_(controlling) {
    initIceStunAgent(agent_, STUN_AGENT_USAGE_NO_INDICATION_AUTH);
}

void IceResponder::setCredentials(const IceCredentials& credentials) {
    validation_ = std::make_unique<ShortTermValidation>(credentials);
}

bool IceResponder::handlePacket(const std::uint8_t* bytes, std::size_t length, const Sender& sender,
                                const boost::asio::ip::udp::endpoint& source) {
    if (!validation_) {
        return false;
    }
    StunMessage message;
    switch (validation_->validate(agent_, message, bytes, length)) {
    case STUN_VALIDATION_SUCCESS:
        switch (stun_message_get_class(&message)) {
        case STUN_REQUEST:
            return answerRequest(message, sender, source);
        case STUN_INDICATION:
        case STUN_RESPONSE:
            return false;
        default:
            TLV_LOG_WARN_LIMITED("Unknown STUN class type packet received");
            return false;
        }
    case STUN_VALIDATION_UNAUTHORIZED_BAD_REQUEST:
        sendError(message, STUN_ERROR_BAD_REQUEST, sender);
        return false;
    case STUN_VALIDATION_UNAUTHORIZED:
        sendError(message, STUN_ERROR_UNAUTHORIZED, sender);
        return false;
    case STUN_VALIDATION_UNKNOWN_REQUEST_ATTRIBUTE:
        TLV_LOG_ERROR_LIMITED("Reporting Unknown STUN request attribute error");
        sendUnknownAttributesError(message, sender);
        return false;
    default:
        return false;
    }
}

bool IceResponder::answerRequest(StunMessage& request, const Sender& sender,
                                 const boost::asio::ip::udp::endpoint& source) {
    sockaddr_storage address{};
    std::memcpy(&address, source.data(), source.size());
    uint8_t buffer[kAnswerBufferSize];
    std::size_t length = sizeof buffer;
    StunMessage answer;
    bool controlling = controlling_;  // the builder flips it when the tie-breakers want us to switch
    const StunUsageIceReturn result = stun_usage_ice_conncheck_create_reply(
        &agent_, &request, &answer, buffer, &length, &address, static_cast<socklen_t>(source.size()), &controlling, 0,
        STUN_USAGE_ICE_COMPATIBILITY_RFC5245);
    if (result == STUN_USAGE_ICE_RETURN_ROLE_CONFLICT) {
        TLV_LOG_ERROR_LIMITED("ICE role conflict discovered");
        // Our role is fixed: when the tie-breakers let us keep it, the other side must switch.
        if (controlling == controlling_) {
            sendError(request, STUN_ERROR_ROLE_CONFLICT, sender);
        }
        return false;
    }
    if (result != STUN_USAGE_ICE_RETURN_SUCCESS) {
        TLV_LOG_ERROR_LIMITED("Failed to create ICE answer: " << static_cast<int>(result));
        return false;
    }
    if (length == 0) {
        return false;
    }
    sender(buffer, length);
    return stun_message_get_class(&answer) == STUN_RESPONSE && stun_usage_ice_conncheck_use_candidate(&request);
}

void IceResponder::sendError(StunMessage& request, StunError code, const Sender& sender) {
    uint8_t buffer[kErrorBufferSize];
    StunMessage answer;
    if (!stun_agent_init_error(&agent_, &answer, buffer, sizeof buffer, &request, code)) {
        return;
    }
    const std::size_t length = stun_agent_finish_message(&agent_, &answer, nullptr, 0);
    if (length > 0) {
        sender(buffer, length);
    }
}

void IceResponder::sendUnknownAttributesError(StunMessage& request, const Sender& sender) {
    uint8_t buffer[kErrorBufferSize];
    StunMessage answer;
    const std::size_t length = stun_agent_build_unknown_attributes_error(&agent_, &answer, buffer, sizeof buffer, &request);
    if (length > 0) {
        sender(buffer, length);
    }
}

}  // namespace tlv::netio
