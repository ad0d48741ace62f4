#pragma once

#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"
#include "tlv_sdk/src/client/core/media/MediaSynchronizationCenter.h"
#include "tlv_sdk/src/client/core/media/video/DownlinkStreamStats.h"
#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"
#include "tlv_sdk/src/client/core/media/video/RtcpFeedbackSender.h"
#include "tlv_sdk/src/client/core/media/video/RtpPayloadDeserializer.h"
#include "tlv_sdk/src/client/core/media/video/RtpReceiver.h"
#include "tlv_sdk/src/client/core/media/video/VideoDownlinkProcessor.h"
#include "tlv_sdk/src/common/ratecontrol/ReceiverRateControl.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace tlv::media::video {

class VideoNetworkMonitor;

// One received video stream (one remote SSRC: a camera layer or a screen share): feeds its
// packets through the receive-side rate control and the receive chain into the payload
// deserializer and the player, sends the chain's, the rate control's and its own key-frame
// RTCP back, and keeps the stream's statistics. Packets count only while a transport type
// is known. The two camera layers of a user are siblings: RTP on one makes it the received
// layer and starts the other over.
//
// One mutex guards every entry point. The chain's, the player's and the rate control's
// outputs are called from inside onPacket, so they run with it held. A stream never holds
// its mutex while it takes another's: the sibling is told to stop receiving afterwards.
class VideoDownlinkStream {
public:
    enum Kind : std::uint8_t { kCameraHigh = 0, kCameraLow = 1, kScreen = 2 };

    using RtcpSender = std::function<void(const std::uint8_t* bytes, std::size_t length)>;
    using Clock = std::function<std::int64_t()>;

    struct PayloadTypes {
        std::uint8_t red = 0;
        std::uint8_t media = 0;
        std::uint8_t fec = 0;
    };

    // Empty clocks are the system's: wall clock (µs since 1970) for packets and statistics,
    // monotonic µs for the key-frame request throttle.
    struct Clocks {
        Clock wall;
        Clock monotonic;
    };

    static constexpr std::int32_t kMaxFrameSize = 921600;
    static constexpr std::int64_t kKeyFrameRequestIntervalMicros = 1000000;
    static constexpr std::uint32_t kMinRateBps = 32000;

    static std::shared_ptr<VideoDownlinkStream> create(std::uint32_t ssrc, std::int64_t userId, Kind kind,
                                                       std::uint32_t localSsrc, PayloadTypes payloadTypes,
                                                       std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                                       std::shared_ptr<RtpPayloadDeserializer> deserializer,
                                                       std::shared_ptr<VideoDownlinkProcessor> player,
                                                       Clocks clocks = {});
    ~VideoDownlinkStream();

    VideoDownlinkStream(const VideoDownlinkStream&) = delete;
    VideoDownlinkStream& operator=(const VideoDownlinkStream&) = delete;

    // Wires the chain; call once, with the RTCP sender set, before the first packet.
    // A screen stream is received from the start, a camera layer from its first RTP packet.
    void start(bool rateControlEnabled);
    void setRtcpSender(RtcpSender sender);
    // The player's lip sync joins the user's audio registered under `userId`; an empty
    // center registers nothing.
    void setSynchronizationCenter(const std::shared_ptr<MediaSynchronizationCenter>& center, std::int64_t userId);
    void setSibling(std::weak_ptr<VideoDownlinkStream> sibling);
    void setFecAllowed(bool allowed);
    void setMaxFrameRate(int fps);
    // A different type starts the chain over; while it is NOT_CONNECTED packets are ignored.
    void setMediaTransportType(MediaTransportType type);
    // An RTP or RTCP packet of this SSRC, or a receiver report of any.
    void onPacket(const Packet& packet);

    std::uint32_t ssrc() const { return ssrc_; }
    std::int64_t userId() const { return userId_; }
    bool isScreen() const { return isScreen_; }
    bool isReceiving();
    // Copies; a timestamp of 0 means no data yet: the network record has some once the stream
    // received RTP, the playback record once its receive chain reported an interval.
    MediaStats getNetworkStats();
    MediaStats getPlaybackStats();

private:
    VideoDownlinkStream(std::uint32_t ssrc, std::int64_t userId, Kind kind, std::uint32_t localSsrc,
                        PayloadTypes payloadTypes, std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                        std::shared_ptr<RtpPayloadDeserializer> deserializer,
                        std::shared_ptr<VideoDownlinkProcessor> player, Clocks clocks);

    // Takes mutex_.
    void stopReceiving();
    // The rest run with mutex_ held.
    void onRtcp(const Packet& packet);
    void onRtp(const Packet& packet);
    void sendRtcp(const std::uint8_t* bytes, std::size_t length) const;
    void onReceiverReportData(std::uint32_t cumulativeLost, std::uint8_t fractionLost, std::uint32_t jitter);
    void onKeyFrameRequest();
    void onDecodedSize(int width, int height);
    void resetChain();

    const std::uint32_t ssrc_;
    const std::int64_t userId_;
    const bool isScreen_;
    const Clocks clocks_;
    std::mutex mutex_;
    ReceiverRateControl rateControl_;
    const std::shared_ptr<VideoNetworkMonitor> networkMonitor_;
    const std::shared_ptr<ObjectPool<Packet>> packetPool_;
    RtcpFeedbackSender feedbackSender_;
    const std::shared_ptr<RtpReceiver> receiveChain_;
    const std::shared_ptr<RtpPayloadDeserializer> deserializer_;
    const std::shared_ptr<VideoDownlinkProcessor> player_;
    RtcpSender rtcpSender_;
    MediaTransportType transportType_ = MEDIA_TRANSPORT_TYPE_NOT_CONNECTED;
    DownlinkStreamStats stats_;
    MediaStats playbackStats_;  // the receive chain's, under our user
    std::int64_t lastKeyFrameRequest_ = 0;  // monotonic µs; 0 = none since the last reset
    std::weak_ptr<VideoDownlinkStream> sibling_;
    bool receiving_ = false;
    bool rateControlEnabled_ = false;
};

}  // namespace tlv::media::video
