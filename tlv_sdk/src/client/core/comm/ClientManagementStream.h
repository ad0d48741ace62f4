#pragma once

#include "tlv_sdk/src/client/core/comm/IClientManagementStream.h"
#include "tlv_sdk/src/client/core/comm/TlsRawStream.h"
#include "tlv_sdk/src/client/core/comm/TransportKeepAlive.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace tlv::comm {

struct ManagementLinkSettings {
    TlsStreamSettings tls;
    std::chrono::milliseconds connectLimit = std::chrono::seconds(15);
    KeepAliveSchedule keepAlive;
};

// Length-prefixed ClientMessage / ServerMessage exchange over TLS, with its own I/O thread
// and a keep-alive that ends a silent link.
class ClientManagementStream : public IClientManagementStream {
public:
    explicit ClientManagementStream(ManagementLinkSettings settings = {});
    ~ClientManagementStream() override;

    ClientManagementStream(const ClientManagementStream&) = delete;
    ClientManagementStream& operator=(const ClientManagementStream&) = delete;

    void connect(const std::string& host, int port) override;
    ServerMessage authenticate(const ClientMessage& request, unsigned int timeoutMs) override;
    void setProxy(std::optional<netio::ProxySettings> proxy) override { proxy_ = std::move(proxy); }
    void close() override;
    void sendMessage(const ClientMessage& message) override;
    void setMessageHandler(MessageHandler handler) override { messageHandler_ = std::move(handler); }
    void setCloseHandler(CloseHandler handler) override { closeHandler_ = std::move(handler); }

    // Sends without checking that the link is up.
    virtual void sendRaw(const ClientMessage& message);

    struct ErrorDescription {
        int code = 0;
        std::string message;
    };

private:
    void requireConnected() const;
    void onData(const std::uint8_t* data, std::uint32_t length);
    void onClose();
    void sendKeepAlive();
    void shutdownOnIoThread();
    void runIoThread();

    boost::asio::io_context ioContext_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    ManagementLinkSettings settings_;
    std::shared_ptr<netio::PacketPool> pool_;
    std::shared_ptr<TlsRawStream> tlsStream_;
    MessageHandler messageHandler_;
    CloseHandler closeHandler_;
    TransportKeepAlive keepAlive_;
    std::optional<ServerMessage> firstReply_;
    std::mutex replyMutex_;
    std::condition_variable replyArrived_;
    std::promise<ErrorDescription> connectResult_;
    std::optional<netio::ProxySettings> proxy_;
    // Set once the link ended: later sends fail and the owner hears of the end only once.
    std::atomic<bool> ended_{false};
    std::thread ioThread_;
};

}  // namespace tlv::comm
