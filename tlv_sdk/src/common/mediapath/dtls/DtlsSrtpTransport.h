#pragma once

#include "tlv_sdk/src/common/mediapath/dtls/DtlsSrtpResult.h"

#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tlv::netio {

// Runs the DTLS handshake of one media path over memory BIOs and turns it into SRTP keys
// (RFC 5764). The peer's certificate must match the fingerprint signalled for it. All work
// runs on the io_context's thread; start and handlePacket only post there.
class DtlsSrtpTransport : public std::enable_shared_from_this<DtlsSrtpTransport> {
public:
    using ResultHandler = std::function<void(std::optional<DtlsSrtpResult> result)>;
    using SendFunction = std::function<void(const std::uint8_t* bytes, std::size_t length)>;

    static constexpr std::chrono::milliseconds kRetransmitCheckDelay{100};
    // Flights are cut into datagrams of this size at most (records stay whole).
    static constexpr std::size_t kMaxDatagram = 1200;

    static std::shared_ptr<DtlsSrtpTransport> create(boost::asio::io_context& ioContext, bool isServer,
                                                     std::chrono::nanoseconds retransmitCheckDelay = kRetransmitCheckDelay);
    ~DtlsSrtpTransport();

    DtlsSrtpTransport(const DtlsSrtpTransport&) = delete;
    DtlsSrtpTransport& operator=(const DtlsSrtpTransport&) = delete;

    // The local identity; the transport keeps its own references.
    void setIdentity(X509* certificate, EVP_PKEY* privateKey);
    // "<algorithm> <hex digest>", e.g. "sha-256 AB:CD:...". Fewer than two words leave no
    // fingerprint to match, so every peer is refused.
    void setVerifyDigest(const std::string& fingerprint);

    // Results: one after the first handshake and after each renegotiation; an empty one when
    // the transport fails, after which it is closed.
    ResultHandler resultHandler;
    SendFunction send;
    // Put in front of every log line, e.g. "[relay:1] ".
    std::string label;

    void start();
    // A record that arrived on the link (first byte 20 to 63).
    void handlePacket(const std::uint8_t* bytes, std::size_t length);
    // Rekeys; called on the io_context's thread.
    void renegotiate();
    void close();

private:
    DtlsSrtpTransport(boost::asio::io_context& ioContext, bool isServer, std::chrono::nanoseconds retransmitCheckDelay);

    bool createContext();
    void setUp();
    void processRecord(const std::vector<std::uint8_t>& record);
    void process();
    void sendPending();
    void resetBios();
    void armTimer();
    void onTimer(const boost::system::error_code& error);
    void reportResult();
    void reportFailure();
    bool peerCertificateMatches(X509* certificate) const;

    static int verifyCertificate(int preverifyOk, X509_STORE_CTX* store);
    int verifyCertificate(int preverifyOk, X509_STORE_CTX* store, int depth) const;

    boost::asio::io_context& ioContext_;
    const bool isServer_;
    CertificatePtr certificate_;
    KeyPtr privateKey_;
    std::string digestAlgorithm_;
    std::string expectedDigest_;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* readBio_ = nullptr;   // owned by ssl_
    BIO* writeBio_ = nullptr;  // owned by ssl_
    boost::asio::steady_timer dtlsTimer_;
    const std::chrono::nanoseconds retransmitCheckDelay_;
    bool connected_ = false;
    bool renegotiating_ = false;
    bool closed_ = false;
};

}  // namespace tlv::netio
