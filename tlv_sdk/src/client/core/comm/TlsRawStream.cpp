#include "tlv_sdk/src/client/core/comm/TlsRawStream.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/netio/TcpNoDelay.h"
#include "tlv_sdk/src/common/netio/TlsContext.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>

#include <openssl/x509v3.h>

namespace tlv::comm {
namespace {


bool isIpLiteral(const std::string& host) {
    boost::system::error_code error;
    boost::asio::ip::make_address(host, error);
    return !error;
}

void logAltNames(X509* certificate) {
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (names == nullptr)
        return;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_DNS) {
            const ASN1_IA5STRING* dns = name->d.dNSName;
            TLV_LOG_NOTE("AltName:    " << std::string(reinterpret_cast<const char*>(dns->data), dns->length));
        } else if (name->type == GEN_IPADD) {
            const ASN1_OCTET_STRING* ip = name->d.iPAddress;
            boost::asio::ip::address address;
            if (ip->length == 4) {
                boost::asio::ip::address_v4::bytes_type bytes;
                std::copy(ip->data, ip->data + 4, bytes.begin());
                address = boost::asio::ip::address_v4(bytes);
            } else if (ip->length == 16) {
                boost::asio::ip::address_v6::bytes_type bytes;
                std::copy(ip->data, ip->data + 16, bytes.begin());
                address = boost::asio::ip::address_v6(bytes);
            } else {
                continue;
            }
            TLV_LOG_NOTE("IP address: " << address.to_string());
        }
    }
    GENERAL_NAMES_free(names);
}

void logCommonName(X509* certificate) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    int last = -1;
    for (int index = -1; (index = X509_NAME_get_index_by_NID(subject, NID_commonName, index)) >= 0;)
        last = index;
    if (last < 0)
        return;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, last));
    TLV_LOG_NOTE("CommonName: " << std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                               ASN1_STRING_length(value)));
}

}  // namespace

TlsRawStream::TlsRawStream(boost::asio::io_context& ioContext, bool mediaChannel,
                           std::shared_ptr<netio::PacketPool> pool, const TlsStreamSettings& settings)
    : ioContext_(ioContext),
      resolver_(ioContext),
      pool_(std::move(pool)),
      tlsContext_(boost::asio::ssl::context::tls_client),
      mediaChannel_(mediaChannel),
      settings_(settings) {
    tlsContext_.set_options(boost::asio::ssl::context::no_compression);
    netio::setupTlsContext(settings.trustedAuthorityPem, tlsContext_);
    tlsContext_.set_default_verify_paths();
}

TlsRawStream::~TlsRawStream() {
    closed_ = true;
    if (proxyConnector_)
        proxyConnector_->stop();
}

void TlsRawStream::connect(const std::string& host, std::uint16_t port, ConnectCallback callback) {
    host_ = host;
    port_ = port;
    connectCallback_ = std::move(callback);
    if (proxy_) {
        proxyConnector_ = std::make_unique<TcpProxyConnector>(ioContext_, tlsContext_, settings_.proxyTimeouts);
        // The tunnel reports on its own thread; the stream carries on on the I/O thread.
        proxyConnector_->connect(*proxy_, host, port,
                                 [weakSelf = weak_from_this(), &io = ioContext_](
                                     int code, std::shared_ptr<netio::TlsConnection> connection) {
                                     boost::asio::post(io, [weakSelf, code, connection]() {
                                         if (auto self = weakSelf.lock())
                                             self->onProxyResult(code, connection);
                                     });
                                 });
        return;
    }
    TlsStreamSettings::ResolveHandler resolved = [weakSelf = weak_from_this()](
                                                     const boost::system::error_code& error,
                                                     std::vector<boost::asio::ip::tcp::endpoint> endpoints) {
        if (auto self = weakSelf.lock())
            self->onResolved(error, endpoints);
    };
    if (settings_.resolve) {
        settings_.resolve(host, port, std::move(resolved));
        return;
    }
    // A literal address resolves without a name lookup; a name may give several addresses.
    resolver_.async_resolve(host, std::to_string(port),
                            [resolved = std::move(resolved)](const boost::system::error_code& error,
                                                             const boost::asio::ip::tcp::resolver::results_type& results) {
                                resolved(error, {results.begin(), results.end()});
                            });
}

