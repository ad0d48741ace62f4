/*
 * Carries encrypted media between the owner's threads and the network, by way of the media server
 * first and over a peer path when one works. Control calls such as startP2p are posted to a single
 * I/O thread, which owns the state. After connect, ICE picks one of the candidate links, DTLS over
 * it yields the SRTP keys, and the state goes from TestingLinks to Relayed; the peer path can then
 * take over and hand back. Packets go straight to the UDP socket when updateMediaSocket has
 * published one and nothing is queued, otherwise through the outgoing queue.
 */
#include "tlv_sdk/src/client/core/comm/transport/RMediaTransport.h"

#include "tlv_sdk/src/client/core/comm/SrtpMediaPackets.h"
#include "tlv_sdk/src/client/core/comm/links/UdpSocket.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/ThreadName.h"

#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstring>

namespace tlv::comm {
namespace {

// On the schedule described in P2pTiming, four repeats go out 300, 900, 2100 and 4500 ms after the
// first send. TLS links repeat nothing, as TCP below them already resends what is lost.
constexpr RetransmissionParams kUdpIceChecks{300, 4, 10};
constexpr RetransmissionParams kUdpTurnRequests{300, 4, 8};
constexpr RetransmissionParams kTlsRequests{500, 0, 10};
constexpr int kTurnStartStepMs = 20;

// Errors before the owner installs its handler, or after stop, only reach the log.
MediaTransport::ErrorHandler loggingErrorHandler(const std::string& prefix) {
    return [prefix](int code) { TLV_LOG_ERROR(prefix << "Unhandled error in RMediaTransport. Error code: " << code); };
}

// The same first-byte test as on the peer path: 22 (a handshake record) matches, 128 (RTP) does
// not.
bool isDtls(const std::uint8_t* bytes, unsigned length) {
    return length > 0 && bytes[0] >= 20 && bytes[0] <= 63;
}

}  // namespace

// The work guard keeps the context running while it has nothing to do, until onStop resets it.
// Handlers posted before connect wait in the context and run ahead of doConnect.
RMediaTransport::RMediaTransport(tlv::MediaType mediaType, std::function<void(bool frozen)> frozenStatusHandler,
                                 RMediaTransportOptions options)
    : mediaType_(mediaType),
      logPrefix_("[" + mediaTypeToString(mediaType) + "] "),
      frozenStatusHandler_(std::move(frozenStatusHandler)),
      turnTls_(std::move(options.turnTls)),
      work_(boost::asio::make_work_guard(ioContext_)),
      linkOwner_(ioContext_),
      pool_(options.pool ? std::move(options.pool) : std::make_shared<netio::PacketPool>(kBufferSize)),
      outgoing_(pool_),
      errorHandler_(loggingErrorHandler(logPrefix_)),
      server_{{}, boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::any(), 0), true, nullptr, {}, false},
      p2p_(std::make_unique<P2pTransport>(ioContext_, pool_, [this](bool frozen) { onConnectionFrozen(frozen); },
                                          options.p2pTiming)) {}

RMediaTransport::~RMediaTransport() {
    if (ioThread_.joinable())
        stop();
}

void RMediaTransport::post(std::function<void()> work) {
    boost::asio::post(ioContext_, std::move(work));
}

