#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tlv_sdk/src/client/core/comm/ClientManagementStream.h"
#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/client/core/logic/scope/MediaLinkWait.h"
#include "tlv_sdk/src/client/core/logic/scope/MediaStatsPublisher.h"
#include "tlv_sdk/src/client/core/logic/scope/RemoteUserState.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeConnection.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeMediaChannels.h"
#include "tlv_sdk/src/client/core/logic/scope/SpeechActivityMonitor.h"
#include "tlv_sdk/src/client/core/media/control/AudioChannel.h"
#include "tlv_sdk/src/client/core/media/control/VideoChannel.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

namespace tlv::logic {

// How a scope connection makes the objects it drives; replaceable so that tests run
// without real links.
struct ScopeConnectionParts {
    using CommunicatorFactory =
        std::function<std::shared_ptr<comm::StreamerCommunicator>(std::shared_ptr<utils::TaskProcessor>)>;
    using StatsPublisherFactory =
        std::function<std::shared_ptr<MediaStatsPublisher>(std::shared_ptr<utils::TaskProcessor>)>;

    // Empty: a StdStreamerCommunicator on the scope's task processor, whose management links
    // take managementLinkSettings.
    CommunicatorFactory communicatorFactory;
    // Asked at every connect, so that a changed configuration reaches the next link. Empty:
    // the defaults, which trust the system's authorities alone.
    std::function<comm::ManagementLinkSettings()> managementLinkSettings;
    // Empty: an RMediaTransport per media type.
    comm::MediaTransportFactory transportFactory;
    // Empty: a StdMediaStatsPublisher on the scope's task processor.
    StatsPublisherFactory statsPublisherFactory;
};

// Everything of a scope connection that does not depend on the media it carries: the
// blocking connect (signalling, then both media links within a deadline), disconnect,
// statistics, messages, allowed senders and the link callbacks turned into listener events.
// Without media channels of its own it ignores the media operations.
class BaseScopeConnection : public ScopeConnection,
                            public ScopeMediaChannels,
                            public std::enable_shared_from_this<BaseScopeConnection> {
public:
    BaseScopeConnection(std::shared_ptr<utils::TaskProcessor> taskProcessor, ScopeConnectionParts parts);
    ~BaseScopeConnection() override;

    void connect(const ConnectionDescription& description, const StreamerEndpoint& endpoint) override;
    void disconnect() override;
    void setEventsListener(std::weak_ptr<ScopeEventsListener> listener) override;
    void startMeasuringStatistics(std::int64_t intervalMs) override;
    void stopMeasuringStatistics() override;
    void monitorSpeechActivity(bool enabled) override;
    void sendMessage(const std::string& message, std::optional<std::int64_t> recipient) override;
    void setAllowedSenders(const std::set<std::int64_t>& users, MediaType mediaType) override;
    void setTlsIdentity(std::shared_ptr<const netio::TlsIdentity> identity) override;
    void setEventsTracking(EventsTracking* tracking) override { eventsTracking_ = tracking; }
    std::shared_ptr<comm::StreamerEventListener> createEventsProcessor() override;

    void publishAudio() override {}
    void publishVideo() override {}
    void unpublishAudio() override {}
    void unpublishVideo() override {}
    void publish(const std::string&, const std::map<std::string, std::string>&) override {}
    void unpublish(const std::string&) override {}
    void reconfigureVideo(std::shared_ptr<const media::VideoStreamSettings>) override {}
    void audioCaptureDeviceChanged() override {}
    void audioOutputDeviceChanged() override {}
    void enableAudio() override {}
    void disableAudio() override {}
    void setFrameResizeListener(std::weak_ptr<render::FrameResizeEventListener> listener) override;
    // Both throw LogicException 1002: this connection has no settings.
    void setCustomValue(const std::vector<std::string>& keySections, const std::string& value) override;
    std::string getCustomValue(const std::vector<std::string>& keySections) override;

    std::shared_ptr<ScopeEventsListener> getEventsListener() const override;
    std::shared_ptr<media::StatsChannel> audioStatsChannel() override { return getAudioChannel(); }
    std::shared_ptr<media::StatsChannel> videoStatsChannel() override { return getVideoChannel(); }
    std::shared_ptr<media::SpeechChannel> speechChannel() override { return getAudioChannel(); }
    std::vector<std::int64_t> remoteUserIds() const override;
    // The link to the streamer is lost: disconnect and tell the listener.
    void handleConnectionError(int code, const std::string& message);
    // Logs a warning and throws LogicException 1001.
    [[noreturn]] void throwNotConnected(const std::string& operation) const;

    const std::string& scopeId() const override { return scopeId_; }
    bool isConnected() const { return connected_; }

    // Null while the connection has no such channel or link.
    virtual std::shared_ptr<media::AudioChannel> getAudioChannel() const { return nullptr; }
    virtual std::shared_ptr<media::VideoChannel> getVideoChannel() const { return nullptr; }
    std::shared_ptr<comm::MediaTransport> mediaTransport(MediaType mediaType) const;

    // The users in the scope, kept by the events processor; emptied by disconnect.
    std::shared_ptr<RemoteUserState> findRemoteUser(std::int64_t userId) const;
    void rememberRemoteUser(std::shared_ptr<RemoteUserState> user);
    void forgetRemoteUser(std::int64_t userId);

    // A remote user's media attached and detached by the events processor. The sink
    // operations write the new sink's id into the record.
    virtual void addRemoteUser(const UserEvent&) {}
    virtual void removeRemoteUser(const UserEvent&) {}
    virtual void addRemoteAudio(UserEvent&) {}
    virtual void removeRemoteAudio(const UserEvent&) {}
    virtual void addRemoteCameraSink(UserEvent&) {}
    virtual void removeRemoteCameraSink(const UserEvent&) {}
    virtual void addRemoteScreenSink(UserEvent&) {}
    virtual void removeRemoteScreenSink(const UserEvent&) {}

protected:
    // The subclass builds its media on top of the links, and releases it again.
    virtual void setUpMedia(const ConnectionDescription& description, const comm::AuthResult& result) = 0;
    virtual void releaseMedia() = 0;
    // The medium `kind` stopped after connecting; runs on the task processor. Tells the listener.
    virtual void onMediaFailure(MediaType kind, int code);

    using Work = std::function<void(BaseScopeConnection&)>;
    // For other threads: posts work to the task processor, holding this connection weakly,
    // so that work for a connection gone by then is dropped.
    std::function<void(Work)> poster();
    const std::shared_ptr<comm::StreamerCommunicator>& communicator() const { return communicator_; }
    const std::shared_ptr<MediaStatsPublisher>& statsPublisher() const { return statsPublisher_; }
    std::shared_ptr<render::FrameResizeEventListener> frameResizeListener() const {
        return frameResizeListener_.lock();
    }
    // Tells the listener, when it still exists, on the calling thread.
    void reportToListener(std::function<void(ScopeEventsListener&)> call, bool logWhenGone);

private:
    std::shared_ptr<comm::MediaTransport> startTransport(MediaType mediaType, const comm::MediaEndpointDescription& link,
                                                         const ConnectionDescription& description,
                                                         std::uint64_t attempt);
    // Returns when both links came up before the deadline; otherwise throws.
    void waitForMediaLinks(int timeoutMs);
    // Tracks `event` with the milliseconds since `start` as "time", when tracking is set.
    void trackElapsed(const char* event, std::chrono::steady_clock::time_point start);
    void onTransportTypeChanged(MediaType mediaType, MediaTransportType type);
    void onConnectionProblem(MediaType mediaType, bool active);
    void startPublishing();
    static void postToConnection(utils::TaskProcessor& processor, std::weak_ptr<BaseScopeConnection> connection,
                                 std::function<void(BaseScopeConnection&)> work);

    std::shared_ptr<comm::StreamerCommunicator> communicator_;
    std::shared_ptr<comm::MediaTransport> audioTransport_;
    std::shared_ptr<comm::MediaTransport> videoTransport_;
    std::shared_ptr<MediaStatsPublisher> statsPublisher_;
    std::shared_ptr<SpeechActivityMonitor> speechMonitor_;
    std::weak_ptr<ScopeEventsListener> eventsListener_;
    std::weak_ptr<render::FrameResizeEventListener> frameResizeListener_;
    std::string scopeId_;
    std::map<std::int64_t, std::shared_ptr<RemoteUserState>> remoteUsers_;
    ScopeConnectionParts parts_;
    bool connected_ = false;
    std::shared_ptr<MediaLinkWait> mediaWait_ = std::make_shared<MediaLinkWait>();
    std::shared_ptr<utils::TaskProcessor> taskProcessor_;
    std::shared_ptr<const netio::TlsIdentity> tlsIdentity_;
    EventsTracking* eventsTracking_ = nullptr;
};

}  // namespace tlv::logic
