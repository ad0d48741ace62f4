#pragma once

#include "tlv_sdk/src/common/mediapath/packet/NetworkPacket.h"
#include "tlv_sdk/src/common/netio/ProxySettings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tlv::comm {

// A reliable, encrypted packet connection to a server.
class ReliableStream {
public:
    // (0, "") once the connection is ready, otherwise an engine error code and a message.
    using ConnectCallback = std::function<void(int code, const std::string& message)>;
    using DataHandler = std::function<void(const std::uint8_t* data, std::uint32_t length)>;
    using ClosedHandler = std::function<void()>;

    virtual void connect(const std::string& host, std::uint16_t port, ConnectCallback callback) = 0;
    virtual void send(netio::NetworkPacket packet) = 0;
    virtual void close() = 0;
    virtual void setDataHandler(DataHandler handler) = 0;
    virtual void setClosedHandler(ClosedHandler handler) = 0;
    virtual void setProxy(std::optional<netio::ProxySettings> proxy) = 0;
    virtual ~ReliableStream() = default;
};

}  // namespace tlv::comm