// Copies the payload into a pool buffer, so the caller may reuse its own on return. A packet that
// is empty, too large or finds no free buffer is logged and dropped; the caller is not told.
void RMediaTransport::sendPacket(const std::uint8_t* data, int length) {
    // The buffer must also hold the SRTP tag behind the packet and the link headers in front.
    if (length <= 0 || length > static_cast<int>(pool_->chunkSize() - netio::PacketPool::kHeadroom - kSrtpTagRoom)) {
        TLV_LOG_WARN(logPrefix_ << "Refusing a media packet of " << length << " bytes");
        return;
    }
    netio::NetworkPacket packet;
    // Allocated with the tag room, then cut back to the payload: 160 bytes take a buffer for 160 +
    // kSrtpTagRoom and go on with length 160.
    if (!pool_->allocate(static_cast<std::uint16_t>(length + kSrtpTagRoom), packet)) {
        TLV_LOG_WARN(logPrefix_ << "No packet buffer for a media packet of " << length << " bytes");
        return;
    }
    std::memcpy(packet.data, data, static_cast<std::size_t>(length));
    packet.length = static_cast<std::uint16_t>(length);
    // Held across the idle test, the encryption and the send, so that senders use outbound_ one at
    // a time and packets keep their order. While the I/O thread drains, idle is false, so
    // outbound_ is left to that thread.
    std::lock_guard<std::mutex> lock(mediaSocketMutex_);
    // Packets still queued go first: this one waits behind them.
    if (mediaSocket_ && outgoing_.idle()) {
        if (protectMediaPacket(outbound_, packet, logPrefix_))
            mediaSocket_->send(packet);
        else
            pool_->release(packet);
        return;
    }
    if (outgoing_.push(packet))
        post([this] { drainOutgoing(); });
}

// Decides whether senders may bypass the I/O thread, so it must run when state_ or renegotiating_
// changes the answer. Taking the mutex waits out a sender in mid-send: once null is published, no
// other thread uses outbound_ and it can be keyed anew.
void RMediaTransport::updateMediaSocket() {
    std::shared_ptr<UdpSocket> socket;
    if (state_ == Relayed && !renegotiating_ && current_)
        socket = current_->mediaSocket;
    std::lock_guard<std::mutex> lock(mediaSocketMutex_);
    mediaSocket_ = std::move(socket);
}

void RMediaTransport::drainOutgoing() {
    // Packets that came while sending: deferred behind what else is ready on this thread.
    if (outgoing_.drain([this](PacketBatch& packets) { sendMedia(packets); }))
        boost::asio::defer(ioContext_, [this] { drainOutgoing(); });
}

// The context stores the posted work until the thread runs it. Call this once: assigning to a
// std::thread that is still joinable terminates the program, and a stopped context does not run
// again without a restart.
void RMediaTransport::connect(const MediaEndpointDescription& server, const logic::TransportSettings& settings,
                              TransportTypeListener listener) {
    post([this, server, settings, listener] { doConnect(server, settings, listener); });
    ioThread_ = std::thread([this] { ioLoop(); });
}

// Joins the I/O thread, so it must not be called from a handler that runs there.
void RMediaTransport::stop() {
    post([this] { onStop(); });
    if (!ioThread_.joinable()) {
        TLV_LOG_WARN(logPrefix_ << "Media transport thread is already dead");
        return;
    }
    ioThread_.join();
}

void RMediaTransport::startP2p(const MediaEndpointDescription& peer) {
    post([this, peer] { startP2pImpl(peer); });
}

void RMediaTransport::stopP2p() {
    post([this] { stopP2pImpl(); });
}

void RMediaTransport::renegotiateKeys() {
    post([this] { renegotiateImpl(); });
}

void RMediaTransport::setMediaPacketHandler(MediaPacketHandler handler) {
    post([this, handler] {
        mediaPacketHandler_ = handler;
        p2p_->setMediaPacketHandler([handler](const std::uint8_t* bytes, unsigned length) {
            if (handler)
                handler(bytes, static_cast<int>(length));
        });
    });
}

void RMediaTransport::setErrorHandler(ErrorHandler handler) {
    post([this, handler] { errorHandler_ = handler; });
}

void RMediaTransport::setServerReflexiveHandler(ServerReflexiveHandler handler) {
    // Posted like the other handlers: the I/O thread may be reading it.
    post([this, handler] { serverReflexiveHandler_ = handler; });
}

void RMediaTransport::addTransportTypeListener(std::weak_ptr<const void> owner, TransportTypeListener listener) {
    listeners_.add(std::move(owner), std::move(listener));
}

