#pragma once

#include "tlv_sdk/src/common/mediapath/ice/IceCredentials.h"
#include "tlv_sdk/src/common/mediapath/ice/StunAgentSetup.h"

#include <boost/asio/ip/udp.hpp>

#include <stun/stunagent.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tlv::netio {

// Answers the Binding requests the other side sends on a link and rejects bad ones with STUN
// error responses.
class IceResponder {
public:
    using Sender = std::function<void(const std::uint8_t* bytes, std::size_t length)>;

    explicit IceResponder(bool controlling);

    IceResponder(const IceResponder&) = delete;
    IceResponder& operator=(const IceResponder&) = delete;

    void setCredentials(const IceCredentials& credentials);

    // Answers or rejects the packet through `sender`; true when it answered a request that
    // carried USE-CANDIDATE.
    bool handlePacket(const std::uint8_t* bytes, std::size_t length, const Sender& sender,
                      const boost::asio::ip::udp::endpoint& source);

private:
    bool answerRequest(StunMessage& request, const Sender& sender, const boost::asio::ip::udp::endpoint& source);
    void sendError(StunMessage& request, StunError code, const Sender& sender);
    void sendUnknownAttributesError(StunMessage& request, const Sender& sender);

    StunAgent agent_;
    const bool controlling_;
    std::unique_ptr<ShortTermValidation> validation_;
};

}  // namespace tlv::netio
