#include "tlv_sdk/src/client/core/logic/scope/BaseScopeConnection.h"

#include <limits>

#include "tlv_sdk/src/client/core/comm/StdStreamerCommunicator.h"
#include "tlv_sdk/src/client/core/comm/transport/RMediaTransport.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeEventsProcessor.h"
#include "tlv_sdk/src/client/core/logic/scope/StdMediaStatsPublisher.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::logic {

namespace {

constexpr std::uint32_t kStreamerStatsIntervalMs = 5000;
constexpr const char* kNotConfigurable = "Current class instance is not configured to work with passed parameter type";
constexpr const char* kListenerGone =
    "Cannot dispatch error notification to higher layer as listener's weak pointer already expired.";

void closeTransport(std::shared_ptr<comm::MediaTransport>& transport) {
    if (transport) {
        transport->stop();
        transport.reset();
    }
}

}  // namespace

BaseScopeConnection::BaseScopeConnection(std::shared_ptr<utils::TaskProcessor> taskProcessor,
                                         ScopeConnectionParts parts)
    : parts_(std::move(parts)), taskProcessor_(std::move(taskProcessor)) {
    if (!parts_.communicatorFactory) {
        parts_.communicatorFactory = [settings = parts_.managementLinkSettings](
                                         std::shared_ptr<utils::TaskProcessor> processor) {
            comm::StdStreamerCommunicator::StreamFactory streams;
            if (settings) {
                streams = [settings]() { return std::make_shared<comm::ClientManagementStream>(settings()); };
            }
            return std::make_shared<comm::StdStreamerCommunicator>(std::move(processor), std::move(streams));
        };
    }
    if (!parts_.transportFactory) {
        parts_.transportFactory = &comm::createMediaTransport;
    }
    if (!parts_.statsPublisherFactory) {
        parts_.statsPublisherFactory = [](std::shared_ptr<utils::TaskProcessor> processor) {
            return std::make_shared<StdMediaStatsPublisher>(schedulerOf(std::move(processor)));
        };
    }
}

BaseScopeConnection::~BaseScopeConnection() = default;

void BaseScopeConnection::connect(const ConnectionDescription& description, const StreamerEndpoint& endpoint) {
    TLV_LOG_NOTE("Connecting to the streamer with url: " << description.streamerHost << ":"
                                                          << description.streamerPort << "/" << description.scopeId
                                                          << " via " << endpoint.host << ":" << endpoint.port);
    try {
        communicator_ = parts_.communicatorFactory(taskProcessor_);
        communicator_->setEventListener(createEventsProcessor());
        communicator_->setTlsIdentity(tlsIdentity_);
        scopeId_ = description.scopeId;
        const auto signalingStart = std::chrono::steady_clock::now();
        const comm::AuthResult result = communicator_->connect(description, endpoint);
        trackElapsed("connectSignalingTime", signalingStart);

        const std::uint64_t attempt = mediaWait_->restart();
        // Held from their creation, so that every failure below closes them in disconnect.
        audioTransport_ = startTransport(MEDIA_TYPE_AUDIO, result.audioLink, description, attempt);
        videoTransport_ = startTransport(MEDIA_TYPE_VIDEO, result.videoLink, description, attempt);
        const auto mediaStart = std::chrono::steady_clock::now();
        waitForMediaLinks(description.connectionTimeout);
        trackElapsed("connectMediaTime", mediaStart);
        startPublishing();
        connected_ = true;
        setUpMedia(description, result);
        TLV_LOG_NOTE("Successfully connected");
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("Got exception performing connection: " << error.what());
        disconnect();
        throw;
    }
}

std::shared_ptr<comm::MediaTransport> BaseScopeConnection::startTransport(MediaType mediaType,
                                                                           const comm::MediaEndpointDescription& link,
                                                                           const ConnectionDescription& description,
                                                                           std::uint64_t attempt) {
    // The links' threads hold only the wait, the processor and weak references.
    std::shared_ptr<utils::TaskProcessor> processor = taskProcessor_;
    std::shared_ptr<MediaLinkWait> wait = mediaWait_;
    std::weak_ptr<BaseScopeConnection> self = weak_from_this();
    auto transport = parts_.transportFactory(mediaType, [processor, self, mediaType](bool active) {
        postToConnection(*processor, self,
                         [mediaType, active](BaseScopeConnection& connection) {
                             connection.onConnectionProblem(mediaType, active);
                         });
    });
    std::weak_ptr<comm::StreamerCommunicator> communicator = communicator_;
    transport->setServerReflexiveHandler([communicator, mediaType](const boost::asio::ip::udp::endpoint& endpoint) {
        if (auto target = communicator.lock()) {
            target->announceEndpoint(endpoint, mediaType);
        }
    });
    transport->setErrorHandler([processor, self, wait, mediaType, attempt](int code) {
        if (wait->linkFailed(attempt, code) == MediaLinkWait::Failure::AfterTheWait) {
            postToConnection(*processor, self, [mediaType, code](BaseScopeConnection& connection) {
                connection.onMediaFailure(mediaType, code);
            });
        }
    });
    // The wait wakes here, on the link's thread: connect may be blocking the task processor.
    transport->connect(link, description.transportSettings,
                       [processor, self, wait, mediaType, attempt](MediaTransportType type) {
                           if (wait->linkUp(attempt, mediaType, type)) {
                               postToConnection(*processor, self, [mediaType, type](BaseScopeConnection& connection) {
                                   connection.onTransportTypeChanged(mediaType, type);
                               });
                           }
                       });
    return transport;
}

