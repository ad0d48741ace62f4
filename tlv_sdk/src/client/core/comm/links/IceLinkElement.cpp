/*
 * Drives one media link through its ICE states and separates STUN from media on the way up. The
 * lower element's connection triggers start(); the management then sends its checks through
 * onManagementSend() and reports to onChecksResult(). Unless the link is aggressive, the owner
 * must call nominate() to go further. Lower errors reach the owner through the connected callback
 * with state Failed, but through the error callback once the link is Selected.
 */
#include "tlv_sdk/src/client/core/comm/links/IceLinkElement.h"

#include "tlv_sdk/src/client/core/comm/links/StunDetection.h"
#include "tlv_sdk/src/common/Log.h"

#include <cstring>
#include <limits>

namespace tlv::comm {

IceLinkElement::IceLinkElement(netio::LinkOwner& owner, MediaTransportType transportType,
                               std::shared_ptr<netio::PacketPool> pool, IceLinkParams params)
    : transportType_(transportType), params_(std::move(params)), management_(owner, ""), pool_(std::move(pool)) {}

IceLinkElement::~IceLinkElement() {
    *alive_ = false;
    management_.close();
    // Lower elements someone else still holds must not call back into this element.
    for (const auto& lower : lowerElements_) {
        lower->setConnectedCallback(nullptr);
        lower->setPacketCallback(nullptr);
        lower->setErrorCallback(nullptr);
    }
}

void IceLinkElement::setLower(std::shared_ptr<NetworkingElement> lower) {
    lower->setErrorCallback([this](int value) { onLowerError(value); });
    lowerElements_.push_back(std::move(lower));
}

void IceLinkElement::start() {
    // alive_ is the last member and so is destroyed first: a handler called while the other
    // members go finds it expired.
    std::weak_ptr<bool> alive = alive_;
    management_.send = [this, alive](const std::uint8_t* bytes, std::size_t length) {
        if (!alive.expired())
            onManagementSend(bytes, length);
    };
    management_.errorHandler = [this, alive](int code) {
        if (!alive.expired())
            onLowerError(code);
    };
    // One unanswered consent check is enough to count as frozen; a count of 0 lifts it.
    management_.consentStateHandler = [this, alive](int unanswered) {
        if (!alive.expired() && frozenStatus_)
            frozenStatus_(unanswered != 0);
    };
    state_ = Checking;
    management_.startChecks(*params_.credentials, params_.controlling, params_.retransmission,
                            [this](bool succeeded) { onChecksResult(succeeded); });
}

void IceLinkElement::receive(const std::uint8_t* bytes, unsigned length) {
    if (looksLikeStun(bytes, length))
        management_.handlePacket(bytes, length, params_.remoteEndpoint);
    else
        passUp(bytes, length);
}

void IceLinkElement::nominate() {
    if (state_ != ChecksPassed)
        return;
    state_ = Nominating;
    management_.nominate();
}

void IceLinkElement::onMediaReceived() {
    // Authenticated media stands in for a consent answer, so a link with incoming media does not
    // look frozen.
    if (management_.state() == IceLinkState::ConsentRunning && management_.consentSender())
        management_.consentSender()->onResponse();
}

void IceLinkElement::close() {
    for (const auto& lower : lowerElements_)
        lower->close();
    management_.close();
}

// Success is read by state: in Checking it proves the link, in Nominating it completes the choice.
// An aggressive link goes from Checking through ChecksPassed to Selected within one call, so the
// owner sees Selected at once.
void IceLinkElement::onChecksResult(bool succeeded) {
    if (!succeeded)
        state_ = Failed;
    else if (state_ == Checking)
        state_ = ChecksPassed;
    else if (state_ == Nominating)
        state_ = Selected;
    if (params_.aggressive && state_ == ChecksPassed)
        state_ = Selected;
    notifyConnected();
}

void IceLinkElement::onLowerError(int value) {
    if (state_ == Selected) {
        // The link is in use: its owner reports the loss.
        reportError(kSelectedLinkFailed);
        return;
    }
    // An unreachable port answers every further check the same way: stop them now, so that
    // the owner hears of the failure once.
    if (value == RemotePortUnreachable)
        close();
    state_ = Failed;
    notifyConnected();
}

void IceLinkElement::onManagementSend(const std::uint8_t* bytes, std::size_t length) {
    netio::NetworkPacket packet;
    // The size test must come before the cast: 65540 would become 4 and the copy would overrun the
    // buffer.
    if (length > std::numeric_limits<std::uint16_t>::max() ||
        !pool_->allocate(static_cast<std::uint16_t>(length), packet)) {
        TLV_LOG_WARN("No packet buffer for an ICE message of " << length << " bytes");
        return;
    }
    std::memcpy(packet.data, bytes, length);
    sendDown(packet);
}

}  // namespace tlv::comm
