/*
 * Keeps a TURN allocation with one bound channel alive and carries media through it as
 * ChannelData. configure() must come before onSocketConnected(), which starts the sequence: an
 * allocate without credentials, an authenticated allocate after the 401, then a channel bind,
 * whose first success reports the link connected. Each step goes out through sendRequest(), and
 * its answer comes back through onStunMessage() and moves state_ on. Two timers then repeat the
 * refreshes; they share the single request slot, so one that falls due while a request is out
 * waits in waitingRefreshes_.
 */
#include "tlv_sdk/src/client/core/comm/links/TurnLinkElement.h"

#include "tlv_sdk/src/client/core/comm/links/ChannelData.h"
#include "tlv_sdk/src/client/core/comm/links/StunDetection.h"
#include "tlv_sdk/src/common/Log.h"

#include <stun/usages/turn.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tlv::comm {

namespace asio = boost::asio;

namespace {
constexpr int kUnauthorized = 401;
constexpr int kStaleNonce = 438;
}  // namespace

TurnLinkElement::TurnLinkElement(netio::LinkOwner& owner, std::shared_ptr<netio::PacketPool> pool)
    : pool_(std::move(pool)),
      retransmission_(owner.createRetransmissionTimer()),
      allocationRefresh_(owner.createDeadlineTimer()),
      channelRefresh_(owner.createDeadlineTimer()) {
    retransmission_->setName("TURN");
    for (auto* timer : {allocationRefresh_.get(), channelRefresh_.get()}) {
        timer->setErrorHandler([this](int code) {
            TLV_LOG_WARN("Timer error: " << code);
            fail();
        });
    }
}

TurnLinkElement::~TurnLinkElement() {
    *alive_ = false;
    close();
}

void TurnLinkElement::configure(const TurnServerCredentials& credentials, const asio::ip::udp::endpoint& peer,
                                RetransmissionParams params) {
    transactions_ = std::make_unique<TurnTransactions>(credentials.userName, credentials.password);
    peer_ = peer;
    params_ = params;
}

void TurnLinkElement::onSocketConnected() {
    if (!transactions_->credentialsUsable()) {
        TLV_LOG_ERROR("TURN user name or password is empty or only quotes: refused");
        fail();
        return;
    }
    state_ = AllocateSent;
    // The server answers this first allocate with a 401 that carries the realm and nonce needed to
    // sign the next one.
    sendRequest(transactions_->allocateWithoutCredentials());
}

// Makes the request the one in flight and replaces the previous one. Nothing is sent here
// directly: the bytes go down from the retransmit handler. An empty request means that building it
// failed.
void TurnLinkElement::sendRequest(std::vector<std::uint8_t> request) {
    if (request.empty()) {
        TLV_LOG_ERROR("Failed to build TURN request");
        fail();
        return;
    }
    // Kept as a member because each retransmission copies the same bytes, and so the same
    // transaction id, into a fresh packet.
    request_ = std::move(request);
    std::weak_ptr<bool> alive = alive_;
    retransmission_->setParams(params_);
    retransmission_->setFailureHandler([this, alive] {
        if (alive.expired())
            return;
        transactions_->forgetOpenRequest();
        fail();
    });
    retransmission_->setRetransmitHandler([this, alive] {
        if (alive.expired())
            return;
        netio::NetworkPacket packet;
        // With no buffer free this attempt is skipped without failing the element.
        if (!pool_->allocate(static_cast<std::uint16_t>(request_.size()), packet))
            return;
        std::memcpy(packet.data, request_.data(), request_.size());
        sendDown(packet);
    });
    retransmission_->start();
}

void TurnLinkElement::onSocketPacket(const std::uint8_t* bytes, unsigned length) {
    if (looksLikeStun(bytes, length)) {
        onStunMessage(bytes, length);
        return;
    }
    // Media has no meaning before the channel is bound, so anything but STUN is dropped until
    // then.
    if (state_ != ChannelBound) {
        TLV_LOG_WARN_LIMITED("Skipping non-STUN packet for not connected channel");
        return;
    }
    if (const auto payload = channelDataPayload(bytes, length, kChannelNumber))
        passUp(payload->first, payload->second);
}

void TurnLinkElement::onStunMessage(const std::uint8_t* bytes, unsigned length) {
    StunMessage message;
    // A message that fails validation is dropped without touching the state or the retransmission,
    // so a stray or damaged one does not end the request in flight.
    const StunValidationStatus status = transactions_->validate(bytes, length, message);
    if (status == STUN_VALIDATION_UNMATCHED_RESPONSE) {
        TLV_LOG_WARN_LIMITED("Unmatched STUN response");
        return;
    }
    if (status != STUN_VALIDATION_SUCCESS) {
        TLV_LOG_ERROR_LIMITED("STUN validation error: " << static_cast<int>(status));
        return;
    }
    switch (stun_message_get_class(&message)) {
        case STUN_RESPONSE:
            onResponse(message);
            break;
        case STUN_ERROR:
            onErrorAnswer(message);
            break;
        default:
            TLV_LOG_WARN_LIMITED("Not expected STUN class type: "
                                 << static_cast<int>(stun_message_get_class(&message)));
    }
}

