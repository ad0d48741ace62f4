#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/udp.hpp>

#include "tlv_sdk/src/client/core/comm/MediaEndpointDescription.h"
#include "tlv_sdk/src/client/core/comm/MediaEventInfo.h"
#include "tlv_sdk/src/client/core/comm/StreamerEventListener.h"
#include "tlv_sdk/src/client/core/logic/records/ConnectionDescription.h"
#include "tlv_sdk/src/client/core/logic/records/StreamerEndpoint.h"

namespace tlv::comm {

// What a successful sign-in yields for setting up the media.
struct AuthResult {
    // This client's SSRCs: audio, base video, second video, screen.
    std::array<std::uint32_t, 4> ssrcs{};
    MediaEndpointDescription audioLink;
    MediaEndpointDescription videoLink;
};

// The signalling client of one scope connection on its management link to the streamer.
class StreamerCommunicator {
public:
    virtual ~StreamerCommunicator() = default;

    // Opens the link and signs in; blocks until then. Throws CommunicationException.
    virtual AuthResult connect(const logic::ConnectionDescription& description,
                               const logic::StreamerEndpoint& endpoint) = 0;
    virtual void disconnect() = 0;
    virtual void sendMediaState(bool audio, bool video, bool screen) = 0;
    // Queued on the task processor; an event too large for the management link is dropped
    // with a warning.
    virtual void sendMediaEvent(MediaEventInfo event) = 0;
    // To one user of the scope, or to all without a recipient. Throws PluginException 1002
    // when the message would not fit the management link.
    virtual void sendMessage(std::optional<std::int64_t> recipient, const std::string& data) = 0;
    // Queued: the public endpoint of media link 0 (audio) or 1 (video).
    virtual void announceEndpoint(const boost::asio::ip::udp::endpoint& endpoint, int link) = 0;
    virtual void setEventListener(std::shared_ptr<StreamerEventListener> listener) = 0;
    // Before connect.
    virtual void setTlsIdentity(std::shared_ptr<const netio::TlsIdentity> identity) = 0;
};

}  // namespace tlv::comm
