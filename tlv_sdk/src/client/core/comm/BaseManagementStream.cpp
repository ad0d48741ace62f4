#include "tlv_sdk/src/client/core/comm/BaseManagementStream.h"

#include "tlv_sdk/src/common/Log.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>

#include <cstring>
#include <exception>
#include <ostream>

namespace tlv::netio {
namespace {

// " [0x...]": which stream a log line comes from.
struct Identity {
    const void* stream;
};

std::ostream& operator<<(std::ostream& out, Identity identity) {
    return out << " [" << identity.stream << "]";
}

constexpr std::uint8_t kChannelDataBit = 0x40;

// Texts that show the peer speaks HTTP rather than the management protocol.
bool looksLikeHttp(const std::uint8_t* header) {
    static const char* const kHttpStarts[] = {"GET ", "HEAD", "POST", "CONN"};
    for (const char* start : kHttpStarts) {
        if (std::memcmp(header, start, BaseManagementStream::kHeaderSize) == 0)
            return true;
    }
    return false;
}

std::uint32_t readBigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

std::uint32_t readBigEndian16(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 8) | std::uint32_t{bytes[1]};
}

// How a connection ordinarily ends; these are not worth an error line.
bool isOrdinaryEnd(const boost::system::error_code& error) {
    return error == boost::asio::error::eof || error == boost::asio::error::connection_aborted ||
           error == boost::asio::error::broken_pipe || error == boost::asio::error::connection_reset ||
           error == boost::asio::ssl::error::stream_truncated;
}

}  // namespace

BaseManagementStream::BaseManagementStream(boost::asio::io_context& ioContext, std::shared_ptr<PacketPool> pool,
                                           std::shared_ptr<TlsConnection> connection,
                                           std::chrono::milliseconds dropReportPeriod)
    : ioContext_(ioContext),
      connection_(std::move(connection)),
      pool_(std::move(pool)),
      dropReportTimer_(ioContext),
      dropReportPeriod_(dropReportPeriod) {}

BaseManagementStream::~BaseManagementStream() {
    close();
    for (NetworkPacket& packet : sendQueue_)
        pool_->release(packet);
}

void BaseManagementStream::handshake(HandshakeHandler handler) {
    connection_->async_handshake(
        boost::asio::ssl::stream_base::client,
        [self = shared_from_this(), handler = std::move(handler)](const boost::system::error_code& error) {
            handler(error);
        });
}

void BaseManagementStream::send(NetworkPacket packet) {
    boost::asio::post(ioContext_, [self = shared_from_this(), packet]() { self->enqueue(packet); });
}

void BaseManagementStream::enqueue(NetworkPacket packet) {
    if (closed_) {
        pool_->release(packet);
        return;
    }
    const std::size_t waiting = sendQueue_.size();
    if (waiting > kMaxQueuedPackets) {
        // The front packet is being written and must stay.
        while (sendQueue_.size() > 1) {
            pool_->release(sendQueue_.back());
            sendQueue_.pop_back();
        }
        dropped_ += waiting - 1;
    }
    sendQueue_.push_back(packet);
    if (waiting == 0)
        writeFront();
}

void BaseManagementStream::writeFront() {
    const NetworkPacket& packet = sendQueue_.front();
    auto onWritten = [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        self->onWritten(error);
    };
    if (mediaChannel_) {
        boost::asio::async_write(*connection_, boost::asio::buffer(packet.data, packet.length), onWritten);
        return;
    }
    const std::uint32_t length = packet.length;
    transmitHeader_ = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                       static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    const std::array<boost::asio::const_buffer, 2> buffers{boost::asio::buffer(transmitHeader_),
                                                           boost::asio::buffer(packet.data, packet.length)};
    boost::asio::async_write(*connection_, buffers, onWritten);
}

void BaseManagementStream::onWritten(const boost::system::error_code& error) {
    if (!sendQueue_.empty()) {
        pool_->release(sendQueue_.front());
        sendQueue_.pop_front();
    }
    if (error) {
        onSocketError(error);
        return;
    }
    if (!sendQueue_.empty())
        writeFront();
}

void BaseManagementStream::startReading() {
    boost::asio::async_read(*connection_, boost::asio::buffer(receiveArea_.data(), kHeaderSize),
                            [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                self->onHeader(error);
                            });
}

