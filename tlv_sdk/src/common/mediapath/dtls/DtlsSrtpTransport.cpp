#include "tlv_sdk/src/common/mediapath/dtls/DtlsSrtpTransport.h"

#include "tlv_sdk/src/common/mediapath/dtls/DtlsDatagrams.h"
#include "tlv_sdk/src/common/mediapath/dtls/OpenSslErrors.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/Utils.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include <openssl/err.h>
#include <openssl/srtp.h>

#include <sstream>
#include <vector>

namespace tlv::netio {
namespace {

constexpr const char* kCipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";
constexpr const char* kSrtpProfiles = "SRTP_AES128_CM_SHA1_32:SRTP_AES128_CM_SHA1_80";
constexpr std::size_t kApplicationReadSize = 4096;

// DTLS 1.0 signs with SHA-1 and MD5, which OpenSSL's default security level refuses; a
// client that offers nothing newer gets the level that lets its handshake through.
int allowDtls10OnlyClients(SSL* ssl, int* /*alert*/, void* /*argument*/) {
    if (SSL_client_hello_get0_legacy_version(ssl) == DTLS1_VERSION) {
        SSL_set_security_level(ssl, 0);
    }
    return SSL_CLIENT_HELLO_SUCCESS;
}

}  // namespace

std::shared_ptr<DtlsSrtpTransport> DtlsSrtpTransport::create(boost::asio::io_context& ioContext, bool isServer,
                                                             std::chrono::nanoseconds retransmitCheckDelay) {
    return std::shared_ptr<DtlsSrtpTransport>(new DtlsSrtpTransport(ioContext, isServer, retransmitCheckDelay));
}

DtlsSrtpTransport::DtlsSrtpTransport(boost::asio::io_context& ioContext, bool isServer,
                                     std::chrono::nanoseconds retransmitCheckDelay)
    : ioContext_(ioContext), isServer_(isServer), dtlsTimer_(ioContext), retransmitCheckDelay_(retransmitCheckDelay) {}

DtlsSrtpTransport::~DtlsSrtpTransport() {
    close();
}

void DtlsSrtpTransport::setIdentity(X509* certificate, EVP_PKEY* privateKey) {
    X509_up_ref(certificate);
    certificate_.reset(certificate);
    EVP_PKEY_up_ref(privateKey);
    privateKey_.reset(privateKey);
}

void DtlsSrtpTransport::setVerifyDigest(const std::string& fingerprint) {
    std::istringstream words(fingerprint);
    std::string algorithm, digest;
    if (words >> algorithm >> digest) {
        digestAlgorithm_ = algorithm;
        expectedDigest_ = digest;
    } else {
        digestAlgorithm_.clear();
        expectedDigest_.clear();
    }
}

void DtlsSrtpTransport::start() {
    boost::asio::post(ioContext_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->setUp();
        }
    });
}

void DtlsSrtpTransport::handlePacket(const std::uint8_t* bytes, std::size_t length) {
    boost::asio::post(ioContext_, [weak = weak_from_this(), record = std::vector<std::uint8_t>(bytes, bytes + length)] {
        if (auto self = weak.lock()) {
            self->processRecord(record);
        }
    });
}

bool DtlsSrtpTransport::createContext() {
    context_ = SSL_CTX_new(isServer_ ? DTLS_server_method() : DTLS_client_method());
    if (context_ == nullptr) {
        logOpenSslErrors("SSL context creation error");
        return false;
    }
    // DTLS 1.2 is preferred; a peer that offers only DTLS 1.0 is still accepted.
    SSL_CTX_set_min_proto_version(context_, DTLS1_VERSION);
    if (SSL_CTX_use_certificate(context_, certificate_.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context_, privateKey_.get()) != 1) {
        logOpenSslErrors("Setting certificate and key");
        SSL_CTX_free(context_);
        context_ = nullptr;
        return false;
    }
    std::uint64_t options = SSL_OP_NO_COMPRESSION | SSL_OP_NO_TICKET | SSL_OP_NO_QUERY_MTU;
    if (isServer_) {
        SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
        options |= SSL_OP_ALLOW_CLIENT_RENEGOTIATION;  // the client may rekey too
        SSL_CTX_set_client_hello_cb(context_, &allowDtls10OnlyClients, nullptr);
    }
    SSL_CTX_set_options(context_, options);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, &DtlsSrtpTransport::verifyCertificate);
    SSL_CTX_set_verify_depth(context_, 1);
    SSL_CTX_set_cipher_list(context_, kCipherList);
    // Returns 0 on success.
    if (SSL_CTX_set_tlsext_use_srtp(context_, kSrtpProfiles) != 0) {
        logOpenSslErrors("Setting ciphers");
        SSL_CTX_free(context_);
        context_ = nullptr;
        return false;
    }
    SSL_CTX_set_read_ahead(context_, 1);
    if (openSslHooks.extraContextSetUp) {
        openSslHooks.extraContextSetUp(context_);
    }
    return true;
}

