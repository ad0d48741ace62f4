#pragma once

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"
#include "tlv_sdk/src/client/core/media/CpuUsage.h"
#include "tlv_sdk/src/client/core/media/QualityIssueType.h"
#include "tlv_sdk/src/client/core/media/camera/Camera.h"
#include "tlv_sdk/src/client/core/media/control/FrameReceiver.h"
#include "tlv_sdk/src/client/core/media/control/VideoStreamSettings.h"
#include "tlv_sdk/src/client/core/media/screen/ScreenCapture.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"
#include "tlv_sdk/src/client/core/media/video/VideoLayers.h"
#include "tlv_sdk/src/client/core/media/video/VideoRateAdaptation.h"
#include "tlv_sdk/src/common/CustomConfigurable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tlv::media::video {

class CpuAdaptation;
class Frame;
class VideoChannelType;
class VideoNetworkMonitor;
class VideoUplinkStream;

// The sending half of a video channel: the camera in up to two layers (high, and low at
// about 320 x 240 and 5 fps) and the shared screen, each an uplink stream with an SSRC of
// its own. Which layers run follows the source, the transport (peer-to-peer sends one camera
// layer), the number of receivers and the quality controller; every start and stop of a
// layer is announced to the streamer. One mutex guards the channel; the streams' own locks
// are taken inside it, never the other way round.
class VideoChannelUp : public CustomConfigurable, public std::enable_shared_from_this<VideoChannelUp> {
public:
    struct Ssrcs {
        std::uint32_t cameraHigh = 0;
        std::uint32_t cameraLow = 0;
        std::uint32_t screen = 0;
    };

    using QualityIssueCallback = std::function<void(bool active, QualityIssueType issue, const std::string& message)>;

    // Hands a capture source's frames to the channel and remembers the size of the last one,
    // so that the channel resizes its layers only when the source's size changes. The
    // callback holds the channel weakly: once the channel goes, frames go nowhere.
    class UplinkFrameReceiver : public FrameReceiver {
    public:
        using Callback = std::function<void(const Frame& frame)>;

        explicit UplinkFrameReceiver(Callback callback) : callback_(std::move(callback)) {}

        void onSharedFrame(const std::shared_ptr<Frame>& frame, ReleaseList& released) override;
        void onFrame(const Frame& frame) override { callback_(frame); }

        // Both under the channel's mutex.
        // True when the size differs from the last one seen, which it then becomes.
        bool sizeChanged(std::int32_t width, std::int32_t height);
        // The next frame counts as a new size.
        void resetSize() { width_ = height_ = 0; }

    private:
        const Callback callback_;
        std::int32_t width_ = 0;
        std::int32_t height_ = 0;
    };

    // `qualityController` replaces the channel's own quality controller (tests).
    static std::shared_ptr<VideoChannelUp> create(const Ssrcs& ssrcs, const VideoStreamSettings& descriptor,
                                                  std::shared_ptr<CpuUsage> cpuUsage,
                                                  std::shared_ptr<CpuAdaptation> cpuAdaptation,
                                                  std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                                  std::shared_ptr<comm::MediaTransport> packetSender,
                                                  std::weak_ptr<comm::StreamerCommunicator> mediaEventSink,
                                                  std::shared_ptr<VideoChannelType> codecFamily,
                                                  std::shared_ptr<VideoRateAdaptation> qualityController = {});
    ~VideoChannelUp() override;

    VideoChannelUp(const VideoChannelUp&) = delete;
    VideoChannelUp& operator=(const VideoChannelUp&) = delete;

