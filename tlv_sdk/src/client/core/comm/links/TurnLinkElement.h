#pragma once

#include "tlv_sdk/src/client/core/comm/links/NetworkingElement.h"
#include "tlv_sdk/src/client/core/comm/links/TurnTransactions.h"
#include "tlv_sdk/src/common/mediapath/ice/LinkOwner.h"
#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"
#include "tlv_sdk/src/common/mediapath/timer/DeadlineTimer.h"
#include "tlv_sdk/src/common/mediapath/timer/RetransmissionTimer.h"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tlv::comm {

struct TurnServerCredentials {
    std::string userName;
    std::string password;
};

// Relays a media link through a TURN server: allocates with long-term credentials, binds one
// channel to the peer, keeps both alive and from then on frames every packet as ChannelData.
// Sits between a socket (below) and the ICE element (above); runs on the owner's io_context
// thread, with the owner's timers.
class TurnLinkElement : public NetworkingElement {
public:
    static constexpr std::uint16_t kChannelNumber = 0x4000;
    static constexpr std::uint32_t kRequestedLifetimeSeconds = 300;
    static constexpr std::uint32_t kChannelRefreshSeconds = 541;
    // Refreshes go out this long before the allocation would expire.
    static constexpr std::uint32_t kRefreshMarginSeconds = 59;

    enum State { Created, AllocateSent, AuthenticatedAllocateSent, ChannelBindSent, ChannelBound };

    TurnLinkElement(netio::LinkOwner& owner, std::shared_ptr<netio::PacketPool> pool);
    ~TurnLinkElement() override;

    void configure(const TurnServerCredentials& credentials, const boost::asio::ip::udp::endpoint& peer,
                   RetransmissionParams params);

    void onSocketConnected();
    void onSocketPacket(const std::uint8_t* bytes, unsigned length);
    // Any failure of the socket below fails the relayed link.
    void onSocketError(int value);
    void send(netio::NetworkPacket packet);
    // Frames each packet; those too large are dropped, the rest go down together.
    void send(PacketBatch& packets);
    void close() override;

    State state() const { return state_; }

private:
    void sendRequest(std::vector<std::uint8_t> request);
    void onStunMessage(const std::uint8_t* bytes, unsigned length);
    void onResponse(StunMessage& message);
    void onErrorAnswer(StunMessage& message);
    void onAllocated(StunMessage& message);
    void onChannelBound();
    void onRefreshed(StunMessage& message);
    static std::uint32_t refreshWaitSeconds(std::uint32_t lifetimeSeconds);
    void armRefresh(netio::DeadlineTimer& timer, std::uint32_t waitSeconds, void (TurnLinkElement::*action)());
    void sendWaitingRefresh();
    void refreshAllocation();
    void refreshChannel();
    void fail();
    // Puts the ChannelData header in front; false when it does not fit and the packet was released.
    bool frame(netio::NetworkPacket& packet);

    std::shared_ptr<netio::PacketPool> pool_;
    std::unique_ptr<TurnTransactions> transactions_;
    boost::asio::ip::udp::endpoint peer_;
    RetransmissionParams params_;
    State state_ = Created;
    std::vector<std::uint8_t> request_;
    std::shared_ptr<RetransmissionTimer> retransmission_;
    std::unique_ptr<netio::DeadlineTimer> allocationRefresh_;
    std::unique_ptr<netio::DeadlineTimer> channelRefresh_;
    std::deque<void (TurnLinkElement::*)()> waitingRefreshes_;
    // Retransmissions still queued after the element is gone find this expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tlv::comm