// Each method is accepted just in the states that can await it. A channel bind is valid in two:
// ChannelBindSent for the first bind, ChannelBound for its refreshes. Any other pairing means both
// sides disagree about the sequence, and the link fails.
void TurnLinkElement::onResponse(StunMessage& message) {
    const StunMethod method = stun_message_get_method(&message);
    if (method == STUN_ALLOCATE && state_ == AuthenticatedAllocateSent) {
        onAllocated(message);
    } else if (method == STUN_CHANNELBIND && (state_ == ChannelBindSent || state_ == ChannelBound)) {
        onChannelBound();
    } else if (method == STUN_REFRESH && state_ == ChannelBound) {
        onRefreshed(message);
    } else {
        TLV_LOG_ERROR("Got response with method " << static_cast<int>(method) << " in state " << state_);
        fail();
    }
}

void TurnLinkElement::onErrorAnswer(StunMessage& message) {
    int code = 0;
    if (stun_message_find_error(&message, &code) != STUN_MESSAGE_RETURN_SUCCESS) {
        TLV_LOG_WARN_LIMITED("Failed to get error code from STUN ERROR. Skipping");
        return;
    }
    // The new realm and nonce must be adopted before the next request is built, since that request
    // is signed with them. Other error codes skip this step.
    if ((code == kUnauthorized || code == kStaleNonce) && !transactions_->adoptChallenge(message)) {
        TLV_LOG_ERROR("TURN server sent an unusable REALM or NONCE with code " << code);
        fail();
        return;
    }
    // Just the first 401 is a challenge. One that answers the authenticated allocate finds another
    // state and ends in fail() below, so refused credentials do not cause an endless loop.
    if (code == kUnauthorized && state_ == AllocateSent) {
        state_ = AuthenticatedAllocateSent;
        sendRequest(transactions_->allocate(kRequestedLifetimeSeconds));
        return;
    }
    // The comparison relies on the order of the state enum. A stale nonce during the authenticated
    // allocate is not retried and fails the link.
    if (code == kStaleNonce && state_ >= ChannelBindSent) {
        // The server's nonce expired: repeat the same request with the nonce it sent now.
        TLV_LOG_NOTE("TURN nonce is stale, retrying with the new one");
        // The method of the error tells which request was refused; whatever is not a refresh was a
        // channel bind.
        if (stun_message_get_method(&message) == STUN_REFRESH)
            refreshAllocation();
        else
            refreshChannel();
        return;
    }
    TLV_LOG_ERROR("Got error from TURN server with code " << code);
    fail();
}

// Reads the allocate answer for its lifetime, schedules the allocation refresh from it and goes
// straight on to bind the channel. The relayed and mapped addresses are needed for the parse but
// are not kept.
void TurnLinkElement::onAllocated(StunMessage& message) {
    sockaddr_storage relayed{};
    sockaddr_storage mapped{};
    socklen_t relayedLength = sizeof relayed;
    socklen_t mappedLength = sizeof mapped;
    std::uint32_t bandwidth = 0;
    std::uint32_t lifetime = 0;
    const StunUsageTurnReturn result =
        stun_usage_turn_process(&message, &relayed, &relayedLength, &mapped, &mappedLength, nullptr, nullptr,
                                &bandwidth, &lifetime, STUN_USAGE_TURN_COMPATIBILITY_RFC5766);
    if (result != STUN_USAGE_TURN_RETURN_MAPPED_SUCCESS) {
        TLV_LOG_WARN("Invalid ALLOCATE response: " << static_cast<int>(result));
        fail();
        return;
    }
    retransmission_->cancel();
    armRefresh(*allocationRefresh_, refreshWaitSeconds(lifetime), &TurnLinkElement::refreshAllocation);
    // Set before the bind goes out, because onResponse() and the stale nonce retry both judge by
    // it. refreshChannel() serves the first bind as well as the later ones.
    state_ = ChannelBindSent;
    refreshChannel();
}

// Handles the first bind and every refresh of it; just the first tells the layer above, so that
// ICE checks are not started again. The wait is a constant because the bind answer is not read for
// a lifetime.
void TurnLinkElement::onChannelBound() {
    retransmission_->cancel();
    const bool first = state_ != ChannelBound;
    state_ = ChannelBound;
    armRefresh(*channelRefresh_, kChannelRefreshSeconds, &TurnLinkElement::refreshChannel);
    if (first)
        notifyConnected();
    else
        TLV_LOG_NOTE("TURN channel refreshed");
    // Comes after the change to ChannelBound: an allocation refresh that fell due during the first
    // bind would have its answer rejected in any earlier state.
    sendWaitingRefresh();
}

