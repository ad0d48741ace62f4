/*
 * Moves packets between a UDP socket and its owner's callbacks, and takes over the pooled packets
 * it is given to send. Opening leads through open(), which starts a chain of receives where each
 * one is started after the previous has been handled. Sends go straight to the system on the
 * calling thread; what the full send buffer refuses stays in waiting_ until the io_context reports
 * room. sendMutex_ guards that queue and the batch arrays, and asynchronous handlers check a weak
 * reference to alive_ before they touch the object.
 */
#include "tlv_sdk/src/client/core/comm/links/UdpSocket.h"

#include "tlv_sdk/src/common/Log.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>

#include <cerrno>
#include <sstream>

namespace tlv::comm {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {
std::string endpointText(const UdpSocket::Endpoint& endpoint) {
    std::ostringstream text;
    text << endpoint;
    return text.str();
}
}  // namespace

UdpSocket::UdpSocket(asio::io_context& ioContext, std::shared_ptr<netio::PacketPool> pool,
                     netio::MediaTrafficClass trafficClass)
    : socket_(ioContext), resolver_(ioContext), pool_(std::move(pool)), qos_(netio::QoSInternal::create(trafficClass)) {}

UdpSocket::~UdpSocket() {
    *alive_ = false;
    // close() empties this list, so packets are not released twice when it ran before.
    for (netio::NetworkPacket& packet : waiting_)
        pool_->release(packet);
}

// A numeric address is opened at once, so the connected or error callback can run before this
// returns. A host name goes through the resolver and is opened later from its handler.
void UdpSocket::resolveAndConnect(const std::string& host, std::uint16_t port) {
    error_code parseError;
    const auto address = asio::ip::make_address(host, parseError);
    if (!parseError) {
        open(Endpoint(address, port));
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    resolver_.async_resolve(host, std::to_string(port),
                            [this, alive](const error_code& error, const asio::ip::udp::resolver::results_type& results) {
                                // The expiry test has to come first, since stopped_ is itself a
                                // member of the object that may be gone. An aborted lookup is the
                                // result of close() and is not reported.
                                if (alive.expired() || stopped_ || error == asio::error::operation_aborted)
                                    return;
                                if (error || results.empty()) {
                                    TLV_LOG_ERROR("Failed to resolve hostname : " << error.message());
                                    reportError(GeneralFailure);
                                    return;
                                }
                                // Only the first resolved endpoint is tried.
                                open(results.begin()->endpoint());
                            });
}

// Without connected mode the socket takes datagrams from any sender and hands them to receiveFrom_
// with the sender's endpoint; sending then needs sendTo() or sendBytesTo(), which name the
// destination.
void UdpSocket::connectTo(const Endpoint& endpoint, bool connectedMode) {
    connectedMode_ = connectedMode;
    open(endpoint);
}

// The send buffer keeps the system's size: a datagram leaves at once anyway, and a buffer of 0
// here is the minimum of a few kilobytes, so a burst would wait after two or three packets.
void UdpSocket::open(const Endpoint& endpoint) {
    // One error variable runs through open, bind and connect, so the first failure skips the later
    // steps and is the one logged.
    error_code error;
    const auto protocol = endpoint.protocol();
    socket_.open(protocol, error);
    // The local side takes the remote endpoint's family: an IPv6 peer needs an IPv6 socket.
    if (!error)
        socket_.bind(Endpoint(protocol, 0), error);
    // Connecting a UDP socket sends nothing. It fixes the remote endpoint, which the send() path
    // relies on because it passes no address.
    if (!error && connectedMode_)
        socket_.connect(endpoint, error);
    if (error) {
        TLV_LOG_WARN("socket error: " << error.message());
        error_code ignored;
        socket_.close(ignored);
        reportError(GeneralFailure);
        return;
    }
    qos_->addSocket(socket_.native_handle(), *endpoint.data());
    TLV_LOG_NOTE("UDP connection created from " << endpointText(localEndpoint()) << " to " << endpointText(endpoint));
    // The receive is pending before the owner hears of the connection, so a callback that closes
    // the socket also cancels it.
    receiveNext();
    notifyConnected();
}

// On failure this gives a default endpoint and does not throw.
UdpSocket::Endpoint UdpSocket::localEndpoint() const {
    error_code error;
    return socket_.local_endpoint(error);
}

// One receive at a time: receiveBuffer_ and sender_ are shared, so the next may start only when
// the last datagram has been handled.
void UdpSocket::receiveNext() {
    std::weak_ptr<bool> alive = alive_;
    socket_.async_receive_from(asio::buffer(receiveBuffer_), sender_,
                               [this, alive](const error_code& error, std::size_t bytes) {
                                   if (!alive.expired())
                                       onReceived(error, bytes);
                               });
}

void UdpSocket::onReceived(const error_code& error, std::size_t bytes) {
    if (stopped_ || error == asio::error::operation_aborted)
        return;
    if (!error) {
        // The callbacks get a pointer into receiveBuffer_, valid only until they return, as the
        // next receive overwrites it.
        if (connectedMode_)
            passUp(receiveBuffer_.data(), static_cast<unsigned>(bytes));
        else if (receiveFrom_)
            receiveFrom_(receiveBuffer_.data(), static_cast<unsigned>(bytes), sender_);
        // Tested again because the callback may have closed the socket.
        if (!stopped_)
            receiveNext();
        return;
    }
    if (error == asio::error::connection_refused || error == asio::error::connection_reset) {
        // The system's report of an ICMP port unreachable; the socket itself still works.
        receiveNext();
        reportError(RemotePortUnreachable);
        return;
    }
    // Any other error ends the chain: no further receive is started.
    TLV_LOG_ERROR("Got error while receiving data: " << error.message());
    reportError(GeneralFailure);
}

void UdpSocket::send(netio::NetworkPacket packet) {
    sendInOrder(&packet, 1);
}

void UdpSocket::send(PacketBatch& packets) {
    // The packets now belong to the socket, sent or queued, so the batch is cleared to keep the
    // caller from using them again.
    sendInOrder(packets.data(), packets.size());
    packets.clear();
}

// Every packet ends up either released or in waiting_. If 3 of 5 are taken, the first three go
// back to the pool and the last two are queued. On a stopped socket all count as taken and are
// released unsent.
void UdpSocket::sendInOrder(netio::NetworkPacket* packets, std::size_t count) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    std::size_t taken = count;
    if (stopped_)
        TLV_LOG_WARN("Trying to send packet on stopped UdpSocket");
    else if (waiting_.empty())
        taken = sendWhatFits(packets, count);
    else
        taken = 0;
    for (std::size_t i = 0; i < taken; ++i)
        pool_->release(packets[i]);
    if (taken < count) {
        waiting_.insert(waiting_.end(), packets + taken, packets + count);
        waitForRoom();
    }
}

std::size_t UdpSocket::sendWhatFits(const netio::NetworkPacket* packets, std::size_t count) {
    // A lone packet, as media sent on the sender's own thread is, goes by plain send: building
    // the batch's descriptions and the kernel's walk over them cost more than the call saves.
    const bool lone = count == 1;
    if (!lone) {
        // Fresh zeroed headers carry no destination, so the batch goes to the connected endpoint.
        // pieces_ gets its full size before the loop, because the headers keep pointers to its
        // elements.
        messages_.assign(count, mmsghdr{});
        pieces_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            pieces_[i] = iovec{packets[i].data, packets[i].length};
            messages_[i].msg_hdr.msg_iov = &pieces_[i];
            messages_[i].msg_hdr.msg_iovlen = 1;
        }
    }
    // The system sends a leading part of what it is given; the first packet it leaves met an
    // error or a full send buffer, which the next call reports.
    std::size_t next = 0;
    // Returns how many leading packets are finished with, sent or given up. With four packets, a
    // call may send two, the next fail on the third, which is skipped, and the last send the
    // fourth: the result is 4.
    while (next < count) {
        const int sent = lone ? sendLone(packets[0])
                              : ::sendmmsg(socket_.native_handle(), messages_.data() + next,
                                           static_cast<unsigned>(count - next), MSG_DONTWAIT);
        if (sent > 0) {
            next += static_cast<std::size_t>(sent);
            continue;
        }
        const error_code error(errno, boost::system::system_category());
        if (error == asio::error::interrupted)
            continue;
        // A full send buffer is no failure: the packets from next onward stay with the caller, to
        // be tried again.
        if (error == asio::error::would_block || error == asio::error::try_again)
            break;
        TLV_LOG_ERROR("Got error in UDP transport send method while sending: " << error.message());
        // Skips the failing packet, so it cannot hold up those behind it.
        ++next;
    }
    return next;
}

