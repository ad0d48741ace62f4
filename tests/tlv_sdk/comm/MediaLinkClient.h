#pragma once

#include "tlv_sdk/src/client/core/comm/MediaEndpointDescription.h"
#include "tlv_sdk/src/client/core/comm/links/UdpSocket.h"
#include "tlv_sdk/src/common/mediapath/dtls/DtlsSrtpTransport.h"
#include "tlv_sdk/src/common/mediapath/ice/AsioLinkOwner.h"
#include "tlv_sdk/src/common/mediapath/ice/IceLinkManagement.h"
#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tlv::test {

// One client's media link to the media service (or to a peer), put together from the engine's pieces: a UDP
// socket towards the server's candidate, ICE checks with nomination, DTLS-SRTP in the role the
// description gives, and one SRTP session per direction. Runs on the io_context's thread.
class MediaLinkClient {
public:
    MediaLinkClient(boost::asio::io_context& io, std::shared_ptr<netio::PacketPool> pool,
                    comm::MediaEndpointDescription server);
    ~MediaLinkClient();

    MediaLinkClient(const MediaLinkClient&) = delete;
    MediaLinkClient& operator=(const MediaLinkClient&) = delete;

    void start();
    // Both sessions are keyed.
    bool secured() const { return secured_; }
    // ICE or DTLS gave up.
    bool failed() const { return failed_; }
    boost::asio::ip::udp::endpoint localEndpoint() const { return socket_.localEndpoint(); }
    // Protects an RTP or RTCP packet and sends it.
    void send(std::vector<std::uint8_t> packet);

    // Decrypted packets, in arrival order.
    std::vector<std::vector<std::uint8_t>> received;

private:
    void onDatagram(const std::uint8_t* bytes, unsigned length);
    void onIceResult(bool succeeded);
    void onDtlsResult(const std::optional<netio::DtlsSrtpResult>& result);
    void sendBytes(const std::uint8_t* bytes, std::size_t length);

    comm::MediaEndpointDescription server_;
    netio::AsioLinkOwner owner_;
    comm::UdpSocket socket_;
    comm::IceLinkManagement ice_;
    std::shared_ptr<netio::DtlsSrtpTransport> dtls_;
    netio::SrtpSession inbound_;
    netio::SrtpSession outbound_;
    bool secured_ = false;
    bool failed_ = false;
};

// An RTP packet of the given SSRC and sequence number with the payload after its 12-byte header.
std::vector<std::uint8_t> rtpPacket(std::uint32_t ssrc, std::uint16_t sequence, const std::vector<std::uint8_t>& payload);

}  // namespace tlv::test