void RMediaTransport::getTransportType(TransportTypeListener handler) {
    post([this, handler] { handler(currentType()); });
}

void RMediaTransport::getMaxPacketSize(MaxPacketSizeHandler handler) {
    post([handler] {
        if (handler)
            handler(kMaxPacketSize);
    });
}

// During link tests and after a failure the answer is "not connected", even if a link has already
// been chosen.
MediaTransportType RMediaTransport::currentType() const {
    if (state_ == Relayed && current_)
        return current_->ice->transportType();
    if (state_ == PeerToPeer)
        return MEDIA_TRANSPORT_TYPE_UDP_P2P;
    return MEDIA_TRANSPORT_TYPE_NOT_CONNECTED;
}

void RMediaTransport::ioLoop() {
    utils::nameCurrentThread("media transport");
    try {
        ioContext_.run();
    } catch (const std::exception& error) {
        TLV_LOG_ERROR(logPrefix_ << "Exception in io_service: " << error.what());
        reportFailure();
    }
}

void RMediaTransport::doConnect(const MediaEndpointDescription& server, const logic::TransportSettings& settings,
                                TransportTypeListener listener) {
    // The owner of the transport gave this listener: it lives as long as the transport.
    listeners_.addForTransportLifetime(std::move(listener));
    settings_ = settings;
    server_ = server;
    buildLinks();
}

// Adds the direct link first, then one for each TURN server of type 0 (UDP) or 2 (TLS). The order
// of adding is the order of preference in testNextLink.
void RMediaTransport::buildLinks() {
    setState(TestingLinks);
    addLink({MEDIA_TRANSPORT_TYPE_UDP_RELAY, kUdpIceChecks, std::nullopt, {}, 0});
    // Grows with each listed server, whatever its type: for types 0, 2, 2 the values are 20, 40
    // and 60 ms. UDP links ignore theirs, so the two TLS links start after 40 and 60 ms.
    int delayMs = kTurnStartStepMs;
    for (const logic::TurnServerDescription& turn : settings_.turnServers) {
        if (turn.type == 0)
            addLink({MEDIA_TRANSPORT_TYPE_UDP_RELAY, kUdpIceChecks, turn, kUdpTurnRequests, delayMs});
        else if (turn.type == 2)
            addLink({MEDIA_TRANSPORT_TYPE_TCP_RELAY, kTlsRequests, turn, kTlsRequests, delayMs});
        delayMs += kTurnStartStepMs;
    }
}

void RMediaTransport::addLink(const CandidateLinkRecipe& recipe) {
    const LinkContext context{linkOwner_, pool_, turnTls_, settings_.proxy};
    CandidateLink link = buildCandidateLink(context, server_, recipe);
    link.ice->setPacketCallback([this](const std::uint8_t* bytes, unsigned length) { onLinkPacket(bytes, length); });
    link.ice->setConnectedCallback([this] { testNextLink(); });
    link.ice->setErrorCallback([this](int code) { onLinkError(code); });
    link.ice->setFrozenStatusCallback([this](bool frozen) { onConnectionFrozen(frozen); });
    TLV_LOG_NOTE(logPrefix_ << "Candidate link " << candidates_.size() << ": "
                            << (recipe.turnServer ? "TURN " + recipe.turnServer->host + ":" +
                                                        std::to_string(recipe.turnServer->port)
                                                  : std::string("direct"))
                            << ", " << mediaTransportTypeToString(recipe.transportType));
    // In the list before it starts, because testNextLink looks for it there.
    candidates_.push_back(link);
    candidates_.back().start();
}