// Turns a byte count into a packet count, as sendmmsg reports. Without this a 1200-byte datagram
// would advance the loop by 1200 packets. On -1, errno is left for the caller to read.
int UdpSocket::sendLone(const netio::NetworkPacket& packet) {
    return ::send(socket_.native_handle(), packet.data, packet.length, MSG_DONTWAIT) < 0 ? -1 : 1;
}

// Called with the send mutex held. The wait is started on the io_context's thread, which owns
// the socket's asynchronous operations.
void UdpSocket::waitForRoom() {
    // One wait serves the whole queue, however many sends add to it meanwhile.
    if (waitingForRoom_)
        return;
    waitingForRoom_ = true;
    std::weak_ptr<bool> alive = alive_;
    asio::post(socket_.get_executor(), [this, alive] {
        if (alive.expired())
            return;
        socket_.async_wait(asio::socket_base::wait_write, [this, alive](const error_code& error) {
            if (!alive.expired())
                onRoom(error);
        });
    });
}

void UdpSocket::onRoom(const error_code& error) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    // Reset before the early return and before the waitForRoom() below, which would otherwise do
    // nothing and leave the queue stuck.
    waitingForRoom_ = false;
    // Closing returned the waiting packets to the pool.
    if (stopped_ || error == asio::error::operation_aborted)
        return;
    // The lock is held throughout, so a send() from another thread cannot slip in between the
    // queued packets.
    const std::size_t taken = sendWhatFits(waiting_.data(), waiting_.size());
    for (std::size_t i = 0; i < taken; ++i)
        pool_->release(waiting_[i]);
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(taken));
    if (!waiting_.empty())
        waitForRoom();
}

