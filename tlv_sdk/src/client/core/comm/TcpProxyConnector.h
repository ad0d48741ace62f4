#pragma once

#include "tlv_sdk/src/client/core/comm/BaseManagementStream.h"
#include "tlv_sdk/src/common/netio/CurlProxyConnector.h"
#include "tlv_sdk/src/common/netio/ProxySettings.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tlv::comm {

// Opens a TCP connection to a server through an HTTP or SOCKS5 proxy and hands it over as a
// TLS connection (not yet encrypted) on the given io_context.
class TcpProxyConnector {
public:
    // code 0 comes with the connection; otherwise the proxy tunnel's code (2013, 2014, ...).
    // Called on the tunnel's own thread.
    using ResultHandler = std::function<void(int code, std::shared_ptr<netio::TlsConnection> connection)>;

    TcpProxyConnector(boost::asio::io_context& ioContext, boost::asio::ssl::context& tlsContext,
                      netio::NetworkTimeouts timeouts);

    void connect(const netio::ProxySettings& proxy, const std::string& host, std::uint16_t port,
                 ResultHandler handler);
    // Stops a tunnel in progress (its result is then never reported) and waits for its thread.
    void stop();

private:
    boost::asio::io_context& ioContext_;
    boost::asio::ssl::context& tlsContext_;
    netio::NetworkTimeouts timeouts_;
    std::unique_ptr<netio::CurlProxyConnector> tunnel_;
};

}  // namespace tlv::comm
