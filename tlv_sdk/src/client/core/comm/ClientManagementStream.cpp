#include "tlv_sdk/src/client/core/comm/ClientManagementStream.h"

#include "tlv_sdk/src/client/core/comm/ManagementFrames.h"
#include "tlv_sdk/src/client/core/comm/OutgoingMessages.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/ThreadName.h"

#include <boost/asio/post.hpp>

namespace tlv::comm {

ClientManagementStream::ClientManagementStream(ManagementLinkSettings settings)
    : work_(boost::asio::make_work_guard(ioContext_)),
      settings_(std::move(settings)),
      pool_(std::make_shared<netio::PacketPool>(kManagementPacketSize)),
      keepAlive_(ioContext_, settings_.keepAlive) {
    keepAlive_.setHooks([this]() { sendKeepAlive(); }, [this]() { onClose(); });
    ioThread_ = std::thread(&ClientManagementStream::runIoThread, this);
}

ClientManagementStream::~ClientManagementStream() {
    ioContext_.stop();
    if (ioThread_.joinable())
        ioThread_.join();
    tlsStream_.reset();
}

void ClientManagementStream::runIoThread() {
    utils::nameCurrentThread("management io");
    try {
        ioContext_.run();
    } catch (const std::exception& exception) {
        TLV_LOG_ERROR("Exception in io_service: " << exception.what());
        onClose();
    } catch (...) {
        TLV_LOG_ERROR("Unknown exception in io_service");
        onClose();
    }
}

void ClientManagementStream::connect(const std::string& host, int port) {
    tlsStream_ = std::make_shared<TlsRawStream>(ioContext_, false, pool_, settings_.tls);
    tlsStream_->setDataHandler([this](const std::uint8_t* data, std::uint32_t length) { onData(data, length); });
    tlsStream_->setClosedHandler([this]() { onClose(); });
    tlsStream_->setProxy(proxy_);

    TLV_LOG_NOTE("Waiting for asynchronous management connection establishing");
    std::future<ErrorDescription> result = connectResult_.get_future();
    boost::asio::post(ioContext_, [this, stream = tlsStream_, host, port]() {
        stream->connect(host, static_cast<std::uint16_t>(port), [this](int code, const std::string& message) {
            connectResult_.set_value({code, message});
        });
    });
    if (result.wait_for(settings_.connectLimit) != std::future_status::ready) {
        TLV_LOG_ERROR("Timeout connecting to server management socket");
        throw CommunicationException("Timeout connecting to server management socket",
                                     error_code::kManagementConnectTimeout);
    }
    const ErrorDescription error = result.get();
    if (error.code != 0) {
        TLV_LOG_ERROR("Error connecting to the streamer: " << error.message);
        throw CommunicationException(error.message, error.code);
    }
    // The keep-alive belongs to the I/O thread, which may already be delivering data.
    boost::asio::post(ioContext_, [this]() { keepAlive_.start(); });
}

void ClientManagementStream::requireConnected() const {
    if (!tlsStream_ || ended_) {
        TLV_LOG_ERROR("Cannot process the request as the management link is not connected");
        throw CommunicationException("Cannot process the request as the management link is not connected",
                                     error_code::kManagementProtocolError);
    }
}

ServerMessage ClientManagementStream::authenticate(const ClientMessage& request, unsigned int timeoutMs) {
    requireConnected();
    {
        std::lock_guard<std::mutex> lock(replyMutex_);
        firstReply_.reset();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    sendRaw(request);
    TLV_LOG_NOTE("Auth message has been sent, waiting for reply up to " << timeoutMs << " ms.");
    std::unique_lock<std::mutex> lock(replyMutex_);
    if (!replyArrived_.wait_until(lock, deadline, [this]() { return firstReply_.has_value(); })) {
        TLV_LOG_ERROR("Failed to receive auth response");
        throw CommunicationException("Failed to receive auth response", error_code::kNoAuthenticationResponse);
    }
    return *firstReply_;
}

void ClientManagementStream::sendMessage(const ClientMessage& message) {
    requireConnected();
    sendRaw(message);
}

void ClientManagementStream::sendRaw(const ClientMessage& message) {
    const std::size_t size = message.ByteSizeLong();
    checkClientMessageSize(size);
    netio::NetworkPacket packet;
    if (!pool_->allocate(static_cast<std::uint16_t>(size), packet)) {
        TLV_LOG_ERROR("No packet buffer for a management message of " << size << " bytes");
        throw CommunicationException("Too large management packet", error_code::kManagementProtocolError);
    }
    message.SerializeWithCachedSizesToArray(packet.data);
    std::shared_ptr<TlsRawStream> stream = tlsStream_;
    if (!stream) {
        pool_->release(packet);
        return;
    }
    boost::asio::post(ioContext_, [stream, packet]() { stream->send(packet); });
}

void ClientManagementStream::onData(const std::uint8_t* data, std::uint32_t length) {
    ServerMessage message;
    if (!parseServerMessage(data, length, message)) {
        TLV_LOG_ERROR("Error parsing data from message. " << message.InitializationErrorString());
        onClose();
        return;
    }
    keepAlive_.dataReceived();
    if (message.type() == ServerMessage::USER_EVENT && message.userevent().type() == UserEvent::KEEP_ALIVE)
        return;
    {
        std::lock_guard<std::mutex> lock(replyMutex_);
        if (!firstReply_) {
            firstReply_ = message;
            replyArrived_.notify_one();
        }
    }
    if (messageHandler_)
        messageHandler_(message);
}

void ClientManagementStream::onClose() {
    if (ended_.exchange(true))
        return;
    keepAlive_.stop();
    if (closeHandler_)
        closeHandler_();
    else
        TLV_LOG_WARN("Close handler is not set");
}

void ClientManagementStream::sendKeepAlive() { sendMessage(keepAliveMessage()); }

void ClientManagementStream::close() {
    boost::asio::post(ioContext_, [this]() { shutdownOnIoThread(); });
    if (ioThread_.joinable())
        ioThread_.join();
    tlsStream_.reset();
}

void ClientManagementStream::shutdownOnIoThread() {
    messageHandler_ = nullptr;
    closeHandler_ = nullptr;
    keepAlive_.stop();
    if (tlsStream_)
        tlsStream_->close();
    ioContext_.stop();
}

}  // namespace tlv::comm
