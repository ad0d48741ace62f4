#include "tlv_sdk/src/client/core/comm/TcpProxyConnector.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/netio/StdSocketMapHelper.h"

namespace tlv::comm {

TcpProxyConnector::TcpProxyConnector(boost::asio::io_context& ioContext, boost::asio::ssl::context& tlsContext,
                                     netio::NetworkTimeouts timeouts)
    : ioContext_(ioContext), tlsContext_(tlsContext), timeouts_(timeouts) {}

void TcpProxyConnector::connect(const netio::ProxySettings& proxy, const std::string& host, std::uint16_t port,
                                ResultHandler handler) {
    TLV_LOG_NOTE("Trying to connect proxy of type " << proxy.type);
    auto socketMap = std::make_shared<netio::StdSocketMapHelper>(ioContext_);
    tunnel_ = std::make_unique<netio::CurlProxyConnector>(socketMap, timeouts_);
    tunnel_->connect(host, port, proxy,
                     [this, socketMap, handler = std::move(handler)](int code, std::shared_ptr<netio::SocketMapHelper>) {
                         std::shared_ptr<netio::TlsConnection> connection;
                         if (code == 0) {
                             if (auto socket = socketMap->takeConnectedSocket())
                                 connection = std::make_shared<netio::TlsConnection>(std::move(*socket), tlsContext_);
                             else
                                 code = error_code::kProxyConnectFailed;
                         }
                         handler(code, connection);
                     });
}

void TcpProxyConnector::stop() {
    if (tunnel_)
        tunnel_->join();
}

}  // namespace tlv::comm
