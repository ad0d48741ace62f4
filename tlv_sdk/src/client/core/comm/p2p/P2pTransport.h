#pragma once

#include "tlv_sdk/src/client/core/comm/MediaEndpointDescription.h"
#include "tlv_sdk/src/client/core/comm/links/IceLinkElement.h"
#include "tlv_sdk/src/client/core/comm/links/UdpSocket.h"
#include "tlv_sdk/src/client/core/comm/p2p/P2pTiming.h"
#include "tlv_sdk/src/common/mediapath/dtls/DtlsSrtpTransport.h"
#include "tlv_sdk/src/common/mediapath/ice/AsioLinkOwner.h"
#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"
#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"
#include "tlv_sdk/src/common/mediapath/timer/RetransmissionTimer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <stun/stunagent.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tlv::comm {

// The direct UDP path to the other participant of a call. It learns its server-reflexive
// address from the streaming server's media endpoint and keeps that binding open with Binding
// indications; given the peer's description it runs aggressive ICE checks to the peer, then
// DTLS-SRTP with the negotiated profile, and moves media over that path. Everything runs on
// the io_context's thread; the owner calls it only from there.
class P2pTransport {
public:
    using Endpoint = boost::asio::ip::udp::endpoint;
    using ServerReflexiveHandler = std::function<void(const Endpoint& endpoint)>;
    using MediaPacketHandler = std::function<void(const std::uint8_t* bytes, unsigned length)>;
    using ResultHandler = std::function<void(bool succeeded)>;
    using FrozenStatusHandler = std::function<void(bool frozen)>;

    P2pTransport(boost::asio::io_context& ioContext, std::shared_ptr<netio::PacketPool> pool,
                 FrozenStatusHandler frozenStatusHandler, P2pTiming timing = {});
    ~P2pTransport();

    P2pTransport(const P2pTransport&) = delete;
    P2pTransport& operator=(const P2pTransport&) = delete;

    // Set by the owner before setup.
    void setMediaPacketHandler(MediaPacketHandler handler) { mediaPacketHandler_ = std::move(handler); }
    void setResultHandler(ResultHandler handler) { resultHandler_ = std::move(handler); }
    // Starts every log line, e.g. "[p2p:audio] ".
    void setLogPrefix(std::string prefix) { logPrefix_ = std::move(prefix); }

    // Opens the socket and starts discovery towards the server's media endpoint.
    void setup(ServerReflexiveHandler serverReflexiveHandler, const Endpoint& server);
    // Connects to the peer: ICE, then DTLS-SRTP; the result handler hears the outcome.
    // Ignored while the path is active.
    void start(const MediaEndpointDescription& peer);
    // Protects the packet and sends it to the peer; the packet always returns to the pool.
    void send(netio::NetworkPacket packet);
    // Leaves the peer; the socket, the discovered address and the indications stay until
    // the transport goes away.
    void stop();

    const Endpoint& serverReflexiveEndpoint() const { return serverReflexive_; }
    bool active() const { return active_; }

private:
    void onSocketOpened();
    void onDiscoveryFailed();
    void onDiscoveryPacket(const std::uint8_t* bytes, unsigned length, const Endpoint& sender);
    void sendBindingIndication();
    void scheduleBindingIndication();
    void onPeerPacket(const std::uint8_t* bytes, unsigned length, const Endpoint& sender);
    void onIceResult();
    void startDtls();
    void onDtlsResult(const std::optional<netio::DtlsSrtpResult>& result);
    void onFrozen(bool frozen);
    void reportResult(bool succeeded);
    void releaseIce();
    void releaseDtls();

    boost::asio::io_context& ioContext_;
    std::shared_ptr<netio::PacketPool> pool_;
    const FrozenStatusHandler frozenStatusHandler_;
    const P2pTiming timing_;
    netio::AsioLinkOwner linkOwner_;
    std::shared_ptr<UdpSocket> socket_;
    std::unique_ptr<IceLinkElement> ice_;
    ServerReflexiveHandler serverReflexiveHandler_;
    Endpoint server_;
    Endpoint serverReflexive_;
    std::shared_ptr<RetransmissionTimer> discoveryTimer_;
    std::vector<std::uint8_t> request_;
    StunAgent agent_;
    MediaEndpointDescription peer_;
    netio::SrtpSession inbound_;
    netio::SrtpSession outbound_;
    bool keysReady_ = false;
    MediaPacketHandler mediaPacketHandler_;
    ResultHandler resultHandler_;
    boost::asio::steady_timer bindingIndicationTimer_;
    std::shared_ptr<netio::DtlsSrtpTransport> dtls_;
    std::string logPrefix_;
    bool active_ = false;
    // Completions of the indication timer still queued after the transport is gone find this expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tlv::comm
