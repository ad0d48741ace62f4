#pragma once

#include "tlv_sdk/src/client/core/comm/links/NetworkingElement.h"
#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"
#include "tlv_sdk/src/common/mediapath/ice/IceCredentials.h"
#include "tlv_sdk/src/common/mediapath/ice/IceLinkManagement.h"
#include "tlv_sdk/src/common/mediapath/ice/LinkOwner.h"
#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"
#include "tlv_sdk/src/common/mediapath/timer/RetransmissionTimer.h"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tlv::comm {

struct IceLinkParams {
    // Where the checks go: the server's media candidate, or the peer's reflexive address.
    boost::asio::ip::udp::endpoint remoteEndpoint;
    std::shared_ptr<netio::IceCredentials> credentials;
    bool controlling = true;
    // A passed check selects the link at once, without a nomination step (peer-to-peer link).
    bool aggressive = false;
    RetransmissionParams retransmission;
};

// The top of a media link: proves the link with ICE checks, tells its owner how far the link
// got (through the connected callback, read state()), sends STUN to the ICE management and
// everything else up as media. Runs on the owner's io_context thread.
class IceLinkElement : public NetworkingElement {
public:
    enum State { Created, Checking, ChecksPassed, Nominating, Selected, Failed };

    // The code of any error of a link that is in use.
    static constexpr int kSelectedLinkFailed = 2005;

    using FrozenStatusCallback = std::function<void(bool frozen)>;

    IceLinkElement(netio::LinkOwner& owner, MediaTransportType transportType, std::shared_ptr<netio::PacketPool> pool,
                   IceLinkParams params);
    ~IceLinkElement() override;

    IceLinkElement(const IceLinkElement&) = delete;
    IceLinkElement& operator=(const IceLinkElement&) = delete;

    // Takes the element below; its errors fail this link (or, once in use, report 2005).
    void setLower(std::shared_ptr<NetworkingElement> lower);
    void setFrozenStatusCallback(FrozenStatusCallback callback) { frozenStatus_ = std::move(callback); }

    // The lower element is connected: the checks begin.
    void start();
    // A packet from the lower element.
    void receive(const std::uint8_t* bytes, unsigned length);
    // Media out through the lower element.
    void send(netio::NetworkPacket packet) { sendDown(packet); }
    // Media out through the lower element in one go; leaves the batch empty.
    void send(PacketBatch& packets) { sendDown(packets); }
    // A media packet on this link passed authentication: the remote side is alive.
    void onMediaReceived();
    void close() override;

    // The owner chose this link among those whose checks passed: nominate it.
    void nominate();
    // Consent freshness is started by the owner through the management.
    IceLinkManagement& management() { return management_; }
    State state() const { return state_; }
    MediaTransportType transportType() const { return transportType_; }
    const IceLinkParams& params() const { return params_; }

private:
    void onChecksResult(bool succeeded);
    void onLowerError(int value);
    void onManagementSend(const std::uint8_t* bytes, std::size_t length);

    State state_ = Created;
    const MediaTransportType transportType_;
    const IceLinkParams params_;
    IceLinkManagement management_;
    std::vector<std::shared_ptr<NetworkingElement>> lowerElements_;
    std::shared_ptr<netio::PacketPool> pool_;
    FrozenStatusCallback frozenStatus_;
    // The consent sender's queued work may still call back after the element is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tlv::comm
