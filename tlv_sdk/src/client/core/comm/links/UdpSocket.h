#pragma once

#include "tlv_sdk/src/client/core/comm/links/NetworkingElement.h"
#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"
#include "tlv_sdk/src/common/netio/QoSInternal.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tlv::comm {

// The bottom of a UDP media link. Connected mode: one remote endpoint, received data goes to
// the packet callback. Unconnected mode: data goes to the receive-from callback with its sender.
// Everything runs on the io_context's thread; sends are synchronous. A batch leaves in as few
// system calls as the system takes it in.
class UdpSocket : public NetworkingElement {
public:
    static constexpr std::size_t kReceiveBufferSize = 1792;
    using Endpoint = boost::asio::ip::udp::endpoint;
    using ReceiveFromCallback = std::function<void(const std::uint8_t*, unsigned, const Endpoint&)>;

    UdpSocket(boost::asio::io_context& ioContext, std::shared_ptr<netio::PacketPool> pool,
              netio::MediaTrafficClass trafficClass = netio::MediaTrafficClass::Audio);
    ~UdpSocket() override;

    // Opens at once for a literal address, otherwise resolves host first.
    void resolveAndConnect(const std::string& host, std::uint16_t port);
    void connectTo(const Endpoint& endpoint, bool connectedMode);

    void send(netio::NetworkPacket packet);
    // Like send for each packet, in order: a packet that fails is logged and the rest still go.
    // Every packet returns to the pool; the batch is left empty.
    void send(PacketBatch& packets);
    void sendTo(netio::NetworkPacket packet, const Endpoint& endpoint);
    void sendBytesTo(const std::uint8_t* bytes, std::size_t length, const Endpoint& endpoint);
    void setReceiveFromCallback(ReceiveFromCallback callback) { receiveFrom_ = std::move(callback); }

    void close() override;

    Endpoint localEndpoint() const;

private:
    void open(const Endpoint& endpoint);
    void receiveNext();
    void onReceived(const boost::system::error_code& error, std::size_t bytes);
    void sendTogether(const PacketBatch& packets);

    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::resolver resolver_;
    std::shared_ptr<netio::PacketPool> pool_;
    std::shared_ptr<netio::QoSInternal> qos_;
    std::array<std::uint8_t, kReceiveBufferSize> receiveBuffer_{};
    bool stopped_ = false;
    bool connectedMode_ = true;
    ReceiveFromCallback receiveFrom_;
    Endpoint sender_;
    // The system call's descriptions of a batch, kept so that batches do not allocate.
    std::vector<mmsghdr> messages_;
    std::vector<iovec> pieces_;
    // Receive completions still queued after the socket is gone find this expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tlv::comm