// Runs on news from any link, good or bad. Failed links move to the back, the others keep their
// order, and only the front one is acted on: if the direct link has failed and the second TURN
// link has passed, the first TURN link is still waited for.
void RMediaTransport::testNextLink() {
    // Links closed after the choice, or after every link failed, may still report.
    if (state_ != TestingLinks || current_)
        return;
    std::stable_partition(candidates_.begin(), candidates_.end(),
                          [](const CandidateLink& link) { return link.ice->state() != IceLinkElement::Failed; });
    if (candidates_.empty()) {
        TLV_LOG_WARN(logPrefix_ << "No more links to test left. Reporting connection failure");
        setState(Idle);
        reportFailure();
        return;
    }
    CandidateLink& first = candidates_.front();
    switch (first.ice->state()) {
    case IceLinkElement::Selected:
        // Copied out before the erase ends the reference, and erased so that closeCandidateLinks
        // does not close the chosen link with the others.
        current_ = first;
        candidates_.erase(candidates_.begin());
        closeCandidateLinks();
        startRelayDtls();
        break;
    case IceLinkElement::ChecksPassed:
        // Does not choose the link yet: that happens when this function runs again and finds it
        // Selected.
        first.ice->nominate();
        break;
    // The partition put the live links first, so a failed one at the front means that all have
    // failed.
    case IceLinkElement::Failed:
        TLV_LOG_WARN(logPrefix_ << "All transports failed");
        setState(Idle);
        reportFailure();
        break;
    default:
        break;
    }
}

// The closed links stay in the list, because the current call may come from inside a callback of
// one of them.
void RMediaTransport::closeCandidateLinks() {
    for (CandidateLink& link : candidates_)
        link.close();
}

void RMediaTransport::startRelayDtls() {
    dtls_ = netio::DtlsSrtpTransport::create(ioContext_, !server_.dtlsActive);
    if (server_.identity)
        dtls_->setIdentity(server_.identity->certificate.get(), server_.identity->key.get());
    dtls_->setVerifyDigest(server_.remoteFingerprint);
    dtls_->resultHandler = [this](std::optional<netio::DtlsSrtpResult> result) { onDtlsResult(result); };
    dtls_->send = [this](const std::uint8_t* bytes, std::size_t length) { sendDtlsData(bytes, length); };
    dtls_->label = "[relay:" + mediaTypeToString(mediaType_) + "] ";
    dtls_->start();
}

// Unlike media, DTLS goes through the ICE element on each kind of link. A handshake datagram
// dropped here is not the end, as DTLS repeats unanswered messages.
void RMediaTransport::sendDtlsData(const std::uint8_t* bytes, std::size_t length) {
    netio::NetworkPacket packet;
    if (!current_ || length + kSrtpTagRoom > pool_->chunkSize() ||
        !pool_->allocate(static_cast<std::uint16_t>(length + kSrtpTagRoom), packet)) {
        TLV_LOG_WARN(logPrefix_ << "DTLS datagram of " << length << " bytes not sent");
        return;
    }
    std::memcpy(packet.data, bytes, length);
    packet.length = static_cast<std::uint16_t>(length);
    current_->ice->send(packet);
}

void RMediaTransport::onDtlsResult(const std::optional<netio::DtlsSrtpResult>& result) {
    const char* word = state_ == TestingLinks ? "negotiation" : "renegotiation";
    // Cleared before the keys are set, yet no sender gets in early: the socket is published again
    // only further down, after both sessions are keyed.
    renegotiating_ = false;
    if (!result) {
        fail(std::string("DTLS ") + word + " failed");
        return;
    }
    TLV_LOG_NOTE(logPrefix_ << "DTLS " << word << " finished. Setting media keys. Connection type is "
                            << mediaTransportTypeToString(current_->ice->transportType()));
    try {
        outbound_.init(result->profile, result->localKey, true);
        inbound_.init(result->profile, result->remoteKey, false);
    } catch (const std::exception& error) {
        fail(std::string("Failed to key SRTP: ") + error.what());
        return;
    }
    // Only the first negotiation sets up the peer path; a rekeying leaves it alone and just puts
    // the socket back below.
    if (state_ == TestingLinks) {
        setState(Relayed);
        setupP2p();
        current_->ice->management().startConsentFreshness();
    }
    updateMediaSocket();
    listeners_.notify(current_->ice->transportType());
}