void BaseScopeConnection::waitForMediaLinks(int timeoutMs) {
    TLV_LOG_NOTE("Waiting for media transports to connect within " << timeoutMs << " ms");
    bool timedOut = false;
    const int code = mediaWait_->wait(timeoutMs, timedOut);
    if (code == 0) {
        return;
    }
    TLV_LOG_WARN((timedOut ? "Timeout waiting for media links to connect" : "Media link connection failure")
                 << ". Disconnecting");
    throw PluginException("Failed to connect media links", code);
}

void BaseScopeConnection::startPublishing() {
    statsPublisher_ = parts_.statsPublisherFactory(taskProcessor_);
    statsPublisher_->setConnection(weak_from_this());
    statsPublisher_->setCommunicator(communicator_);
    statsPublisher_->startStreamerStats(kStreamerStatsIntervalMs);
    statsPublisher_->setTransportType(MEDIA_TYPE_AUDIO, mediaWait_->transportType(MEDIA_TYPE_AUDIO));
    statsPublisher_->setTransportType(MEDIA_TYPE_VIDEO, mediaWait_->transportType(MEDIA_TYPE_VIDEO));
    speechMonitor_ = std::make_shared<SpeechActivityMonitor>(schedulerOf(taskProcessor_));
    speechMonitor_->setConnection(weak_from_this());
}

void BaseScopeConnection::onTransportTypeChanged(MediaType mediaType, MediaTransportType type) {
    if (statsPublisher_) {
        statsPublisher_->setTransportType(mediaType, type);
    }
    reportToListener(
        [this, mediaType, type](ScopeEventsListener& listener) {
            listener.onMediaConnTypeChanged(scopeId_, mediaTypeToString(mediaType), mediaTransportTypeToString(type));
        },
        false);
}

void BaseScopeConnection::onMediaFailure(MediaType mediaType, int code) {
    reportToListener(
        [this, mediaType, code](ScopeEventsListener& listener) {
            listener.onMediaStreamFailure(scopeId_, mediaType, code, "Media failed");
        },
        true);
}

void BaseScopeConnection::onConnectionProblem(MediaType mediaType, bool active) {
    reportToListener(
        [this, mediaType, active](ScopeEventsListener& listener) {
            listener.onMediaIssue(scopeId_, mediaType, active, QualityIssueType::MediaConnection,
                                  "Problem in media connection", std::nullopt);
        },
        false);
}

void BaseScopeConnection::postToConnection(utils::TaskProcessor& processor,
                                           std::weak_ptr<BaseScopeConnection> connection,
                                           std::function<void(BaseScopeConnection&)> work) {
    processor.post([connection = std::move(connection), work = std::move(work)]() {
        if (auto target = connection.lock()) {
            work(*target);
        }
    });
}

std::function<void(BaseScopeConnection::Work)> BaseScopeConnection::poster() {
    return [processor = taskProcessor_, self = weak_from_this()](Work work) {
        postToConnection(*processor, self, std::move(work));
    };
}

void BaseScopeConnection::reportToListener(std::function<void(ScopeEventsListener&)> call, bool logWhenGone) {
    if (auto listener = eventsListener_.lock()) {
        call(*listener);
    } else if (logWhenGone) {
        TLV_LOG_ERROR(kListenerGone);
    }
}

void BaseScopeConnection::handleConnectionError(int code, const std::string& message) {
    TLV_LOG_ERROR("Disconnecting this scope connection due to an error. Error code: "
                  << code << ", additional error description: " << message);
    disconnect();
    reportToListener([this, code, &message](
                         ScopeEventsListener& listener) { listener.onConnectionLost(scopeId_, code, message); },
                     true);
}

void BaseScopeConnection::disconnect() {
    TLV_LOG_NOTE("Scope with id: " << scopeId_ << " is about to be disconnected");
    statsPublisher_.reset();
    speechMonitor_.reset();
    closeTransport(audioTransport_);
    closeTransport(videoTransport_);
    releaseMedia();
    if (communicator_) {
        communicator_->disconnect();
        communicator_.reset();
    }
    remoteUsers_.clear();
    connected_ = false;
    TLV_LOG_NOTE("Scope disconnected");
}

