#pragma once

#include "tlv_sdk/src/common/mediapath/packet/NetworkPacket.h"
#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace tlv::netio {

using TlsConnection = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// Moves whole packets over one TLS-over-TCP connection. Management framing puts a 4-byte
// big-endian length before each packet; media-channel framing carries TURN ChannelData and
// STUN messages, which delimit themselves. Every way the connection can end reaches the
// owner as one closed notification; a local close gives none.
// All work except send() and close() runs on the io_context's thread.
class BaseManagementStream : public std::enable_shared_from_this<BaseManagementStream> {
public:
    using DataHandler = std::function<void(const std::uint8_t* data, std::uint32_t length)>;
    using ClosedHandler = std::function<void()>;
    using HandshakeHandler = std::function<void(const boost::system::error_code& error)>;

    static constexpr std::size_t kHeaderSize = 4;
    static constexpr std::size_t kMaxBodySize = 4092;
    // Beyond this many waiting packets the queue is cut back to the one being written.
    static constexpr std::size_t kMaxQueuedPackets = 70;

    BaseManagementStream(boost::asio::io_context& ioContext, std::shared_ptr<PacketPool> pool,
                         std::shared_ptr<TlsConnection> connection,
                         std::chrono::milliseconds dropReportPeriod = std::chrono::seconds(3));
    virtual ~BaseManagementStream();

    BaseManagementStream(const BaseManagementStream&) = delete;
    BaseManagementStream& operator=(const BaseManagementStream&) = delete;

    TlsConnection& connection() { return *connection_; }

    void handshake(HandshakeHandler handler);
    void startReading();
    // Any thread; the stream owns the packet from here on and returns it to the pool.
    void send(NetworkPacket packet);
    // Idempotent; gives no closed notification.
    void close();
    // Starts (no error, 0) and continues the periodic report of dropped packets.
    void reportDrops(const boost::system::error_code& error, std::uint64_t lastReported);

    void setMediaChannel(bool mediaChannel) { mediaChannel_ = mediaChannel; }
    void setDataHandler(DataHandler handler) { dataHandler_ = std::move(handler); }
    void setClosedHandler(ClosedHandler handler) { closedHandler_ = std::move(handler); }

private:
    void enqueue(NetworkPacket packet);
    void writeFront();
    void onWritten(const boost::system::error_code& error);
    void onHeader(const boost::system::error_code& error);
    void onBody(const boost::system::error_code& error, std::size_t bodyLength);
    // Bytes to read after the header, or nothing when the connection must end.
    bool bodyLengthOf(std::size_t& bodyLength) const;
    void deliver(const std::uint8_t* data, std::uint32_t length);
    void onSocketError(const boost::system::error_code& error);
    void notifyClosed();

    boost::asio::io_context& ioContext_;
    std::shared_ptr<TlsConnection> connection_;
    // The header and the body form one area, so media-channel packets reach the handler whole.
    std::array<std::uint8_t, kHeaderSize + kMaxBodySize> receiveArea_{};
    std::array<std::uint8_t, kHeaderSize> transmitHeader_{};
    std::deque<NetworkPacket> sendQueue_;
    std::shared_ptr<PacketPool> pool_;
    bool closed_ = false;
    DataHandler dataHandler_;
    ClosedHandler closedHandler_;
    std::uint64_t dropped_ = 0;
    boost::asio::steady_timer dropReportTimer_;
    std::chrono::milliseconds dropReportPeriod_;
    bool mediaChannel_ = false;
};

}  // namespace tlv::netio
