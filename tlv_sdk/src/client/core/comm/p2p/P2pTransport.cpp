/*
 * Opens one unconnected UDP socket, asks the server over STUN how this host looks from outside,
 * and later uses the same socket for ICE, DTLS and SRTP with the peer. Start is refused until
 * discovery has found the outside address. After that each step launches the next: ICE selection
 * starts DTLS, and the DTLS result keys both SRTP sessions and lets media through. The socket's
 * receive callback belongs to discovery at first and to the peer path afterwards. ICE and DTLS
 * failures reach the owner through the result handler, and the owner then calls stop.
 */
#include "tlv_sdk/src/client/core/comm/p2p/P2pTransport.h"

#include "tlv_sdk/src/client/core/comm/SrtpMediaPackets.h"
#include "tlv_sdk/src/client/core/comm/links/StunDetection.h"
#include "tlv_sdk/src/client/core/comm/p2p/StunHelpers.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include <boost/asio/error.hpp>

#include <stun/usages/bind.h>

#include <sstream>

namespace tlv::comm {
namespace {

constexpr std::size_t kRequestBufferSize = 512;
constexpr std::size_t kIndicationBufferSize = 32;

// Responses to a Binding request carry these; anything else comprehension-required is refused.
const uint16_t kKnownAttributes[] = {STUN_ATTRIBUTE_MAPPED_ADDRESS, STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS,
                                     STUN_ATTRIBUTE_ERROR_CODE, STUN_ATTRIBUTE_UNKNOWN_ATTRIBUTES, 0};

std::string endpointText(const P2pTransport::Endpoint& endpoint) {
    std::ostringstream text;
    text << endpoint;
    return text.str();
}

// Tells DTLS from SRTP by the first byte, as RFC 7983 shares out the values: a handshake record
// starts with 22 and passes, an RTP packet starts at 128 or above and does not.
bool isDtls(const std::uint8_t* bytes, unsigned length) {
    return length > 0 && bytes[0] >= 20 && bytes[0] <= 63;
}

}  // namespace

P2pTransport::P2pTransport(boost::asio::io_context& ioContext, std::shared_ptr<netio::PacketPool> pool,
                           FrozenStatusHandler frozenStatusHandler, P2pTiming timing)
    : ioContext_(ioContext),
      pool_(std::move(pool)),
      frozenStatusHandler_(std::move(frozenStatusHandler)),
      timing_(timing),
      linkOwner_(ioContext),
      socket_(std::make_shared<UdpSocket>(ioContext, pool_)),
      serverReflexive_(boost::asio::ip::address_v4::any(), 0),
      discoveryTimer_(RetransmissionTimer::create(ioContext)),
      bindingIndicationTimer_(ioContext) {
    discoveryTimer_->setName("STUN-p2p");
    // The agent keeps a pointer to the attribute list, not a copy, so the list must outlive it.
    stun_agent_init(&agent_, kKnownAttributes, STUN_COMPATIBILITY_RFC5389, STUN_AGENT_USAGE_IGNORE_CREDENTIALS);
}

// The discovery timer is shared and may outlive this object, so its handlers, which hold this, are
// cleared. The socket closes last because DTLS and ICE send through it.
P2pTransport::~P2pTransport() {
    *alive_ = false;
    discoveryTimer_->cancel();
    discoveryTimer_->setRetransmitHandler(nullptr);
    discoveryTimer_->setFailureHandler(nullptr);
    releaseDtls();
    releaseIce();
    socket_->close();
}

void P2pTransport::setup(ServerReflexiveHandler serverReflexiveHandler, const Endpoint& server) {
    serverReflexiveHandler_ = std::move(serverReflexiveHandler);
    server_ = server;
    socket_->setConnectedCallback([this] { onSocketOpened(); });
    socket_->setReceiveFromCallback(
        [this](const std::uint8_t* bytes, unsigned length, const Endpoint& sender) { onDiscoveryPacket(bytes, length, sender); });
    // Unconnected, so that one local port serves both the server and the peer: the address the
    // server reports belongs to the port the peer will send to.
    socket_->connectTo(server, false);
}

void P2pTransport::onSocketOpened() {
    request_.resize(kRequestBufferSize);
    StunMessage message;
    // The built request is kept for the retransmissions. They all carry the same transaction ID,
    // so an answer to any of them validates. A length of 0 means the request could not be built
    // and leaves the buffer empty.
    request_.resize(stun_usage_bind_create(&agent_, &message, request_.data(), request_.size()));
    if (request_.empty()) {
        TLV_LOG_ERROR(logPrefix_ << "Failed to create STUN connectivity check");
        return;
    }
    discoveryTimer_->setParams(timing_.discovery);
    discoveryTimer_->setRetransmitHandler([this] { socket_->sendBytesTo(request_.data(), request_.size(), server_); });
    discoveryTimer_->setFailureHandler([this] { onDiscoveryFailed(); });
    discoveryTimer_->start();
}

void P2pTransport::onDiscoveryFailed() {
    TLV_LOG_ERROR(logPrefix_ << "STUN requests failed to " << endpointText(server_) << ". P2P will not work");
}

void P2pTransport::onDiscoveryPacket(const std::uint8_t* bytes, unsigned length, const Endpoint& sender) {
    // Only the server's answer to our own request tells where we are seen from.
    if (sender != server_ || !looksLikeStun(bytes, length))
        return;
    StunMessage message;
    const StunValidationStatus status = stun_agent_validate(&agent_, &message, bytes, length, nullptr, nullptr);
    if (status != STUN_VALIDATION_SUCCESS) {
        TLV_LOG_WARN_LIMITED(logPrefix_ << "Invalid STUN message, verification error " << status);
        return;
    }
    // An error response ends here too, and the timer keeps repeating the request until it gives
    // up.
    if (stun_message_get_class(&message) != STUN_RESPONSE)
        return;
    const auto mapped = netio::findXorMappedAddress(message);
    if (!mapped) {
        TLV_LOG_WARN_LIMITED(logPrefix_ << "Failed to find XOR-MAPPED-ADDRESS");
        return;
    }
    serverReflexive_ = *mapped;
    TLV_LOG_NOTE(logPrefix_ << "Server reflexive candidate is " << endpointText(serverReflexive_));
    discoveryTimer_->cancel();
    sendBindingIndication();
    // From here on packets go to the peer path, whose sender check drops what does not come from
    // the peer.
    socket_->setReceiveFromCallback(
        [this](const std::uint8_t* data, unsigned size, const Endpoint& from) { onPeerPacket(data, size, from); });
    if (serverReflexiveHandler_)
        serverReflexiveHandler_(serverReflexive_);
}

void P2pTransport::sendBindingIndication() {
    std::uint8_t buffer[kIndicationBufferSize];
    StunMessage message;
    // STUN indications get no answer, so nothing waits for one. A bare STUN header takes 20 bytes
    // and fits the buffer. If building fails, this round is skipped but the next one is still
    // scheduled.
    const std::size_t length = stun_usage_bind_keepalive(&agent_, &message, buffer, sizeof(buffer));
    if (length > 0)
        socket_->sendBytesTo(buffer, length, server_);
    scheduleBindingIndication();
}

void P2pTransport::scheduleBindingIndication() {
    bindingIndicationTimer_.expires_after(timing_.bindingIndicationInterval);
    std::weak_ptr<bool> alive = alive_;
    bindingIndicationTimer_.async_wait([this, alive](const boost::system::error_code& error) {
        // Look at alive before touching a member: a wait that ran out just before destruction
        // still completes, and without an error.
        if (alive.expired() || error == boost::asio::error::operation_aborted)
            return;
        if (error) {
            TLV_LOG_ERROR(logPrefix_ << "Error in STUN Binding Indication timer");
            return;
        }
        sendBindingIndication();
    });
}

void P2pTransport::start(const MediaEndpointDescription& peer) {
    if (active_) {
        TLV_LOG_NOTE(logPrefix_ << "P2P is already active, start ignored");
        return;
    }
    // Port 0 is the constructor's initial value and means that discovery has not been answered
    // yet.
    if (serverReflexive_.port() == 0) {
        TLV_LOG_WARN(logPrefix_ << "Skipping p2p: no server reflexive endpoint discovered");
        return;
    }
    // An earlier attempt may be unfinished, as only a completed one sets active_. Its layers go
    // before peer_ changes, because their callbacks read it.
    releaseDtls();
    releaseIce();
    peer_ = peer;
    IceLinkParams params;
    params.remoteEndpoint = peer_.endpoint;
    params.credentials = std::make_shared<netio::IceCredentials>(peer_.iceCredentials);
    params.controlling = peer_.iceControlling;
    params.aggressive = true;
    params.retransmission = timing_.peerChecks;
    ice_ = std::make_unique<IceLinkElement>(linkOwner_, MEDIA_TRANSPORT_TYPE_UDP_P2P, pool_, params);
    ice_->setConnectedCallback([this] { onIceResult(); });
    ice_->setSendCallback([this](netio::NetworkPacket packet) { socket_->sendTo(packet, peer_.endpoint); });
    ice_->setErrorCallback([this](int) { reportResult(false); });
    ice_->setFrozenStatusCallback([this](bool frozen) { onFrozen(frozen); });
    // The socket is not the link's lower element: discovery and the indications share it, and
    // it stays open when the link closes.
    ice_->start();
    // Aggressive: every check from now on nominates the pair.
    ice_->management().nominate();
}

// ICE may call this without a selected pair, so the state decides between going on to DTLS and
// reporting failure.
void P2pTransport::onIceResult() {
    if (ice_->state() != IceLinkElement::Selected) {
        reportResult(false);
        return;
    }
    ice_->management().startConsentFreshness();
    startDtls();
}

void P2pTransport::startDtls() {
    // One end must be the DTLS client and the other the server, so our role is the opposite of the
    // peer's.
    dtls_ = netio::DtlsSrtpTransport::create(ioContext_, !peer_.dtlsActive);
    dtls_->setIdentity(peer_.identity->certificate.get(), peer_.identity->key.get());
    dtls_->setVerifyDigest(peer_.remoteFingerprint);
    dtls_->label = logPrefix_;
    dtls_->send = [this](const std::uint8_t* bytes, std::size_t length) {
        socket_->sendBytesTo(bytes, length, peer_.endpoint);
    };
    dtls_->resultHandler = [this](std::optional<netio::DtlsSrtpResult> result) { onDtlsResult(result); };
    dtls_->start();
}

void P2pTransport::onDtlsResult(const std::optional<netio::DtlsSrtpResult>& result) {
    if (!result) {
        reportResult(false);
        return;
    }
    try {
        // Each direction has its own key: the peer's opens what arrives, ours protects what
        // leaves. If either init throws, both flags below stay false and no media passes on
        // half-set keys.
        inbound_.init(result->profile, result->remoteKey, false);
        outbound_.init(result->profile, result->localKey, true);
    } catch (const std::exception& error) {
        TLV_LOG_ERROR(logPrefix_ << "Failed to key SRTP for profile " << result->profile << ": " << error.what());
        reportResult(false);
        return;
    }
    // Both flags go up before the report, so the owner can send from inside its handler.
    keysReady_ = true;
    active_ = true;
    reportResult(true);
}

// On failure the ICE and DTLS objects are left standing, because the call may come from inside one
// of their callbacks. The owner releases them later through stop.
void P2pTransport::reportResult(bool succeeded) {
    if (!succeeded)
        active_ = false;
    if (resultHandler_)
        resultHandler_(succeeded);
}

// Goes round the ICE element: the packet is encrypted and sent straight to the peer's address. On
// both early returns nobody else takes the buffer, so it is released here.
void P2pTransport::send(netio::NetworkPacket packet) {
    if (!active_ || !ice_) {
        pool_->release(packet);
        return;
    }
    if (!protectMediaPacket(outbound_, packet, logPrefix_)) {
        pool_->release(packet);
        return;
    }
    socket_->sendTo(packet, peer_.endpoint);
}

// Sorts by content in a fixed order: STUN to ICE, DTLS to the handshake, and the rest is taken as
// SRTP. DTLS that arrives before ICE has selected a pair is dropped, as dtls_ does not exist yet.
void P2pTransport::onPeerPacket(const std::uint8_t* bytes, unsigned length, const Endpoint& sender) {
    if (!ice_ || sender != peer_.endpoint)
        return;
    if (looksLikeStun(bytes, length)) {
        ice_->receive(bytes, length);
        return;
    }
    if (isDtls(bytes, length)) {
        if (dtls_)
            dtls_->handlePacket(bytes, length);
        return;
    }
    // The peer may finish its handshake first and send media that cannot be decrypted here yet.
    if (!keysReady_) {
        TLV_LOG_WARN_LIMITED(logPrefix_ << "Got non-STUN and non-DTLS packet when SRTP keys are not ready yet");
        return;
    }
    // Unprotected in place: the socket's receive buffer is free until the next receive.
    auto* packet = const_cast<std::uint8_t*>(bytes);
    int packetLength = static_cast<int>(length);
    if (!unprotectMediaPacket(inbound_, packet, packetLength, logPrefix_))
        return;
    if (mediaPacketHandler_)
        mediaPacketHandler_(packet, static_cast<unsigned>(packetLength));
    ice_->onMediaReceived();
}

void P2pTransport::onFrozen(bool frozen) {
    TLV_LOG_NOTE(logPrefix_ << "p2p connection frozen: " << frozen);
    if (frozenStatusHandler_)
        frozenStatusHandler_(frozen);
}

void P2pTransport::stop() {
    // With the address wiped, late packets from the old peer fail the sender check in
    // onPeerPacket.
    peer_.endpoint = Endpoint(boost::asio::ip::address_v4::any(), 0);
    active_ = false;
    releaseDtls();
    releaseIce();
}

// Destroys the element at once, so this must not run from inside one of its callbacks.
void P2pTransport::releaseIce() {
    if (ice_)
        ice_->close();
    ice_.reset();
}

void P2pTransport::releaseDtls() {
    // The keys were the old session's: early media of the next one waits for its own.
    keysReady_ = false;
    if (!dtls_)
        return;
    // The handlers go first, so that closing can neither report a result to the owner nor send to
    // the peer.
    dtls_->resultHandler = nullptr;
    dtls_->send = nullptr;
    dtls_->close();
    dtls_.reset();
}

}  // namespace tlv::comm