bool BaseManagementStream::bodyLengthOf(std::size_t& bodyLength) const {
    const std::uint8_t* header = receiveArea_.data();
    if (!mediaChannel_) {
        if (looksLikeHttp(header))
            return false;
        bodyLength = readBigEndian32(header);
        return true;
    }
    if ((header[0] & kChannelDataBit) != 0) {
        const std::size_t dataLength = readBigEndian16(header + 2);
        bodyLength = dataLength + (4 - dataLength % 4) % 4;
        return true;
    }
    if (header[0] == 0 || header[0] == 1) {
        // The STUN length excludes the 20-byte header, of which 4 bytes are read already.
        bodyLength = readBigEndian16(header + 2) + 16;
        return true;
    }
    TLV_LOG_WARN("Unknown message type in media channel");
    return false;
}

void BaseManagementStream::onHeader(const boost::system::error_code& error) {
    if (error) {
        onSocketError(error);
        return;
    }
    std::size_t bodyLength = 0;
    if (!bodyLengthOf(bodyLength)) {
        notifyClosed();
        return;
    }
    if (bodyLength > kMaxBodySize) {
        TLV_LOG_ERROR("Incorrect size of next packet: " << bodyLength << Identity{this});
        notifyClosed();
        return;
    }
    boost::asio::async_read(
        *connection_, boost::asio::buffer(receiveArea_.data() + kHeaderSize, bodyLength),
        [self = shared_from_this(), bodyLength](const boost::system::error_code& error, std::size_t) {
            self->onBody(error, bodyLength);
        });
}

void BaseManagementStream::onBody(const boost::system::error_code& error, std::size_t bodyLength) {
    if (error) {
        onSocketError(error);
        return;
    }
    if (mediaChannel_)
        deliver(receiveArea_.data(), static_cast<std::uint32_t>(bodyLength + kHeaderSize));
    else
        deliver(receiveArea_.data() + kHeaderSize, static_cast<std::uint32_t>(bodyLength));
    startReading();
}

void BaseManagementStream::deliver(const std::uint8_t* data, std::uint32_t length) {
    if (!dataHandler_)
        return;
    try {
        dataHandler_(data, length);
    } catch (const std::exception& exception) {
        TLV_LOG_ERROR("Got exception in onData handler: " << exception.what() << Identity{this});
        notifyClosed();
    } catch (...) {
        TLV_LOG_ERROR("Unknown software exception " << static_cast<const void*>(this) << Identity{this});
        notifyClosed();
    }
}

void BaseManagementStream::onSocketError(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted)
        return;
    if (connection_->lowest_layer().is_open() && !isOrdinaryEnd(error))
        TLV_LOG_ERROR("Socket operation failed with code " << error.message() << Identity{this});
    if (!closed_)
        notifyClosed();
}

void BaseManagementStream::notifyClosed() {
    if (!closedHandler_)
        return;
    try {
        closedHandler_();
    } catch (const std::exception& exception) {
        TLV_LOG_ERROR("Got error closing TLS stream in handleReceive notification. Reason: " << exception.what()
                                                                                             << Identity{this});
        return;
    } catch (...) {
        TLV_LOG_ERROR("Got error closing TLS stream." << Identity{this});
        return;
    }
    closedHandler_ = nullptr;
    dataHandler_ = nullptr;
}

void BaseManagementStream::close() {
    if (closed_)
        return;
    boost::asio::ip::tcp::socket& socket = connection_->next_layer();
    boost::system::error_code error;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
    if (error && error != boost::asio::error::not_connected)
        TLV_LOG_WARN("Failed to shutdown socket: " << error.message() << Identity{this});
    socket.close(error);
    if (error)
        TLV_LOG_WARN("Failed to close socket: " << error.message() << Identity{this});
    dropReportTimer_.cancel();
    closed_ = true;
}

void BaseManagementStream::reportDrops(const boost::system::error_code& error, std::uint64_t lastReported) {
    if (error)
        return;
    if (dropped_ != lastReported) {
        TLV_LOG_WARN(dropped_ - lastReported << " packets dropped on TLS uplink connection since last report"
                                             << Identity{this});
    }
    const std::uint64_t reported = dropped_;
    dropReportTimer_.expires_after(dropReportPeriod_);
    dropReportTimer_.async_wait(
        [weakSelf = weak_from_this(), reported](const boost::system::error_code& error) {
            if (auto self = weakSelf.lock())
                self->reportDrops(error, reported);
        });
}

}  // namespace tlv::netio
