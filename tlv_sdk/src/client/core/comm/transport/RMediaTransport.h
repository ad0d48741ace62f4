#pragma once

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/comm/TlsRawStream.h"
#include "tlv_sdk/src/client/core/comm/p2p/P2pTransport.h"
#include "tlv_sdk/src/client/core/comm/transport/CandidateLink.h"
#include "tlv_sdk/src/client/core/comm/transport/OutgoingPacketQueue.h"
#include "tlv_sdk/src/client/core/comm/transport/TransportTypeListeners.h"
#include "tlv_sdk/src/common/mediapath/dtls/DtlsSrtpTransport.h"
#include "tlv_sdk/src/common/mediapath/ice/AsioLinkOwner.h"
#include "tlv_sdk/src/common/mediapath/packet/PacketPool.h"
#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tlv::comm {

// What a transport may be given beyond its media type; the defaults serve production.
struct RMediaTransportOptions {
    // Checks the certificates of TLS TURN servers (the system's store plus its authority).
    TlsStreamSettings turnTls;
    P2pTiming p2pTiming;
    // Empty: a pool of its own.
    std::shared_ptr<netio::PacketPool> pool;
};

// The media link of one media type: tries its candidate links to the server's media endpoint
// in preference order (direct, then the TURN servers in the order given), secures the chosen
// one with DTLS-SRTP and moves SRTP between the channels and the network; on demand it moves
// the media onto the direct path to the peer and back. All work runs on its own I/O thread;
// the public operations post there, except that media over a plain UDP relay link is protected
// and sent on the sender's own thread. Release it off that thread.
class RMediaTransport : public MediaTransport, public std::enable_shared_from_this<RMediaTransport> {
public:
    enum State { Idle = 0, TestingLinks = 1, Relayed = 2, PeerToPeer = 3 };

    static constexpr int kPathFailed = 2005;
    // Callers stay within this; the buffers leave room for the SRTP tag and the link headers.
    static constexpr int kMaxPacketSize = 1300;
    static constexpr std::uint32_t kBufferSize = 1792;
    static constexpr int kSrtpTagRoom = 16;

    RMediaTransport(tlv::MediaType mediaType, std::function<void(bool frozen)> frozenStatusHandler,
                    RMediaTransportOptions options = {});
    ~RMediaTransport() override;

    RMediaTransport(const RMediaTransport&) = delete;
    RMediaTransport& operator=(const RMediaTransport&) = delete;

    void sendPacket(const std::uint8_t* data, int length) override;
    void connect(const MediaEndpointDescription& server, const logic::TransportSettings& settings,
                 TransportTypeListener listener) override;
    void stop() override;
    void startP2p(const MediaEndpointDescription& peer) override;
    void stopP2p() override;
    void renegotiateKeys() override;
    void setMediaPacketHandler(MediaPacketHandler handler) override;
    void setErrorHandler(ErrorHandler handler) override;
    void setServerReflexiveHandler(ServerReflexiveHandler handler) override;
    void addTransportTypeListener(std::weak_ptr<const void> owner, TransportTypeListener listener) override;
    void getTransportType(TransportTypeListener handler) override;
    void getMaxPacketSize(MaxPacketSizeHandler handler) override;

private:
    void ioLoop();
    void doConnect(const MediaEndpointDescription& server, const logic::TransportSettings& settings,
                   TransportTypeListener listener);
    void buildLinks();
    void addLink(const CandidateLinkRecipe& recipe);
    void testNextLink();
    void closeCandidateLinks();
    void startRelayDtls();
    void sendDtlsData(const std::uint8_t* bytes, std::size_t length);
    void onDtlsResult(const std::optional<netio::DtlsSrtpResult>& result);
    void renegotiateImpl();
    // Lets media go straight from the senders' threads when the relay link allows it.
    void updateMediaSocket();
    void drainOutgoing();
    void sendMedia(PacketBatch& packets);
    // Protects a packet for the relay; false when it was dropped and released.
    bool protectForRelay(netio::NetworkPacket& packet);
    void onLinkPacket(const std::uint8_t* bytes, unsigned length);
    void onLinkError(int code);
    void onConnectionFrozen(bool frozen);
    void setupP2p();
    void startP2pImpl(const MediaEndpointDescription& peer);
    void onP2pResult(bool succeeded);
    void stopP2pImpl();
    void onStop();
    void fail(const std::string& reason);
    // Reports the packets dropped in the state being left.
    void setState(State state);
    void reportFailure();
    MediaTransportType currentType() const;
    void post(std::function<void()> work);

    const tlv::MediaType mediaType_;
    const std::string logPrefix_;
    const std::function<void(bool frozen)> frozenStatusHandler_;
    const TlsStreamSettings turnTls_;
    boost::asio::io_context ioContext_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    netio::AsioLinkOwner linkOwner_;
    std::shared_ptr<netio::PacketPool> pool_;
    OutgoingPacketQueue outgoing_;
    // Held by a sender from its check of the socket to the packet's send (the SRTP protect
    // included, as the session is shared), and by the I/O thread to change the socket.
    std::mutex mediaSocketMutex_;
    // The relay link's socket while it is a plain UDP link whose keys are settled; otherwise
    // null, and media goes through the I/O thread.
    std::shared_ptr<UdpSocket> mediaSocket_;
    State state_ = Idle;
    // Outgoing packets dropped since the state last changed, while not sendable.
    std::uint64_t droppedInWrongState_ = 0;
    bool failureReported_ = false;  // since the state last changed
    TransportTypeListeners listeners_;
    ErrorHandler errorHandler_;
    MediaEndpointDescription server_;
    MediaPacketHandler mediaPacketHandler_;
    netio::SrtpSession outbound_;
    netio::SrtpSession inbound_;
    logic::TransportSettings settings_;
    std::vector<CandidateLink> candidates_;
    std::optional<CandidateLink> current_;
    std::unique_ptr<P2pTransport> p2p_;
    ServerReflexiveHandler serverReflexiveHandler_;
    std::shared_ptr<netio::DtlsSrtpTransport> dtls_;
    bool renegotiating_ = false;
    std::thread ioThread_;
};

// The transport a scope connection uses for each of its media types.
std::shared_ptr<MediaTransport> createMediaTransport(tlv::MediaType mediaType, std::function<void(bool frozen)> frozenStatusHandler);

}  // namespace tlv::comm
