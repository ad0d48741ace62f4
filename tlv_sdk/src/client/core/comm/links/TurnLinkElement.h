#pragma once

#include "tlv_sdk/src/client/core/comm/links/NetworkingElement.h"
#include "tlv_sdk/src/client/core/comm/links/TurnTransactions.h"
#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"
#include "tlv_sdk/src/common/mediapath/timer/RetransmissionTimer.h"
#include "tlv_sdk/src/common/mediapath/timer/TimeScale.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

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
// Sits between a socket (below) and the ICE element (above); runs on the io_context's thread.
class TurnLinkElement : public NetworkingElement {
public:
    static constexpr std::uint16_t kChannelNumber = 0x4000;
    static constexpr std::uint32_t kRequestedLifetimeSeconds = 300;
    static constexpr std::uint32_t kChannelRefreshSeconds = 541;
    // Refreshes go out this long before the allocation would expire.
    static constexpr std::uint32_t kRefreshMarginSeconds = 59;

    enum State { Created, AllocateSent, AuthenticatedAllocateSent, ChannelBindSent, ChannelBound };

    // `refreshScale` stretches the refresh waits (tests shorten them).
    TurnLinkElement(boost::asio::io_context& ioContext, std::shared_ptr<netio::PacketPool> pool,
                    netio::TimeScale refreshScale = {});
    ~TurnLinkElement() override;

    void configure(const TurnServerCredentials& credentials, const boost::asio::ip::udp::endpoint& peer,
                   RetransmissionParams params);

    void onSocketConnected();
    void onSocketPacket(const std::uint8_t* bytes, unsigned length);
    // Any failure of the socket below fails the relayed link.
    void onSocketError(int value);
    void send(netio::NetworkPacket packet);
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
    void armRefresh(boost::asio::steady_timer& timer, std::uint32_t waitSeconds, void (TurnLinkElement::*action)());
    void sendWaitingRefresh();
    void refreshAllocation();
    void refreshChannel();
    void fail();

    std::shared_ptr<netio::PacketPool> pool_;
    netio::TimeScale refreshScale_;
    std::unique_ptr<TurnTransactions> transactions_;
    boost::asio::ip::udp::endpoint peer_;
    RetransmissionParams params_;
    State state_ = Created;
    std::vector<std::uint8_t> request_;
    std::shared_ptr<RetransmissionTimer> retransmission_;
    boost::asio::steady_timer allocationRefresh_;
    boost::asio::steady_timer channelRefresh_;
    std::deque<void (TurnLinkElement::*)()> waitingRefreshes_;
    // Timer completions still queued after the element is gone find this expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tlv::comm