void RMediaTransport::setState(State state) {
    // Tells what the old state cost: if 500 packets came in Idle, the first gave a warning at once
    // and the total is logged here.
    if (state != state_ && droppedInWrongState_ > 0) {
        TLV_LOG_WARN(logPrefix_ << "RMediaTransport is in wrong state " << state_ << ": dropped "
                                << droppedInWrongState_ << " outgoing packets");
        droppedInWrongState_ = 0;
    }
    if (state != state_)
        failureReported_ = false;
    state_ = state;
    updateMediaSocket();
}

// Once per state: a dead link in use fails again at every packet, refresh or consent check.
void RMediaTransport::reportFailure() {
    if (failureReported_)
        return;
    failureReported_ = true;
    errorHandler_(kPathFailed);
}

void RMediaTransport::fail(const std::string& reason) {
    TLV_LOG_ERROR(logPrefix_ << reason);
    // The order matters: a change of state clears failureReported_, so reporting first would let
    // the next error in Idle be reported again.
    setState(Idle);
    reportFailure();
}

// Rekeys over the link to the server, which stays open while media runs on the peer path. Until
// onDtlsResult clears the flag, outgoing media for the server is dropped, not held back.
void RMediaTransport::renegotiateImpl() {
    TLV_LOG_NOTE(logPrefix_ << "Rekeying relay media connection using DTLS-SRTP");
    if (!dtls_) {
        TLV_LOG_WARN(logPrefix_ << "No relay DTLS to rekey. Skipping request");
        return;
    }
    if (renegotiating_) {
        TLV_LOG_WARN(logPrefix_ << "Renegotiation is already in process. Skipping request");
        return;
    }
    // The flag and the socket come first, so that outbound_ is out of other threads' reach before
    // new keys can arrive.
    renegotiating_ = true;
    updateMediaSocket();
    dtls_->renegotiate();
}

void RMediaTransport::sendMedia(PacketBatch& packets) {
    if (state_ == PeerToPeer) {
        for (const netio::NetworkPacket& packet : packets)
            p2p_->send(packet);
        packets.clear();
        return;
    }
    // Packets that pass move up over the refused ones, whose buffers are released already: of A,
    // B, C with B refused, A and C take slots 0 and 1 and the batch shrinks to 2. A packet kept
    // means the state is Relayed, so current_ is set.
    std::size_t kept = 0;
    for (netio::NetworkPacket& packet : packets) {
        if (protectForRelay(packet))
            packets[kept++] = packet;
    }
    packets.resize(kept);
    // What is left goes to the relay in one go.
    if (!packets.empty())
        current_->ice->send(packets);
}

// False means the buffer is back in the pool and the caller must forget the packet.
bool RMediaTransport::protectForRelay(netio::NetworkPacket& packet) {
    if (state_ != Relayed) {
        // Once per state: after a link or DTLS failure the sender keeps going at full rate.
        if (droppedInWrongState_++ == 0)
            TLV_LOG_WARN(logPrefix_ << "RMediaTransport is in wrong state " << state_);
        pool_->release(packet);
        return false;
    }
    // The tag goes behind the payload, into the room sendPacket left there.
    if (renegotiating_ || !protectMediaPacket(outbound_, packet, logPrefix_)) {
        pool_->release(packet);
        return false;
    }
    return true;
}

// Hears all candidate links, but until one is chosen dtls_ is empty and DTLS is dropped. Media
// from the server counts only in Relayed; the peer's comes through P2pTransport.
void RMediaTransport::onLinkPacket(const std::uint8_t* bytes, unsigned length) {
    if (isDtls(bytes, length)) {
        if (dtls_)
            dtls_->handlePacket(bytes, length);
        return;
    }
    if (state_ != Relayed) {
        TLV_LOG_WARN_LIMITED(logPrefix_ << "Unexpected media packet in state " << state_);
        return;
    }
    // Decrypted in place: the link's receive buffer is free until its next receive.
    auto* packet = const_cast<std::uint8_t*>(bytes);
    int packetLength = static_cast<int>(length);
    if (!unprotectMediaPacket(inbound_, packet, packetLength, logPrefix_))
        return;
    if (mediaPacketHandler_)
        mediaPacketHandler_(packet, packetLength);
    current_->ice->onMediaReceived();
}

