#pragma once

#include "tlv_sdk/src/client/core/comm/MediaEndpointDescription.h"
#include "tlv_sdk/src/client/core/comm/TlsRawStream.h"
#include "tlv_sdk/src/client/core/comm/links/IceLinkElement.h"
#include "tlv_sdk/src/client/core/comm/links/NetworkingElement.h"
#include "tlv_sdk/src/client/core/comm/links/TurnLinkElement.h"
#include "tlv_sdk/src/client/core/logic/records/TransportSettings.h"

#include <functional>
#include <memory>
#include <optional>

namespace tlv::comm {

class UdpSocket;

// What one candidate link of a media transport is made of.
struct CandidateLinkRecipe {
    MediaTransportType transportType = MEDIA_TRANSPORT_TYPE_UDP_RELAY;
    RetransmissionParams iceRetransmission;
    // Absent: the direct UDP link to the server's media endpoint.
    std::optional<logic::TurnServerDescription> turnServer;
    RetransmissionParams turnRetransmission;
    // Before a TLS link starts connecting, so that links tried in turn do not all start at once.
    int delayMs = 0;
};

// One candidate link: the ICE element on top, a TURN element under it when relayed, and the
// socket at the bottom. The transport wires the ICE element's callbacks.
struct CandidateLink {
    std::shared_ptr<IceLinkElement> ice;
    std::shared_ptr<TurnLinkElement> turn;
    std::shared_ptr<NetworkingElement> socket;
    // The socket again when media may go straight to it from any thread: a UDP link without
    // TURN, whose layers above add nothing to a media packet.
    std::shared_ptr<UdpSocket> mediaSocket;
    // Opens the socket; its connection starts the layers above.
    std::function<void()> start;

    // Stops every layer; the objects stay until the link is destroyed.
    void close();
};

// What the transport lends to every link it builds.
struct LinkContext {
    netio::LinkOwner& owner;
    std::shared_ptr<netio::PacketPool> pool;
    // For links to TLS TURN servers.
    TlsStreamSettings tls;
    std::optional<netio::ProxySettings> proxy;
};

// Builds the layers of one link towards the server's media endpoint and wires them to each
// other; nothing opens before the link's start.
CandidateLink buildCandidateLink(const LinkContext& context, const MediaEndpointDescription& server,
                                 const CandidateLinkRecipe& recipe);

}  // namespace tlv::comm
