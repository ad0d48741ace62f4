#pragma once

#include "tlv_sdk/src/common/mediapath/ice/ConsentFreshnessSender.h"
#include "tlv_sdk/src/common/mediapath/ice/IceConnectivityChecker.h"
#include "tlv_sdk/src/common/mediapath/ice/IceCredentials.h"
#include "tlv_sdk/src/common/mediapath/ice/IceResponder.h"
#include "tlv_sdk/src/common/mediapath/ice/LinkOwner.h"
#include "tlv_sdk/src/common/mediapath/timer/RetransmissionTimer.h"

#include <boost/asio/ip/udp.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tlv::comm {

enum class IceLinkState : int {
    Checking = 0,
    CheckSucceeded = 1,
    Nominating = 2,
    Nominated = 3,
    ConsentRunning = 4,
    Idle = 5,  // created or closed, not checking: packets are ignored
};

// Drives the ICE work of one link: retransmits the connectivity check, answers the other
// side's checks, nominates the link and hands it over to consent freshness. Runs on the
// owner's io_context thread.
class IceLinkManagement {
public:
    using SendFunction = netio::ConsentFreshnessSender::SendFunction;
    using ResultHandler = std::function<void(bool succeeded)>;

    static constexpr int kMaxUnansweredConsentChecks = 50;

    IceLinkManagement(netio::LinkOwner& owner, std::string name);
    ~IceLinkManagement();

    IceLinkManagement(const IceLinkManagement&) = delete;
    IceLinkManagement& operator=(const IceLinkManagement&) = delete;

    // Assigned by the link element before startChecks.
    SendFunction send;
    netio::ConsentFreshnessSender::ErrorHandler errorHandler;
    netio::ConsentFreshnessSender::StateHandler consentStateHandler;

    // The result handler hears true when a check (and later the nominating check) succeeds,
    // false when the retransmission schedule runs out.
    void startChecks(const netio::IceCredentials& credentials, bool controlling, RetransmissionParams params,
                     ResultHandler resultHandler);
    // For STUN packets only (at least 20 bytes, first byte below 2, magic cookie).
    void handlePacket(const std::uint8_t* bytes, std::size_t length, const boost::asio::ip::udp::endpoint& source);
    void nominate();
    void startConsentFreshness();
    // Stops everything for good: no more checks or consent requests, STUN is ignored.
    void close();

    IceLinkState state() const { return state_; }
    const std::string& name() const { return name_; }
    // The consent sender once consent freshness runs, for answers seen on media packets.
    const std::shared_ptr<netio::ConsentFreshnessSender>& consentSender() const { return consentSender_; }

private:
    void resend();
    void onCheckSucceeded();

    netio::LinkOwner& owner_;
    std::shared_ptr<RetransmissionTimer> retransmissionTimer_;
    std::unique_ptr<netio::IceResponder> responder_;
    std::shared_ptr<netio::IceConnectivityChecker> checker_;
    std::shared_ptr<netio::ConsentFreshnessSender> consentSender_;
    ResultHandler resultHandler_;
    const std::string name_;
    std::vector<std::uint8_t> request_;
    IceLinkState state_ = IceLinkState::Idle;
};

}  // namespace tlv::comm