void DtlsSrtpTransport::setUp() {
    if (closed_) {
        return;
    }
    ERR_clear_error();
    if (!createContext()) {
        reportFailure();
        return;
    }
    ssl_ = SSL_new(context_);
    if (ssl_ == nullptr) {
        logOpenSslErrors("SSL context creation error");
        reportFailure();
        return;
    }
    readBio_ = BIO_new(BIO_s_mem());
    writeBio_ = BIO_new(BIO_s_mem());
    // An empty memory BIO means "try again later", not end of stream.
    BIO_set_mem_eof_return(readBio_, -1);
    BIO_set_mem_eof_return(writeBio_, -1);
    SSL_set_app_data(ssl_, this);
    SSL_set_mtu(ssl_, kMaxDatagram);
    if (isServer_) {
        SSL_set_accept_state(ssl_);
    } else {
        SSL_set_connect_state(ssl_);
    }
    SSL_set_bio(ssl_, readBio_, writeBio_);
    process();
}

void DtlsSrtpTransport::processRecord(const std::vector<std::uint8_t>& record) {
    if (closed_ || ssl_ == nullptr) {
        return;
    }
    resetBios();
    BIO_write(readBio_, record.data(), static_cast<int>(record.size()));
    process();
}

void DtlsSrtpTransport::resetBios() {
    BIO_reset(readBio_);
    BIO_reset(writeBio_);
}

void DtlsSrtpTransport::process() {
    ERR_clear_error();
    int status = 0;
    if (!connected_ || SSL_in_init(ssl_)) {
        status = SSL_do_handshake(ssl_);
    } else {
        // Nothing is done with application data; reading is how a renegotiation gets going
        // (ours once requested, or the peer's) while no handshake is in progress.
        std::uint8_t ignored[kApplicationReadSize];
        status = SSL_read(ssl_, ignored, sizeof ignored);
    }
    const int error = SSL_get_error(ssl_, status);
    if (connected_ && !renegotiating_ && SSL_renegotiate_pending(ssl_)) {
        renegotiating_ = true;  // started by the peer
    }
    const bool renegotiationFinished = renegotiating_ && !SSL_renegotiate_pending(ssl_);

    switch (error) {
    case SSL_ERROR_NONE:
        if (!connected_ || renegotiationFinished) {
            connected_ = true;
            renegotiating_ = false;
            dtlsTimer_.cancel();
            sendPending();
            reportResult();
            return;
        }
        break;
    case SSL_ERROR_WANT_READ:
        if (renegotiationFinished) {
            renegotiating_ = false;
            dtlsTimer_.cancel();
            sendPending();
            reportResult();
            return;
        }
        if (timeval timeout{}; DTLSv1_get_timeout(ssl_, &timeout) > 0) {
            armTimer();
        }
        break;
    default:
        TLV_LOG_ERROR(label << "Unexpected error while processing DTLS: " << error);
        logOpenSslErrors("SSL reading");
        dtlsTimer_.cancel();
        sendPending();
        reportFailure();
        return;
    }
    sendPending();
}

void DtlsSrtpTransport::sendPending() {
    const std::size_t pending = BIO_ctrl_pending(writeBio_);
    if (pending == 0) {
        return;
    }
    std::vector<std::uint8_t> flight(pending);
    const int read = BIO_read(writeBio_, flight.data(), static_cast<int>(flight.size()));
    if (read <= 0 || !send) {
        return;
    }
    for (const auto& datagram : packDtlsRecords(flight.data(), static_cast<std::size_t>(read), kMaxDatagram)) {
        send(datagram.data(), datagram.size());
    }
}

void DtlsSrtpTransport::armTimer() {
    dtlsTimer_.expires_after(retransmitCheckDelay_);
    dtlsTimer_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        if (auto self = weak.lock()) {
            self->onTimer(error);
        }
    });
}

