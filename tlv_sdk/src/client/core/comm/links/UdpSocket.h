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
#include <mutex>
#include <string>
#include <vector>

namespace tlv::comm {

// The bottom of a UDP media link. Connected mode: one remote endpoint, received data goes to
// the packet callback. Unconnected mode: data goes to the receive-from callback with its sender.
// Everything runs on the io_context's thread, except that connected-mode sends may also come
// from other threads: they leave at once when the system takes them, and what it does not take
// (a full send buffer) waits in order until the io_context's thread sees room. A batch leaves
// in as few system calls as the system takes it in.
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

    // Connected mode, from any thread once connected; the packet returns to the pool.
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
    // Sends in order behind the packets already waiting; takes every packet.
    void sendInOrder(netio::NetworkPacket* packets, std::size_t count);
    // How many of the packets, from the first, the system took or refused for good (logged);
    // it stops at a full send buffer.
    std::size_t sendWhatFits(const netio::NetworkPacket* packets, std::size_t count);
    // 1 when the system took the packet, else -1 with errno set, as sendmmsg answers.
    int sendLone(const netio::NetworkPacket& packet);
    void waitForRoom();
    void onRoom(const boost::system::error_code& error);

    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::resolver resolver_;
    std::shared_ptr<netio::PacketPool> pool_;
    std::shared_ptr<netio::QoSInternal> qos_;
    std::array<std::uint8_t, kReceiveBufferSize> receiveBuffer_{};
    bool stopped_ = false;
    bool connectedMode_ = true;
    ReceiveFromCallback receiveFrom_;
    Endpoint sender_;
    // Guards what senders on several threads share: the state below, the descriptor while it
    // sends, and stopped_ while it closes.
    std::mutex sendMutex_;
    // Packets the system had no room for, oldest first.
    std::vector<netio::NetworkPacket> waiting_;
    bool waitingForRoom_ = false;
    // The system call's descriptions of a batch, kept so that batches do not allocate.
    std::vector<mmsghdr> messages_;
    std::vector<iovec> pieces_;
    // Receive completions still queued after the socket is gone find this expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tlv::comm
