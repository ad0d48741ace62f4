#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/client/core/logic/scope/MediaLinkWait.h"
#include "tlv_sdk/src/client/core/logic/scope/MediaStatsPublisher.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeConnection.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeMediaChannels.h"
#include "tlv_sdk/src/client/core/logic/scope/SpeechActivityMonitor.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

namespace tlv::logic {

// How a scope connection makes the objects it drives; replaceable so that tests run
// without real links.
struct ScopeConnectionParts {
    using CommunicatorFactory =
        std::function<std::shared_ptr<comm::StreamerCommunicator>(std::shared_ptr<utils::TaskProcessor>)>;
    using StatsPublisherFactory =
        std::function<std::shared_ptr<MediaStatsPublisher>(std::shared_ptr<utils::TaskProcessor>)>;

    // Empty: a StdStreamerCommunicator on the scope's task processor.
    CommunicatorFactory communicatorFactory;
    // Empty: an RMediaTransport per media type.
    comm::MediaTransportFactory transportFactory;
    // Empty: a StdMediaStatsPublisher on the scope's task processor.
    StatsPublisherFactory statsPublisherFactory;
};

// Everything of a scope connection that does not depend on the media it carries: the
// blocking connect (signalling, then both media links within a deadline), disconnect,
// statistics, messages, allowed senders and the link callbacks turned into listener events.
class BaseScopeConnection : public ScopeConnection,
                            public ScopeMediaChannels,
                            public std::enable_shared_from_this<BaseScopeConnection> {
public:
    BaseScopeConnection(std::shared_ptr<utils::TaskProcessor> taskProcessor, ScopeConnectionParts parts);
    ~BaseScopeConnection() override;

    void connect(const ConnectionDescription& description, const comm::StreamerEndpoint& endpoint) override;
    void disconnect() override;
    void setEventsListener(std::weak_ptr<ScopeEventsListener> listener) override;
    void startMeasuringStatistics(std::int64_t intervalMs) override;
    void stopMeasuringStatistics() override;
    void monitorSpeechActivity(bool enabled) override;
    void sendMessage(const std::string& message, std::optional<std::int64_t> recipient) override;
    void setAllowedSenders(const std::set<std::int64_t>& users, MediaType mediaType) override;
    void setTlsIdentity(std::shared_ptr<const netio::TlsIdentity> identity) override;
    std::shared_ptr<comm::StreamerEventListener> createEventsProcessor() override;

    std::shared_ptr<ScopeEventsListener> getEventsListener() const override;
    // The link to the streamer is lost: disconnect and tell the listener.
    void handleConnectionError(int code, const std::string& message);
    // Logs a warning and throws LogicException 1001.
    [[noreturn]] void throwNotConnected(const std::string& operation) const;

    const std::string& scopeId() const override { return scopeId_; }
    bool isConnected() const { return connected_; }

protected:
    // The subclass builds its media on top of the links, and releases it again.
    virtual void setUpMedia(const ConnectionDescription& description, const comm::AuthResult& result) = 0;
    virtual void releaseMedia() = 0;

private:
    std::shared_ptr<comm::MediaTransport> startTransport(MediaType mediaType, const comm::MediaEndpointDescription& link,
                                                         const ConnectionDescription& description,
                                                         std::uint64_t attempt);
    // Returns when both links came up before the deadline; otherwise throws.
    void waitForMediaLinks(int timeoutMs);
    void onTransportTypeChanged(MediaType mediaType, MediaTransportType type);
    void onMediaLinkFailure(MediaType mediaType, int code);
    void onConnectionProblem(MediaType mediaType, bool active);
    void startPublishing();
    // Runs `work` on the task processor if the connection still exists then.
    static void postToConnection(utils::TaskProcessor& processor, std::weak_ptr<BaseScopeConnection> connection,
                                 std::function<void(BaseScopeConnection&)> work);
    void reportToListener(std::function<void(ScopeEventsListener&)> call, bool logWhenGone);

    std::shared_ptr<comm::StreamerCommunicator> communicator_;
    std::shared_ptr<comm::MediaTransport> audioTransport_;
    std::shared_ptr<comm::MediaTransport> videoTransport_;
    std::shared_ptr<MediaStatsPublisher> statsPublisher_;
    std::shared_ptr<SpeechActivityMonitor> speechMonitor_;
    std::weak_ptr<ScopeEventsListener> eventsListener_;
    std::string scopeId_;
    ScopeConnectionParts parts_;
    bool connected_ = false;
    std::shared_ptr<MediaLinkWait> mediaWait_ = std::make_shared<MediaLinkWait>();
    std::shared_ptr<utils::TaskProcessor> taskProcessor_;
    std::shared_ptr<const netio::TlsIdentity> tlsIdentity_;
};

}  // namespace tlv::logic
