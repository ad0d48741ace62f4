/*
 * Assembles one route to the media server out of layers: ICE on top, TURN in the middle when a
 * relay server is given, and a UDP or TLS socket at the bottom. Building only creates and wires
 * the objects; calling the link's start opens the socket. Several such links can run side by side,
 * as each has its own socket and ICE element.
 */
#include "tlv_sdk/src/client/core/comm/transport/CandidateLink.h"

#include "tlv_sdk/src/client/core/comm/links/IceLinkStack.h"
#include "tlv_sdk/src/client/core/comm/links/TlsSocket.h"
#include "tlv_sdk/src/client/core/comm/links/TurnLinkStack.h"
#include "tlv_sdk/src/client/core/comm/links/UdpSocket.h"

namespace tlv::comm {
namespace {

IceLinkParams iceParams(const MediaEndpointDescription& server, const CandidateLinkRecipe& recipe) {
    IceLinkParams params;
    params.remoteEndpoint = server.endpoint;
    params.credentials = std::make_shared<netio::IceCredentials>(server.iceCredentials);
    // We control ICE towards the server and do not nominate on our own accord:
    // RMediaTransport::testNextLink picks the link whose checks passed and nominates it.
    params.controlling = true;
    params.aggressive = false;
    params.retransmission = recipe.iceRetransmission;
    return params;
}

// Puts the ICE element, and under it the TURN element when the recipe names a server, on the socket.
template <typename Socket>
void stackOnSocket(CandidateLink& link, const std::shared_ptr<Socket>& socket, const LinkContext& context,
                   const MediaEndpointDescription& server, const CandidateLinkRecipe& recipe) {
    link.socket = socket;
    if (!recipe.turnServer) {
        stackIceOnLower(socket, *link.ice);
        return;
    }
    link.turn = std::make_shared<TurnLinkElement>(context.owner, context.pool);
    link.turn->configure({recipe.turnServer->uname, recipe.turnServer->passwd}, server.endpoint,
                         recipe.turnRetransmission);
    stackTurnOnSocket(*socket, *link.turn);
    stackIceOnLower(link.turn, *link.ice);
}

}  // namespace

// Closes from the top down, so that no layer loses the one it sends through while it still runs. A
// direct link has no TURN layer.
void CandidateLink::close() {
    ice->close();
    if (turn)
        turn->close();
    socket->close();
}

CandidateLink buildCandidateLink(const LinkContext& context, const MediaEndpointDescription& server,
                                 const CandidateLinkRecipe& recipe) {
    CandidateLink link;
    link.ice = std::make_shared<IceLinkElement>(context.owner, recipe.transportType, context.pool,
                                                iceParams(server, recipe));
    if (recipe.transportType == MEDIA_TRANSPORT_TYPE_UDP_RELAY) {
        auto udp = std::make_shared<UdpSocket>(context.owner.ioContext(), context.pool);
        stackOnSocket(link, udp, context, server, recipe);
        // Media for a TURN server must pass the TURN layer, so only the direct link offers its
        // socket for the short way.
        if (!recipe.turnServer)
            link.mediaSocket = udp;
        const auto turnServer = recipe.turnServer;
        const auto endpoint = server.endpoint;
        // The raw pointer holds as long as some copy of the link lives, because link.socket owns
        // the same object.
        link.start = [udp = udp.get(), turnServer, endpoint] {
            if (turnServer)
                udp->resolveAndConnect(turnServer->host, turnServer->port);
            else
                udp->connectTo(endpoint, true);
        };
        return link;
    }
    // A TLS link must have a TURN server in its recipe: that is the host it connects to.
    auto tls = std::make_shared<TlsSocket>(context.owner, context.pool, context.tls, context.proxy);
    stackOnSocket(link, tls, context, server, recipe);
    link.start = [tls = tls.get(), turnServer = *recipe.turnServer, delayMs = recipe.delayMs] {
        tls->connectDelayed(turnServer.host, turnServer.port, delayMs);
    };
    return link;
}

}  // namespace tlv::comm
