/*
 * Plays the client's end of a media link over one datagram socket. start() begins the ICE checks;
 * their success leads to nomination, nomination to the DTLS handshake, and the handshake's keys
 * set up the SRTP contexts, after which send() and received carry media. STUN, DTLS and SRTP share
 * the socket, so onDatagram sorts them by their leading bytes. A failure in the socket, ICE or
 * DTLS sets failed_, which tests poll while they run the I/O.
 */
#include "tests/tlv_sdk/comm/MediaLinkClient.h"

#include "tlv_sdk/src/client/core/comm/links/StunDetection.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

namespace tlv::test {
namespace {

constexpr comm::RetransmissionParams kCheckSchedule{300, 4, 10};
// Room for the longest SRTP/SRTCP tag and index.
constexpr std::size_t kTagRoom = 16;

}  // namespace

MediaLinkClient::MediaLinkClient(boost::asio::io_context& io, std::shared_ptr<netio::PacketPool> pool,
                                 comm::MediaEndpointDescription server)
    : server_(std::move(server)), owner_(io), socket_(io, std::move(pool)), ice_(owner_, "client") {
    // The callbacks hold a pointer to this object, so it must stay at one address for as long as
    // they can run.
    ice_.send = [this](const std::uint8_t* bytes, std::size_t length) { sendBytes(bytes, length); };
    ice_.errorHandler = [this](int) { failed_ = true; };
    socket_.setPacketCallback([this](const std::uint8_t* bytes, unsigned length) { onDatagram(bytes, length); });
    socket_.setErrorCallback([this](int) { failed_ = true; });
}

MediaLinkClient::~MediaLinkClient() {
    // Closed before the socket, because anything DTLS still sends while closing goes out through
    // it.
    if (dtls_)
        dtls_->close();
    socket_.close();
}

void MediaLinkClient::start() {
    // Must come before the checks, which are sent through this socket.
    socket_.connectTo(server_.endpoint, true);
    ice_.startChecks(server_.iceCredentials, server_.iceControlling, kCheckSchedule,
                     [this](bool succeeded) { onIceResult(succeeded); });
}

// Runs once per ICE stage: the first success asks for nomination, and the second, in the Nominated
// state, starts DTLS. The test on dtls_ keeps a repeated report from replacing a handshake under
// way.
void MediaLinkClient::onIceResult(bool succeeded) {
    if (!succeeded) {
        failed_ = true;
    } else if (ice_.state() == comm::IceLinkState::CheckSucceeded) {
        ice_.nominate();
    } else if (ice_.state() == comm::IceLinkState::Nominated && !dtls_) {
        // The description gives the server's role, so the client takes the opposite one: a passive
        // server means an active client.
        dtls_ = netio::DtlsSrtpTransport::create(owner_.ioContext(), !server_.dtlsActive);
        dtls_->setIdentity(server_.identity->certificate.get(), server_.identity->key.get());
        // Set before start(), as the handshake checks the peer's certificate against it.
        dtls_->setVerifyDigest(server_.remoteFingerprint);
        dtls_->send = [this](const std::uint8_t* bytes, std::size_t length) { sendBytes(bytes, length); };
        dtls_->resultHandler = [this](std::optional<netio::DtlsSrtpResult> result) { onDtlsResult(result); };
        dtls_->start();
    }
}

void MediaLinkClient::onDtlsResult(const std::optional<netio::DtlsSrtpResult>& result) {
    if (!result) {
        failed_ = true;
        return;
    }
    // The peer's key decrypts what arrives and the local key encrypts what leaves. secured_ is set
    // last, so media is not processed before both contexts are ready.
    inbound_.init(result->profile, result->remoteKey, false);
    outbound_.init(result->profile, result->localKey, true);
    secured_ = true;
}

void MediaLinkClient::onDatagram(const std::uint8_t* bytes, unsigned length) {
    if (comm::looksLikeStun(bytes, length)) {
        // A first byte from 20 to 63 marks DTLS, while RTP starts at 128 because of its version
        // bits. Media that arrives before the keys exist is dropped.
        ice_.handlePacket(bytes, length, server_.endpoint);
    } else if (bytes[0] >= 20 && bytes[0] <= 63) {
        if (dtls_)
            dtls_->handlePacket(bytes, length);
    } else if (secured_) {
        // Decryption works in place and shortens the packet, so it needs a writable copy of the
        // input.
        std::vector<std::uint8_t> packet(bytes, bytes + length);
        int packetLength = static_cast<int>(length);
        if (inbound_.unprotect(packet.data(), packetLength) == 0) {
            packet.resize(static_cast<std::size_t>(packetLength));
            received.push_back(std::move(packet));
        }
    }
}

void MediaLinkClient::send(std::vector<std::uint8_t> packet) {
    int length = static_cast<int>(packet.size());
    // Encryption appends its tag in place. A packet of 172 bytes gets a buffer of 188, and
    // protect() updates length to the part that is actually sent.
    packet.resize(packet.size() + kTagRoom);
    if (outbound_.protect(packet.data(), length, packet.size()) == 0)
        sendBytes(packet.data(), static_cast<std::size_t>(length));
}

void MediaLinkClient::sendBytes(const std::uint8_t* bytes, std::size_t length) {
    socket_.sendBytesTo(bytes, length, server_.endpoint);
}

// Builds the 12-byte RTP header by hand in network byte order: version 2, payload type 111 and a
// fixed timestamp of 4096. A sequence of 258 becomes the bytes 1 and 2.
std::vector<std::uint8_t> rtpPacket(std::uint32_t ssrc, std::uint16_t sequence, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> packet{0x80, 111, static_cast<std::uint8_t>(sequence >> 8),
                                     static_cast<std::uint8_t>(sequence), 0, 0, 0x10, 0x00,
                                     static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16),
                                     static_cast<std::uint8_t>(ssrc >> 8), static_cast<std::uint8_t>(ssrc)};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

}  // namespace tlv::test