void DtlsSrtpTransport::onTimer(const boost::system::error_code& error) {
    if (closed_ || error == boost::asio::error::operation_aborted) {
        return;
    }
    if (error) {
        TLV_LOG_ERROR(label << "Error in DTLS timer: " << error.message());
        reportFailure();
        return;
    }
    resetBios();
    // Retransmits OpenSSL's last flight when its own timer has run out.
    DTLSv1_handle_timeout(ssl_);
    process();
}

bool DtlsSrtpTransport::peerCertificateMatches(X509* certificate) const {
    if (certificate == nullptr || expectedDigest_.empty()) {
        return false;
    }
    const std::vector<std::uint8_t> digest = certificateDigest(certificate, digestAlgorithm_);
    return !digest.empty() && boost::algorithm::iequals(utils::bytesToHex(digest, ":"), expectedDigest_);
}

int DtlsSrtpTransport::verifyCertificate(int preverifyOk, X509_STORE_CTX* store) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const auto* self = static_cast<const DtlsSrtpTransport*>(SSL_get_app_data(ssl));
    return self->verifyCertificate(preverifyOk, store, X509_STORE_CTX_get_error_depth(store));
}

int DtlsSrtpTransport::verifyCertificate(int preverifyOk, X509_STORE_CTX* store, int depth) const {
    if (preverifyOk) {
        return 1;
    }
    const int error = X509_STORE_CTX_get_error(store);
    // Every renegotiation the peer starts comes here again: what lets it go on is limited.
    if (error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT && depth == 0) {
        if (peerCertificateMatches(X509_STORE_CTX_get_current_cert(store))) {
            TLV_LOG_NOTE_LIMITED(label << "Accepted self-signed peer certificate authority");
            X509_STORE_CTX_set_error(store, X509_V_OK);
            return 1;
        }
        TLV_LOG_WARN(label << "Certificate digest does not match");
        return 0;
    }
    if (error == X509_V_ERR_CERT_NOT_YET_VALID) {
        TLV_LOG_WARN_LIMITED(label << "Certificate is not valid yet");
        return 1;
    }
    if (error == X509_V_ERR_CERT_HAS_EXPIRED) {
        TLV_LOG_WARN_LIMITED(label << "Certificate is expired");
        return 1;
    }
    TLV_LOG_ERROR(label << "OpenSSL verification error " << error);
    return 0;
}

void DtlsSrtpTransport::reportResult() {
    // Whatever the chain looked like, only the signalled certificate is accepted.
    if (!peerCertificateMatches(SSL_get0_peer_certificate(ssl_))) {
        TLV_LOG_WARN(label << "Certificate digest does not match");
        reportFailure();
        return;
    }
    DtlsSrtpResult result;
    const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(ssl_);
    result.profile = srtpProfileName(profile != nullptr ? profile->name : nullptr);
    DtlsSrtpKeyingMaterial material{};
    if (!openSslHooks.exportKeyingMaterial(ssl_, material)) {
        logOpenSslErrors("Failed to extract key material");
        reportFailure();
        return;
    }
    assignSrtpKeys(material, isServer_, result);
    if (const ResultHandler handler = resultHandler) {
        handler(result);
    }
}

void DtlsSrtpTransport::reportFailure() {
    if (const ResultHandler handler = resultHandler) {
        handler(std::nullopt);
    }
    close();
}

void DtlsSrtpTransport::renegotiate() {
    if (closed_) {
        return;
    }
    if (!connected_) {
        TLV_LOG_ERROR(label << "Requested renegotiation when not connected yet");
        return;
    }
    if (renegotiating_) {
        TLV_LOG_ERROR(label << "Requested renegotiation when already in process");
        return;
    }
    renegotiating_ = true;
    resetBios();
    SSL_renegotiate(ssl_);
    process();
}

void DtlsSrtpTransport::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (ssl_ != nullptr) {
        SSL_shutdown(ssl_);  // what it writes is not sent
        SSL_free(ssl_);      // frees both BIOs
        ssl_ = nullptr;
        readBio_ = writeBio_ = nullptr;
    }
    if (context_ != nullptr) {
        SSL_CTX_free(context_);
        context_ = nullptr;
    }
    ERR_clear_error();
    dtlsTimer_.cancel();
    resultHandler = nullptr;
}

}  // namespace tlv::netio