void BaseScopeConnection::setEventsListener(std::weak_ptr<ScopeEventsListener> listener) {
    eventsListener_ = std::move(listener);
}

void BaseScopeConnection::setFrameResizeListener(std::weak_ptr<render::FrameResizeEventListener> listener) {
    frameResizeListener_ = std::move(listener);
}

void BaseScopeConnection::setCustomValue(const std::vector<std::string>&, const std::string&) {
    throw LogicException(kNotConfigurable, error_code::kInvalidArgument);
}

std::string BaseScopeConnection::getCustomValue(const std::vector<std::string>&) {
    throw LogicException(kNotConfigurable, error_code::kInvalidArgument);
}

std::shared_ptr<comm::MediaTransport> BaseScopeConnection::mediaTransport(MediaType mediaType) const {
    switch (mediaType) {
    case MEDIA_TYPE_AUDIO:
        return audioTransport_;
    case MEDIA_TYPE_VIDEO:
        return videoTransport_;
    default:
        return nullptr;
    }
}

std::shared_ptr<RemoteUserState> BaseScopeConnection::findRemoteUser(std::int64_t userId) const {
    const auto found = remoteUsers_.find(userId);
    return found == remoteUsers_.end() ? nullptr : found->second;
}

void BaseScopeConnection::rememberRemoteUser(std::shared_ptr<RemoteUserState> user) {
    const std::int64_t userId = user->userId;
    remoteUsers_[userId] = std::move(user);
}

void BaseScopeConnection::forgetRemoteUser(std::int64_t userId) {
    remoteUsers_.erase(userId);
}

std::vector<std::int64_t> BaseScopeConnection::remoteUserIds() const {
    std::vector<std::int64_t> ids;
    ids.reserve(remoteUsers_.size());
    for (const auto& entry : remoteUsers_) {
        ids.push_back(entry.first);
    }
    return ids;
}

void BaseScopeConnection::startMeasuringStatistics(std::int64_t intervalMs) {
    if (!connected_) {
        TLV_LOG_WARN("Trying to start measuring statistics, but scope isn't connected. Abort");
        return;
    }
    // The publisher's timer counts 32-bit milliseconds.
    if (intervalMs <= 0 || intervalMs > std::numeric_limits<std::uint32_t>::max()) {
        TLV_LOG_ERROR("Got invalid interval: " << intervalMs);
        throw PluginException("Got invalid refresh interval", error_code::kInvalidArgument);
    }
    if (!statsPublisher_) {
        statsPublisher_ = parts_.statsPublisherFactory(taskProcessor_);
        statsPublisher_->setConnection(weak_from_this());
    }
    statsPublisher_->startListenerStats(static_cast<std::uint32_t>(intervalMs));
}

void BaseScopeConnection::stopMeasuringStatistics() {
    if (statsPublisher_) {
        statsPublisher_->stopListenerStats();
    }
}

void BaseScopeConnection::monitorSpeechActivity(bool enabled) {
    if (!speechMonitor_) {
        return;
    }
    if (enabled) {
        speechMonitor_->start();
    } else {
        speechMonitor_->stop();
    }
}

void BaseScopeConnection::sendMessage(const std::string& message, std::optional<std::int64_t> recipient) {
    if (!communicator_) {
        throwNotConnected("sendMessage");
    }
    communicator_->sendMessage(recipient, message);
}

void BaseScopeConnection::setAllowedSenders(const std::set<std::int64_t>& users, MediaType mediaType) {
    if (!communicator_) {
        throwNotConnected("setAllowedSenders");
    }
    comm::MediaEventInfo event;
    event.mediaType = mediaType;
    event.type = comm::MEDIA_EVENT_SET_ALLOWED_USERS;
    event.allowedUsers = users;
    communicator_->sendMediaEvent(std::move(event));
}

void BaseScopeConnection::trackElapsed(const char* event, std::chrono::steady_clock::time_point start) {
    if (eventsTracking_) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        eventsTracking_->trackEvent(event, {{"time", std::to_string(elapsed.count())}});
    }
}

void BaseScopeConnection::setTlsIdentity(std::shared_ptr<const netio::TlsIdentity> identity) {
    tlsIdentity_ = std::move(identity);
}

std::shared_ptr<comm::StreamerEventListener> BaseScopeConnection::createEventsProcessor() {
    return std::make_shared<ScopeEventsProcessor>(weak_from_this());
}

std::shared_ptr<ScopeEventsListener> BaseScopeConnection::getEventsListener() const {
    auto listener = eventsListener_.lock();
    if (!listener) {
        throw PluginException("Cannot get listener as reference to it expired.", error_code::kInternal);
    }
    return listener;
}

void BaseScopeConnection::throwNotConnected(const std::string& operation) const {
    const std::string text = "Trying to call " + operation + " on not connected scope";
    TLV_LOG_WARN(text);
    throw LogicException(text, error_code::kInvalidState);
}

}  // namespace tlv::logic
