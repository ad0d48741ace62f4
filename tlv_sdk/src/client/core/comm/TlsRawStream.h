#pragma once

#include "tlv_sdk/src/client/core/comm/BaseManagementStream.h"
#include "tlv_sdk/src/client/core/comm/ReliableStream.h"
#include "tlv_sdk/src/client/core/comm/TcpProxyConnector.h"
#include "tlv_sdk/src/common/netio/NetworkTimeouts.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/verify_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tlv::comm {

struct TlsStreamSettings {
    using ResolveHandler =
        std::function<void(const boost::system::error_code& error, std::vector<boost::asio::ip::tcp::endpoint> endpoints)>;
    // Looks up the server's addresses and calls the handler on the stream's I/O thread.
    using Resolve = std::function<void(const std::string& host, std::uint16_t port, ResolveHandler handler)>;

    // The service's own authority (PEM), trusted beside the system's store; may be empty.
    std::string trustedAuthorityPem;
    netio::NetworkTimeouts proxyTimeouts;
    std::chrono::milliseconds dropReportPeriod = std::chrono::seconds(3);
    // Empty: the system's resolver.
    Resolve resolve;
};

// Connects to a server directly or through a proxy, verifies its certificate (chain against
// the trusted authorities, host name; the name is sent as SNI) and then hands all traffic to
// a framed packet stream. Everything runs on the owner's io_context; create with make_shared.
class TlsRawStream : public ReliableStream, public std::enable_shared_from_this<TlsRawStream> {
public:
    TlsRawStream(boost::asio::io_context& ioContext, bool mediaChannel, std::shared_ptr<netio::PacketPool> pool,
                 const TlsStreamSettings& settings);
    ~TlsRawStream() override;

    void connect(const std::string& host, std::uint16_t port, ConnectCallback callback) override;
    void send(netio::NetworkPacket packet) override;
    void close() override;
    void setDataHandler(DataHandler handler) override { dataHandler_ = std::move(handler); }
    void setClosedHandler(ClosedHandler handler) override { closedHandler_ = std::move(handler); }
    void setProxy(std::optional<netio::ProxySettings> proxy) override { proxy_ = std::move(proxy); }

private:
    void onResolved(const boost::system::error_code& error, const std::vector<boost::asio::ip::tcp::endpoint>& endpoints);
    void onTcpConnected(const boost::system::error_code& error);
    void onProxyResult(int code, std::shared_ptr<netio::TlsConnection> connection);
    void startHandshake();
    void onHandshake(const boost::system::error_code& error);
    bool verifyCertificate(bool preverified, boost::asio::ssl::verify_context& context);
    void logCertificate(X509* certificate, int depth);
    void finish(int code, const std::string& message);

    boost::asio::io_context& ioContext_;
    boost::asio::ip::tcp::resolver resolver_;
    std::shared_ptr<netio::PacketPool> pool_;
    boost::asio::ssl::context tlsContext_;
    std::shared_ptr<netio::BaseManagementStream> packetStream_;
    std::string host_;
    std::uint16_t port_ = 0;
    ConnectCallback connectCallback_;
    std::unique_ptr<TcpProxyConnector> proxyConnector_;
    DataHandler dataHandler_;
    ClosedHandler closedHandler_;
    std::set<int> analysedDepths_;
    bool mediaChannel_;
    std::optional<netio::ProxySettings> proxy_;
    bool closed_ = false;
    TlsStreamSettings settings_;
};

}  // namespace tlv::comm