// The server may grant a different lifetime each time, so the next refresh is computed from this
// answer and not from the value requested.
void TurnLinkElement::onRefreshed(StunMessage& message) {
    retransmission_->cancel();
    std::uint32_t lifetime = 0;
    if (stun_usage_turn_refresh_process(&message, &lifetime, STUN_USAGE_TURN_COMPATIBILITY_RFC5766) ==
        STUN_USAGE_TURN_RETURN_ERROR) {
        fail();
        return;
    }
    TLV_LOG_NOTE("TURN allocation refreshed, lifetime " << lifetime);
    armRefresh(*allocationRefresh_, refreshWaitSeconds(lifetime), &TurnLinkElement::refreshAllocation);
    sendWaitingRefresh();
}

// Sends one waiting refresh per answer, oldest first. If a channel refresh is out when the
// allocation refresh falls due, the latter is queued and goes out from onChannelBound(); its own
// answer then releases the next.
void TurnLinkElement::sendWaitingRefresh() {
    if (waitingRefreshes_.empty())
        return;
    const auto action = waitingRefreshes_.front();
    waitingRefreshes_.pop_front();
    (this->*action)();
}

// Refreshes ahead of expiry by the margin. A lifetime no longer than the margin gives 0, since the
// unsigned subtraction would otherwise wrap to a huge wait.
std::uint32_t TurnLinkElement::refreshWaitSeconds(std::uint32_t lifetimeSeconds) {
    return lifetimeSeconds > kRefreshMarginSeconds ? lifetimeSeconds - kRefreshMarginSeconds : 0;
}

// The wait is multiplied in 64 bits and capped for the timer's 32-bit milliseconds: 3,000,000
// seconds would be 3,000,000,000 ms and becomes 2,147,483,647, about 24.8 days. A refresh that
// comes early is fine, an overflowed wait is not.
void TurnLinkElement::armRefresh(netio::DeadlineTimer& timer, std::uint32_t waitSeconds,
                                 void (TurnLinkElement::*action)()) {
    // The timers are the element's own: their handlers never run after it is gone.
    timer.start(
        [this, action] {
            // Allocation and channel refreshes can fall due together; one request is out at a time.
            if (retransmission_->pending())
                waitingRefreshes_.push_back(action);
            else
                (this->*action)();
        },
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{waitSeconds} * 1000,
                                                         std::numeric_limits<std::int32_t>::max())));
}

// Each refresh is a new transaction: a server may treat a repeated transaction id as a retransmission.
void TurnLinkElement::refreshAllocation() {
    sendRequest(transactions_->refresh(kRequestedLifetimeSeconds));
}

void TurnLinkElement::refreshChannel() {
    sendRequest(transactions_->channelBind(peer_, kChannelNumber));
}

// On false the packet has already been released, so the caller must neither send nor release it
// again.
bool TurnLinkElement::frame(netio::NetworkPacket& packet) {
    if (frameChannelData(packet, kChannelNumber, pool_->chunkSize()))
        return true;
    TLV_LOG_WARN("Packet too large for TURN ChannelData, dropped");
    pool_->release(packet);
    return false;
}

void TurnLinkElement::send(netio::NetworkPacket packet) {
    if (frame(packet))
        sendDown(packet);
}

void TurnLinkElement::send(PacketBatch& packets) {
    // Closes the gaps left by dropped packets and keeps the order: if the second of three is too
    // large, the third moves to index 1 and the batch shrinks to 2.
    std::size_t kept = 0;
    for (netio::NetworkPacket& packet : packets) {
        if (frame(packet))
            packets[kept++] = packet;
    }
    packets.resize(kept);
    sendDown(packets);
}

// The socket's code is not passed on, so the layer above sees GeneralFailure even for an
// unreachable port.
void TurnLinkElement::onSocketError(int) {
    fail();
}

// Stops the request in flight before reporting, because the callback may lead the owner to close
// this element. The refresh timers are left to close().
void TurnLinkElement::fail() {
    retransmission_->cancel();
    reportError(GeneralFailure);
}

void TurnLinkElement::close() {
    retransmission_->cancel();
    allocationRefresh_->cancel();
    channelRefresh_->cancel();
    waitingRefreshes_.clear();
    // The destructor also comes through here, possibly without configure() ever having created the
    // transactions.
    if (transactions_)
        transactions_->forgetOpenRequest();
}

}  // namespace tlv::comm
