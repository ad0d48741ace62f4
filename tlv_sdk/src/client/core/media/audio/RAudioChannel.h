#pragma once

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/client/core/media/AllowedSenders.h"
#include "tlv_sdk/src/client/core/media/MediaSynchronizationCenter.h"
#include "tlv_sdk/src/client/core/media/NetworkMonitor.h"
#include "tlv_sdk/src/client/core/media/audio/AudioClocks.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtc.h"
#include "tlv_sdk/src/client/core/media/control/AudioChannel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace tlv::media {

class AudioDownlinkStream;
class AudioNetworkMonitor;
class AudioUplinkStream;

// What a channel may be given beyond its parts; the defaults serve production.
struct RAudioChannelOptions {
    AudioClocks clocks;
    NetworkMonitorTiming monitorTiming;
};

// The audio of one media connection: the local microphone through one uplink stream, each
// remote participant through a downlink stream keyed by the participant's audio SSRC. Routes
// the transport's packets (receiver reports to the uplink, the rest by SSRC to the downlinks
// of allowed senders), reports transport type changes to the streamer and asks for the audio
// devices to be reconfigured whenever the set of running streams changes.
class RAudioChannel : public AudioChannel, public std::enable_shared_from_this<RAudioChannel> {
public:
    // Called with the channel's lock held; a MediaException from it fails the caller, except
    // in addParticipant and removeParticipant, which log it.
    using DeviceReconfiguration = std::function<void()>;

    // Creates the channel with its uplink stream (throws MediaException 4005 when the voice
    // engine refuses it) and subscribes it to the transport's packets and types.
    static std::shared_ptr<RAudioChannel> create(std::uint32_t uplinkSsrc,
                                                 std::shared_ptr<comm::MediaTransport> transport,
                                                 std::weak_ptr<comm::StreamerCommunicator> mediaEventSink,
                                                 std::shared_ptr<WebRtc> voiceEngine,
                                                 DeviceReconfiguration reconfigureDevices,
                                                 RAudioChannelOptions options = {});
    ~RAudioChannel() override;

    RAudioChannel(const RAudioChannel&) = delete;
    RAudioChannel& operator=(const RAudioChannel&) = delete;

    // Without an output device no participant's stream is made.
    void setNoPlayoutDevice() { noPlayoutDevice_ = true; }
    // Where the video side of this connection finds each user's audio for lip sync.
    const std::shared_ptr<MediaSynchronizationCenter>& synchronizationCenter() const { return syncCenter_; }

    std::vector<MediaStats> uplinkStats() override;
    std::vector<MediaStats> downlinkStats(std::int64_t userId) override;
    void setMediaIssueListener(MediaIssueListener listener) override;
    void onMediaEvent(const comm::MediaEventInfo& event) override;
    // The channel has no settings: both throw LogicException 1002.
    void setCustomValue(const std::string& key, const std::string& value) override;
    std::string getCustomValue(const std::string& key) override;

    void measureSpeechActivity(bool enabled) override;
    SpeechLevel speechLevel(std::int64_t userId) override;

    void startSending() override;
    // The uplink is held and its statistics start over.
    void stopSending() override;
    void startPlayout() override;
    void stopPlayout() override;
    // The uplink stops and starts again.
    void captureDeviceChanged() override;
    // Every downlink restarts; the devices are not reconfigured.
    void outputDeviceChanged() override;
    void addParticipant(std::uint32_t ssrc, std::int64_t userId, bool playing) override;
    void removeParticipant(std::uint32_t ssrc) override;
    // Adding a user to an existing list renegotiates the transport's keys.
    void setAllowedSenders(const std::set<std::int64_t>& users) override;

private:
    RAudioChannel(std::uint32_t uplinkSsrc, std::shared_ptr<comm::MediaTransport> transport,
                  std::weak_ptr<comm::StreamerCommunicator> mediaEventSink, std::shared_ptr<WebRtc> voiceEngine,
                  DeviceReconfiguration reconfigureDevices, RAudioChannelOptions options);

    void subscribe();
    // On the transport's thread.
    void onPacket(const std::uint8_t* data, int length);
    void onMediaTransportTypeChanged(MediaTransportType type);
    // Logs a MediaException of the reconfiguration instead of throwing it.
    void reconfigureDevicesLogged();

    const std::uint32_t uplinkSsrc_;
    const std::shared_ptr<comm::MediaTransport> transport_;
    std::shared_ptr<MediaSynchronizationCenter> syncCenter_;
    const std::shared_ptr<WebRtc> voiceEngine_;
    const DeviceReconfiguration reconfigureDevices_;
    const AudioClocks clocks_;
    std::shared_ptr<AudioNetworkMonitor> monitor_;
    MediaTransportType transportType_ = MEDIA_TRANSPORT_TYPE_NOT_CONNECTED;  // transport's thread
    std::shared_ptr<AudioUplinkStream> uplink_;
    std::mutex mutex_;  // the maps and the allowed senders
    std::map<std::uint32_t, std::shared_ptr<AudioDownlinkStream>> downlinks_;
    const std::weak_ptr<comm::StreamerCommunicator> mediaEventSink_;
    AllowedSenders allowedSenders_;
    std::map<std::uint32_t, std::int64_t> usersBySsrc_;
    bool noPlayoutDevice_ = false;
};

}  // namespace tlv::media