    void setQualityIssueCallback(QualityIssueCallback callback);
    // The camera's record (media type 1) and the screen's (2), of the layers that run.
    std::vector<MediaStats> getStats();
    void setMediaTransportType(MediaTransportType type);
    void reconfigure(const VideoStreamSettings& descriptor);
    void onRequestLowVideo(bool requested);
    void startCamera(std::shared_ptr<Camera> camera);
    void stopCamera();
    // `width` is the width the screen is sent at, at most.
    void startScreen(std::shared_ptr<ScreenCapture> screen, std::int32_t width);
    void stopScreen();
    // A camera layer runs.
    bool isPublishing();
    // The screen layer runs.
    bool isPublishingScreen();
    // Every stream's packets stay within `bytes`.
    void setMaxPacketSize(std::uint16_t bytes);
    // `ssrc` is the local stream the packet is about; the packet's `pts` is its arrival time.
    void onRtcpPacket(std::uint32_t ssrc, const Packet& packet);
    void setMultipleReceivers(bool multiple);
    void requestSenderReports();
    void setFecAllowed(bool allowed);
    void setRedundantEncoding(bool enabled);

    // "encodercomplexity", "fec.allowed", "fec.protection", "fec.maxdelay", "fec.burstprotection".
    // Other keys throw LogicException 1002; a value that is not a number throws
    // boost::bad_lexical_cast and changes nothing.
    void setCustomValue(const std::vector<std::string>& keySections, const std::string& value) override;

private:
    VideoChannelUp(const Ssrcs& ssrcs, const VideoStreamSettings& descriptor, std::shared_ptr<CpuUsage> cpuUsage,
                   std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                   std::shared_ptr<comm::MediaTransport> packetSender,
                   std::weak_ptr<comm::StreamerCommunicator> mediaEventSink,
                   std::shared_ptr<VideoRateAdaptation> qualityController);

    void init(VideoChannelType& codecFamily);
    std::shared_ptr<VideoUplinkStream> createUplinkStream(VideoChannelType& codecFamily, VideoLayer layer,
                                                          std::uint32_t ssrc);
    void installQualityCallbacks();

    // The rest runs under the mutex.
    const std::shared_ptr<VideoUplinkStream>& stream(VideoLayer layer) const;
    std::uint32_t ssrcOf(VideoLayer layer) const;
    bool isActive(VideoLayer layer) const;
    void activateLowLayer();
    void activateHighLayer();
    void activateCameraLayer(VideoLayer layer, VideoLayer other);
    void activateScreenLayer(std::int32_t width);
    void deactivate(VideoLayer layer);
    void sendLayerEvent(int eventType, VideoLayer layer);
    void updateLayers();
    void onCameraFrame(const Frame& frame);
    void onScreenFrame(const Frame& frame);
    void resizeCameraLayers(std::int32_t frameWidth, std::int32_t frameHeight);
    bool allocateBitrate(std::int32_t totalKbps, std::int32_t fps);
    void fillLayerState(VideoRateAdaptation::LayerState& state) const;
    bool onLowLayerRequest(bool wanted);
    void setEncoderComplexity(std::int32_t complexity);
    void setFecAllowedLocked(bool allowed);
    void forActiveStreams(const std::function<void(VideoUplinkStream&)>& action) const;

    const Ssrcs ssrcs_;
    VideoStreamSettings descriptor_;
    mutable std::mutex mutex_;
    const std::shared_ptr<CpuUsage> cpuUsage_;
    const std::shared_ptr<VideoNetworkMonitor> networkMonitor_;
    const std::shared_ptr<comm::MediaTransport> packetSender_;
    const std::shared_ptr<VideoRateAdaptation> qualityController_;
    const std::weak_ptr<comm::StreamerCommunicator> mediaEventSink_;
    std::map<std::uint32_t, std::shared_ptr<VideoUplinkStream>> streams_;
    std::map<std::uint32_t, LayerConfig> layers_;
    QualityIssueCallback qualityIssueCallback_;
    std::int32_t screenWidth_ = 0;
    bool screenBitratePending_ = false;  // the screen's first frame sets its starting bitrate
    std::shared_ptr<UplinkFrameReceiver> cameraReceiver_;
    std::shared_ptr<UplinkFrameReceiver> screenReceiver_;
    std::shared_ptr<Camera> camera_;
    std::shared_ptr<ScreenCapture> screen_;
    MediaTransportType transportType_ = MEDIA_TRANSPORT_TYPE_NOT_CONNECTED;
    bool multipleReceivers_ = false;
    std::int32_t encoderComplexity_ = 0;
};

}  // namespace tlv::media::video
