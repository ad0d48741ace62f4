#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/ip/udp.hpp>

#include "tlv_sdk/src/client/core/comm/MediaEndpointDescription.h"
#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"
#include "tlv_sdk/src/client/core/logic/records/TransportSettings.h"

namespace tlv::comm {

// One media link (audio or video) to the streaming server, and on demand directly to a
// peer. Every handler is called on the transport's own I/O thread.
class MediaTransport {
public:
    using TransportTypeListener = std::function<void(MediaTransportType type)>;
    using MediaPacketHandler = std::function<void(const std::uint8_t* data, int length)>;
    // 2005 when no path to the far end works.
    using ErrorHandler = std::function<void(int code)>;
    using ServerReflexiveHandler = std::function<void(const boost::asio::ip::udp::endpoint& endpoint)>;
    using MaxPacketSizeHandler = std::function<void(int bytes)>;

    virtual ~MediaTransport() = default;

    // Returns at once; the packet goes out on the I/O thread.
    virtual void sendPacket(const std::uint8_t* data, int length) = 0;
    // Starts finding a path; `listener` hears the type when the link comes up and on every
    // later path change.
    virtual void connect(const MediaEndpointDescription& server, const logic::TransportSettings& settings,
                         TransportTypeListener listener) = 0;
    // Ends the link and its I/O thread; never from that thread.
    virtual void stop() = 0;
    virtual void startP2p(const MediaEndpointDescription& peer) = 0;
    virtual void stopP2p() = 0;
    virtual void renegotiateKeys() = 0;
    virtual void setMediaPacketHandler(MediaPacketHandler handler) = 0;
    virtual void setErrorHandler(ErrorHandler handler) = 0;
    // Hears the public endpoint of the link, to be announced to the streamer.
    virtual void setServerReflexiveHandler(ServerReflexiveHandler handler) = 0;
    // `listener` is called only while `owner` lives, and never after: a channel that goes
    // away without telling the transport is safe.
    virtual void addTransportTypeListener(std::weak_ptr<const void> owner, TransportTypeListener listener) = 0;
    // Calls `handler` once with the current type.
    virtual void getTransportType(TransportTypeListener handler) = 0;
    virtual void getMaxPacketSize(MaxPacketSizeHandler handler) = 0;
};

// Makes the transport of one media type. `frozenStatusHandler` hears true when the link's
// connection problem starts and false when it ends.
using MediaTransportFactory = std::function<std::shared_ptr<MediaTransport>(
    tlv::MediaType mediaType, std::function<void(bool frozen)> frozenStatusHandler)>;

}  // namespace tlv::comm