// Only reports: the state stays, and while it does, further errors are logged but not passed on.
void RMediaTransport::onLinkError(int code) {
    TLV_LOG_ERROR(logPrefix_ << "Media link failed with code " << code);
    reportFailure();
}

void RMediaTransport::onConnectionFrozen(bool frozen) {
    TLV_LOG_NOTE(logPrefix_ << "Connection frozen status: " << frozen);
    if (frozenStatusHandler_)
        frozenStatusHandler_(frozen);
}

void RMediaTransport::setupP2p() {
    p2p_->setResultHandler([this](bool succeeded) { onP2pResult(succeeded); });
    p2p_->setLogPrefix("[p2p:" + mediaTypeToString(mediaType_) + "] ");
    p2p_->setup(
        [this](const boost::asio::ip::udp::endpoint& endpoint) {
            if (serverReflexiveHandler_)
                serverReflexiveHandler_(endpoint);
        },
        server_.endpoint);
}

void RMediaTransport::startP2pImpl(const MediaEndpointDescription& peer) {
    if (state_ == PeerToPeer) {
        // Media flows on the peer path already: nothing has failed.
        TLV_LOG_NOTE(logPrefix_ << "Peer-to-peer mode is already active, start ignored");
        return;
    }
    p2p_->start(peer);
}

void RMediaTransport::onP2pResult(bool succeeded) {
    if (succeeded) {
        // The link to the server stays open as the way back. The state change withdraws its
        // socket, so media now goes through the queue to p2p_.
        setState(PeerToPeer);
        listeners_.notify(MEDIA_TRANSPORT_TYPE_UDP_P2P);
        return;
    }
    if (state_ == PeerToPeer) {
        TLV_LOG_WARN(logPrefix_ << "p2p connection failure. UDP transport switched back to relay");
        // Comes before setState, because renegotiating_ keeps the socket hidden when Relayed is
        // entered; otherwise senders could use the old keys for a moment. Listeners hear of the
        // switch when the rekeying is done.
        renegotiateImpl();
        setState(Relayed);
    } else {
        TLV_LOG_NOTE(logPrefix_ << "p2p connectivity checks failed. Keeping old state");
    }
    // Not from inside the peer path's own callback: stopping it releases what is calling.
    post([this] {
        if (state_ != PeerToPeer)
            p2p_->stop();
    });
}

void RMediaTransport::stopP2pImpl() {
    if (state_ == PeerToPeer) {
        // Same order as in onP2pResult. Here p2p_ can be stopped directly, as this runs as a
        // posted task and not inside a callback of the peer path.
        renegotiateImpl();
        setState(Relayed);
    }
    p2p_->stop();
}

void RMediaTransport::onStop() {
    // No sender may reach the socket once it closes.
    setState(Idle);
    errorHandler_ = loggingErrorHandler(logPrefix_);
    if (dtls_) {
        // Cleared before close, so that ending the session is not taken for a failed negotiation.
        dtls_->resultHandler = nullptr;
        dtls_->send = nullptr;
        dtls_->close();
        dtls_.reset();
    }
    closeCandidateLinks();
    if (current_)
        current_->close();
    p2p_->stop();
    work_.reset();
    // Ends the loop even if timers are still waiting. Packets left in outgoing_ return to the pool
    // when the queue is destroyed.
    ioContext_.stop();
}

std::shared_ptr<MediaTransport> createMediaTransport(tlv::MediaType mediaType, std::function<void(bool frozen)> frozenStatusHandler) {
    return std::make_shared<RMediaTransport>(mediaType, std::move(frozenStatusHandler));
}

}  // namespace tlv::comm
