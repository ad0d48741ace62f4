#pragma once

#include "tlv_sdk/proto/signaling.pb.h"
#include "tlv_sdk/src/common/netio/ProxySettings.h"

#include <functional>
#include <optional>
#include <string>

namespace tlv::comm {

// The management link to one streaming server. Failures are thrown as
// CommunicationException; handlers are called on the link's own I/O thread.
class IClientManagementStream {
public:
    using MessageHandler = std::function<void(ServerMessage& message)>;
    using CloseHandler = std::function<void()>;

    virtual ~IClientManagementStream() = default;
    // Blocks until the TLS connection is ready.
    virtual void connect(const std::string& host, int port) = 0;
    // Sends the request and returns the first server message that follows it.
    virtual ServerMessage authenticate(const ClientMessage& request, unsigned int timeoutMs) = 0;
    virtual void setProxy(std::optional<netio::ProxySettings> proxy) = 0;
    // Ends the link; never from inside a handler.
    virtual void close() = 0;
    virtual void sendMessage(const ClientMessage& message) = 0;
    virtual void setMessageHandler(MessageHandler handler) = 0;
    // Called once when the link ends without close().
    virtual void setCloseHandler(CloseHandler handler) = 0;
};

}  // namespace tlv::comm