void TlsRawStream::onResolved(const boost::system::error_code& error,
                              const std::vector<boost::asio::ip::tcp::endpoint>& endpoints) {
    if (closed_ || error == boost::asio::error::operation_aborted)
        return;
    if (error) {
        TLV_LOG_ERROR("Failed to resolve hostname " << host_ << ": " << error.message());
        finish(error_code::kStreamerUnreachable, "Failed to resolve hostname");
        return;
    }
    auto connection = std::make_shared<netio::TlsConnection>(ioContext_, tlsContext_);
    packetStream_ = std::make_shared<netio::BaseManagementStream>(ioContext_, pool_, connection,
                                                                  settings_.dropReportPeriod);
    // Each resolved address in turn, until one accepts.
    boost::asio::async_connect(connection->next_layer(), endpoints,
                               [weakSelf = weak_from_this()](const boost::system::error_code& error,
                                                             const boost::asio::ip::tcp::endpoint&) {
                                   if (auto self = weakSelf.lock())
                                       self->onTcpConnected(error);
                               });
}

void TlsRawStream::onTcpConnected(const boost::system::error_code& error) {
    if (closed_ || error == boost::asio::error::operation_aborted)
        return;
    if (error) {
        TLV_LOG_ERROR("Failed to connect TCP: " << error.message());
        finish(error_code::kStreamerUnreachable, error.message());
        return;
    }
    TLV_LOG_NOTE("TCP connection established");
    startHandshake();
}

void TlsRawStream::onProxyResult(int code, std::shared_ptr<netio::TlsConnection> connection) {
    if (closed_)
        return;
    if (code != 0) {
        TLV_LOG_ERROR("Failed to connect to proxy: " << code);
        finish(code, "Failed to connect via proxy");
        return;
    }
    packetStream_ = std::make_shared<netio::BaseManagementStream>(ioContext_, pool_, std::move(connection),
                                                                  settings_.dropReportPeriod);
    TLV_LOG_NOTE("TLS proxy connection established");
    startHandshake();
}

void TlsRawStream::startHandshake() {
    TLV_LOG_NOTE("Performing asynchronous TLS handshake");
    netio::TlsConnection& connection = packetStream_->connection();
    // Server name indication carries names only, never address literals.
    if (!isIpLiteral(host_))
        SSL_set_tlsext_host_name(connection.native_handle(), host_.c_str());
    connection.set_verify_mode(boost::asio::ssl::verify_peer);
    connection.set_verify_callback(
        [weakSelf = weak_from_this()](bool preverified, boost::asio::ssl::verify_context& context) {
            auto self = weakSelf.lock();
            return self && self->verifyCertificate(preverified, context);
        });
    packetStream_->handshake([weakSelf = weak_from_this()](const boost::system::error_code& error) {
        if (auto self = weakSelf.lock())
            self->onHandshake(error);
    });
}

bool TlsRawStream::verifyCertificate(bool preverified, boost::asio::ssl::verify_context& context) {
    X509_STORE_CTX* store = context.native_handle();
    logCertificate(X509_STORE_CTX_get_current_cert(store), X509_STORE_CTX_get_error_depth(store));
    return boost::asio::ssl::host_name_verification(host_)(preverified, context);
}

void TlsRawStream::logCertificate(X509* certificate, int depth) {
    if (certificate == nullptr || !analysedDepths_.insert(depth).second)
        return;
    TLV_LOG_NOTE("Analyzing TLS certificate level " << depth);
    logAltNames(certificate);
    logCommonName(certificate);
}

void TlsRawStream::onHandshake(const boost::system::error_code& error) {
    if (closed_ || error == boost::asio::error::operation_aborted)
        return;
    if (error) {
        TLV_LOG_ERROR("Error in TLS handshake: " << error.message());
        finish(error_code::kStreamerUnreachable, error.message());
        return;
    }
    packetStream_->setMediaChannel(mediaChannel_);
    packetStream_->setDataHandler(dataHandler_);
    packetStream_->setClosedHandler(closedHandler_);
    netio::setTcpNoDelay(packetStream_->connection().next_layer().native_handle());
    packetStream_->reportDrops({}, 0);
    packetStream_->startReading();
    finish(0, "");
}

void TlsRawStream::finish(int code, const std::string& message) {
    ConnectCallback callback = std::move(connectCallback_);
    connectCallback_ = nullptr;
    if (callback)
        callback(code, message);
}

void TlsRawStream::send(netio::NetworkPacket packet) {
    if (packetStream_)
        packetStream_->send(packet);
    else
        pool_->release(packet);
}

void TlsRawStream::close() {
    if (closed_)
        return;
    closed_ = true;
    resolver_.cancel();
    if (proxyConnector_)
        proxyConnector_->stop();
    if (packetStream_)
        packetStream_->close();
}

}  // namespace tlv::comm