// The packet is released whether or not the send worked. This path does not use waiting_, so a
// failed datagram is logged and not retried.
void UdpSocket::sendTo(netio::NetworkPacket packet, const Endpoint& endpoint) {
    sendBytesTo(packet.data, packet.length, endpoint);
    pool_->release(packet);
}

void UdpSocket::sendBytesTo(const std::uint8_t* bytes, std::size_t length, const Endpoint& endpoint) {
    error_code error;
    socket_.send_to(asio::buffer(bytes, length), endpoint, 0, error);
    if (error)
        TLV_LOG_ERROR("Got error in UDP transport send method while sending to " << endpointText(endpoint) << ": "
                                                                                   << error.message());
}

void UdpSocket::close() {
    // The mutex is not recursive, so close() must not be called with it held. The error and
    // receive callbacks run without it and may therefore close the socket.
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (stopped_)
        return;
    // Cleared first, so the owner gets no error reports from the shutdown itself.
    clearErrorCallback();
    stopped_ = true;
    for (netio::NetworkPacket& packet : waiting_)
        pool_->release(packet);
    waiting_.clear();
    // Cancelling the lookup and closing the socket end the pending operations; their handlers
    // still run later and return early on the abort error or stopped_.
    resolver_.cancel();
    error_code error;
    socket_.close(error);
    if (error)
        TLV_LOG_WARN("Error closing socket: " << error.message());
}

}  // namespace tlv::comm
