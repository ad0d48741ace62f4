#pragma once

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/client/core/media/AllowedSenders.h"
#include "tlv_sdk/src/client/core/media/CpuUsage.h"
#include "tlv_sdk/src/client/core/media/MediaSynchronizationCenter.h"
#include "tlv_sdk/src/client/core/media/NetworkMonitor.h"
#include "tlv_sdk/src/client/core/media/camera/Camera.h"
#include "tlv_sdk/src/client/core/media/control/MediaController.h"
#include "tlv_sdk/src/client/core/media/control/VideoChannel.h"
#include "tlv_sdk/src/client/core/media/screen/ScreenCapture.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelUp.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tlv::media {

class CameraErrorHandler;

namespace video {

class CpuAdaptation;
class Packet;
class VideoChannelDown;
class VideoChannelType;
class VideoNetworkMonitor;

// What a channel may be given beyond its parts; the defaults serve production.
struct RVideoChannelOptions {
    // Empty: the platform's monitor.
    std::shared_ptr<CpuUsage> cpuUsage;
    NetworkMonitorTiming monitorTiming;
};

// The video of one media connection: the sending half (camera and screen layers) and the
// receiving half (one downlink stream per remote SSRC) over one transport. Sorts what the
// transport receives between the halves, keeps out the RTP of senders not allowed, chooses
// forward error correction and redundant encoding from the set of receivers, takes the camera
// and the screen capturer from the media controller while they are published, and tells the
// streamer of transport changes and available layers.
//
// Locks: mutex_ guards the fields marked below and is taken before the halves' own locks,
// never the other way round; it is not held while the halves hear of a transport change.
class RVideoChannel : public VideoChannel, public std::enable_shared_from_this<RVideoChannel> {
public:
    using Ssrcs = VideoChannelUp::Ssrcs;

    // Creates both halves and subscribes the channel to the transport and the monitors.
    static std::shared_ptr<RVideoChannel> create(std::shared_ptr<VideoChannelType> codecFamily,
                                                 std::weak_ptr<MediaController> mediaController,
                                                 std::shared_ptr<comm::MediaTransport> transport,
                                                 std::weak_ptr<comm::StreamerCommunicator> mediaEventSink,
                                                 const Ssrcs& ssrcs, const VideoStreamSettings& descriptor,
                                                 RVideoChannelOptions options = {});
    ~RVideoChannel() override;

    RVideoChannel(const RVideoChannel&) = delete;
    RVideoChannel& operator=(const RVideoChannel&) = delete;

    // Where camera streams added later find their user's audio for lip sync.
    void setSynchronizationCenter(std::shared_ptr<MediaSynchronizationCenter> center);

    std::vector<MediaStats> uplinkStats() override;
    std::vector<MediaStats> downlinkStats(std::int64_t userId) override;
    void setMediaIssueListener(MediaIssueListener listener) override;
    // Only the streamer's request for the low camera layer is heard.
    void onMediaEvent(const comm::MediaEventInfo& event) override;
    // "uplink.<key>" and "downlink.<key>" go to the halves; other keys throw LogicException 1002.
    void setCustomValue(const std::string& key, const std::string& value) override;
    // Always throws LogicException 1002.
    std::string getCustomValue(const std::string& key) override;

    void setMediaFailureListener(MediaFailureListener listener) override;
    // An empty descriptor throws MediaException 1002 and changes nothing.
    void reconfigure(std::shared_ptr<const VideoStreamSettings> settings) override;
    // Throws MediaException 1006 without a media controller, 4001 without a capturing camera.
    void startCamera() override;
    void stopCamera() override;
    bool isPublishing() override;
    // Throws MediaException -1 without a screen capturer; a failure of the capturer's start
    // propagates and leaves none held.
    void startScreen(const std::string& windowId, int nativeWidth) override;
    void stopScreen() override;
    bool isPublishingScreen() override;
    void addParticipant(std::uint32_t ssrcLayer0, std::uint32_t ssrcLayer1, std::int64_t userId,
                        std::shared_ptr<VideoSink> sink, bool streamerFlag) override;
    void removeParticipant(std::uint32_t ssrcLayer0, std::uint32_t ssrcLayer1) override;
    void addScreenParticipant(std::uint32_t ssrc, std::int64_t userId, std::shared_ptr<VideoSink> sink,
                              bool streamerFlag) override;
    void removeScreenParticipant(std::uint32_t ssrc) override;
    // A user already present keeps the flag first given.
    void addReceiver(std::int64_t userId, bool streamerFlag) override;
    void removeReceiver(std::int64_t userId) override;
    // Adding a user to an existing list renegotiates the transport's keys.
    void setAllowedSenders(const std::set<std::int64_t>& users) override;

private:
    RVideoChannel(std::shared_ptr<VideoChannelType> codecFamily, std::weak_ptr<MediaController> mediaController,
                  std::shared_ptr<comm::MediaTransport> transport,
                  std::weak_ptr<comm::StreamerCommunicator> mediaEventSink, const Ssrcs& ssrcs,
                  const VideoStreamSettings& descriptor, RVideoChannelOptions options);

    void subscribe();
    // On the transport's thread.
    void onPacket(const std::uint8_t* data, int length);
    void onRtcp(const Packet& packet, std::uint32_t senderSsrc);
    void onMediaTransportTypeChanged(MediaTransportType type);
    void onStreamTransportType(std::uint32_t ssrc, MediaTransportType type);
    // On the monitors' threads.
    void onCpuOverload(bool overloaded);
    void onMediaIssue(bool active, QualityIssueType issue, const std::string& message);
    void onCameraError(int code, const std::string& message);
    void reportFailure(MediaType kind, int code);

    bool isAllowed(std::uint32_t ssrc);
    void sendMediaEvent(comm::MediaEventKind type);
    void announceLayers();
    void watchStreamTransport(std::uint32_t ssrc);
    std::shared_ptr<Camera> acquireCamera();
    void releaseCamera();
    std::shared_ptr<ScreenCapture> acquireScreen(const std::string& sourceId);
    void releaseScreen();
    // With mutex_ held: forward error correction and redundant encoding for the receivers.
    void updateReceivers();

    const std::shared_ptr<VideoChannelType> codecFamily_;
    const Ssrcs ssrcs_;
    std::mutex mutex_;
    const std::weak_ptr<MediaController> mediaController_;
    const std::shared_ptr<comm::MediaTransport> transport_;
    const std::weak_ptr<comm::StreamerCommunicator> mediaEventSink_;
    std::shared_ptr<CpuUsage> cpuUsage_;
    std::shared_ptr<CpuAdaptation> cpuAdaptation_;
    std::shared_ptr<VideoNetworkMonitor> networkMonitor_;
    std::shared_ptr<VideoChannelUp> uplink_;
    std::shared_ptr<VideoChannelDown> downlink_;
    std::shared_ptr<CameraErrorHandler> cameraErrorHandler_;
    // Guarded by mutex_:
    MediaTransportType transportType_ = MEDIA_TRANSPORT_TYPE_NOT_CONNECTED;
    std::shared_ptr<Camera> camera_;
    std::shared_ptr<ScreenCapture> screen_;
    std::map<std::int64_t, bool> receivers_;
    AllowedSenders allowedSenders_;
    std::map<std::uint32_t, std::int64_t> usersBySsrc_;
    bool autoFec_ = false;
    // The listeners, set from the logic thread and called from the channel's threads.
    std::mutex listenersMutex_;
    MediaFailureListener failureListener_;
    MediaIssueListener issueListener_;
};

}  // namespace video
}  // namespace tlv::media
