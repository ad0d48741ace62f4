/*
 * Receives datagrams on one I/O thread, sorts them by their first byte and answers, negotiates or
 * decrypts accordingly. A nominating connectivity check starts DTLS, whose result keys the SRTP
 * session; the fixed-key constructor has that session ready from the start. Handlers run one at a
 * time on that thread, so connection state needs no lock. Measuring threads learn of arrivals
 * through the atomic packet count.
 */
#include "bench/tlv_sdk/comm/LoopbackSrtpPeer.h"

#include <boost/asio/post.hpp>

namespace tlv::bench {
namespace {

bool isStun(const std::uint8_t* bytes, std::size_t length) {
    return length >= 20 && bytes[0] < 2;
}

// The ranges do not overlap: STUN starts with 0 or 1, DTLS with 20 to 63, and RTP version 2 with
// 128 or more, so media falls through both tests.
bool isDtls(const std::uint8_t* bytes, std::size_t length) {
    return length > 0 && bytes[0] >= 20 && bytes[0] <= 63;
}

}  // namespace

// Port 0 lets the system pick a free one, which endpoint() reports. Credentials and the first
// receive are in place before the thread starts, so they need no synchronisation.
LoopbackSrtpPeer::LoopbackSrtpPeer(const netio::IceCredentials& credentials, const std::string& clientFingerprint)
    : work_(boost::asio::make_work_guard(io_)),
      socket_(io_, boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)),
      clientFingerprint_(clientFingerprint) {
    responder_.setCredentials(credentials);
    receiveNext();
    thread_ = std::thread([this] { io_.run(); });
}

LoopbackSrtpPeer::LoopbackSrtpPeer(const std::string& profile, const netio::SrtpKeyMaterial& fixedKey)
    : work_(boost::asio::make_work_guard(io_)),
      socket_(io_, boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)),
      profile_(profile) {
    inbound_.init(profile, fixedKey, false);
    keyed_ = true;
    receiveNext();
    thread_ = std::thread([this] { io_.run(); });
}

LoopbackSrtpPeer::~LoopbackSrtpPeer() {
    // Closing runs on the I/O thread, so it cannot overlap a handler using the socket or DTLS. The
    // explicit stop is needed because the work guard would keep run() going.
    boost::asio::post(io_, [this] {
        if (dtls_)
            dtls_->close();
        socket_.close();
        io_.stop();
    });
    thread_.join();
}

boost::asio::ip::udp::endpoint LoopbackSrtpPeer::endpoint() const {
    return socket_.local_endpoint();
}

void LoopbackSrtpPeer::receiveNext() {
    socket_.async_receive_from(boost::asio::buffer(buffer_), sender_,
                               [this](const boost::system::error_code& error, std::size_t length) {
                                   if (error)
                                       return;
                                   onDatagram(length);
                                   // Armed again only after the datagram is handled, since buffer_
                                   // and sender_ are reused by each receive.
                                   receiveNext();
                               });
}

void LoopbackSrtpPeer::onDatagram(std::size_t length) {
    if (isStun(buffer_.data(), length)) {
        const auto from = sender_;
        const bool nominated = responder_.handlePacket(
            buffer_.data(), length,
            [this, from](const std::uint8_t* bytes, std::size_t size) {
                socket_.send_to(boost::asio::buffer(bytes, size), from);
            },
            from);
        // Later nominations are still answered but neither restart DTLS nor change the client
        // address.
        if (nominated && !dtls_) {
            client_ = from;
            dtls_ = netio::DtlsSrtpTransport::create(io_, true);
            dtls_->setIdentity(identity_.certificate.get(), identity_.key.get());
            dtls_->setVerifyDigest(clientFingerprint_);
            dtls_->send = [this](const std::uint8_t* bytes, std::size_t size) { sendToClient(bytes, size); };
            dtls_->resultHandler = [this](std::optional<netio::DtlsSrtpResult> result) {
                // Without a result keyed_ stays false, and media keeps being dropped.
                if (result) {
                    inbound_.init(result->profile, result->remoteKey, false);
                    profile_ = result->profile;
                    keyed_ = true;
                }
            };
            dtls_->start();
        }
        return;
    }
    if (isDtls(buffer_.data(), length)) {
        if (dtls_)
            dtls_->handlePacket(buffer_.data(), length);
        return;
    }
    if (keyed_)
        onMedia(buffer_.data(), length);
}

void LoopbackSrtpPeer::onMedia(std::uint8_t* bytes, std::size_t length) {
    int packetLength = static_cast<int>(length);
    // Decrypts in place and updates the length; what remains must hold the 12-byte RTP header.
    if (inbound_.unprotect(bytes, packetLength) != 0 || packetLength < 12)
        return;
    // Big-endian: bytes 1 and 2 give 258.
    const auto sequence = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
    arrivals_[sequence] = Clock::now();
    // Counted last, with release order: a thread that sees the new count through received() also
    // sees the arrival time and the profile written before it.
    received_.fetch_add(1, std::memory_order_release);
}

void LoopbackSrtpPeer::sendToClient(const std::uint8_t* bytes, std::size_t length) {
    if (client_)
        socket_.send_to(boost::asio::buffer(bytes, length), *client_);
}

}  // namespace tlv::bench
