#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "tlv_sdk/src/client/core/logic/manager/EventsTracking.h"
#include "tlv_sdk/src/client/core/logic/manager/PluginEventDispatcher.h"
#include "tlv_sdk/src/client/core/logic/manager/StreamerResolver.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeConnection.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeEventsListener.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeScheduler.h"

namespace tlv::logic {

// The scopes this client is connected to, by scope id. Forwards the service's per-scope
// requests to their connections and the connections' events to the application, and
// reconnects a scope whose link was lost: first to the same streamer, then to a freshly
// resolved one. Used from one thread: the scheduler's.
class ScopeConnectionsManager : public ScopeEventsListener,
                                public std::enable_shared_from_this<ScopeConnectionsManager> {
public:
    // Uniform pseudo-random numbers for the reconnection delays.
    using RandomSource = std::function<std::uint32_t()>;

    static constexpr int kMinReconnectDelayMs = 10000;
    static constexpr int kMaxReconnectDelayMs = 15000;

    // Without a random source a seeded engine of the standard library is used.
    ScopeConnectionsManager(std::shared_ptr<PluginEventDispatcher> eventDispatcher,
                            std::shared_ptr<ScopeScheduler> scheduler, RandomSource random = {});
    ~ScopeConnectionsManager() override;

    // Not owned; null tracks nothing.
    void setEventsTracking(EventsTracking* tracking) { eventsTracking_ = tracking; }
    // Once a scope could only be reached through its auxiliary endpoint, reconnections
    // prefer that endpoint too.
    void setUseAuxEndpoint(bool use) { useAuxEndpoint_ = use; }
    bool useAuxEndpoint() const { return useAuxEndpoint_; }
    // The identity every connection presents on its media links.
    std::shared_ptr<const netio::TlsIdentity> tlsIdentity() const { return tlsIdentity_; }
    bool audioEnabled() const { return audioEnabled_; }

    bool hasScope(const std::string& scopeId) const;
    // For a connection whose connect succeeded; a live connection registered under the same
    // scope id before is disconnected.
    void registerConnection(std::shared_ptr<StreamerResolver> resolver, std::shared_ptr<ScopeConnection> connection);
    void disconnect(const std::string& scopeId);
    void disconnectAll();
    // Disconnects after `delayMs` and then calls `completion`, unless cancelled or replaced
    // by another request for the same scope first.
    void deferredDisconnect(const std::string& scopeId, std::uint32_t delayMs, std::function<void()> completion);
    void cancelDeferredDisconnect(const std::string& scopeId);

    void publish(const std::string& scopeId, const std::string& mediaType,
                 const std::map<std::string, std::string>& options);
    void unpublish(const std::string& scopeId, const std::string& mediaType);
    void reconfigureVideo(const std::string& scopeId, std::shared_ptr<const media::VideoStreamSettings> settings);
    void monitorSpeechActivity(const std::string& scopeId, bool enabled);
    void startMeasuringStatistics(const std::string& scopeId, int intervalSeconds);
    void stopMeasuringStatistics(const std::string& scopeId);
    void sendMessage(const std::string& scopeId, const std::string& message, std::optional<std::int64_t> recipient);
    void setAllowedSenders(const std::string& scopeId, const std::set<std::int64_t>& users, MediaType mediaType);
    std::string getScopeProperty(const std::string& scopeId, const std::string& key);
    // Kept and set again after each reconnection.
    void setScopeProperty(const std::string& scopeId, const std::string& key, const std::string& value);

    void notifyAudioCaptureDeviceChanged();
    void notifyAudioOutputDeviceChanged();
    void enableAudio();
    void disableAudio();

    void onConnectionLost(const std::string& scopeId, int errorCode, const std::string& message) override;
    void onMediaStreamFailure(const std::string& scopeId, MediaType mediaType, int errorCode,
                              const std::string& message) override;
    void onMediaIssue(const std::string& scopeId, MediaType mediaType, bool active, QualityIssueType issue,
                      const std::string& message, std::optional<std::int64_t> userId) override;
    void onUserEvent(const std::string& scopeId, const UserEvent& user) override;
    void onVideoStreamEvent(const std::string& scopeId, const UserEvent& user) override;
    void onAudioStreamEvent(const std::string& scopeId, const UserEvent& user) override;
    void onScreenStreamEvent(const std::string& scopeId, const UserEvent& user) override;
    void onMediaStats(const std::string& scopeId, const media::MediaStats& stats) override;
    void onMediaConnTypeChanged(const std::string& scopeId, const std::string& mediaType,
                                const std::string& transportType) override;
    void onMessage(const std::string& scopeId, std::int64_t senderUserId, const std::string& data) override;
    void onSpeechActivity(const std::string& scopeId, const media::ScopeSpeechInfo& speech) override;

private:
    struct ScopeEntry {
        std::shared_ptr<StreamerResolver> resolver;
        std::shared_ptr<ScopeConnection> connection;
        std::optional<std::uint32_t> pendingReconnect;
        bool active = true;
        int reconnectAttempts = 0;
        // Every property set through the manager, by key.
        std::map<std::string, std::string> properties;
    };

    // Throws LogicException 1001 for an unknown scope or one being reconnected.
    ScopeConnection& getConnection(const std::string& scopeId);
    ScopeEntry& getEntry(const std::string& scopeId);
    void removeScope(const std::string& scopeId);
    void forEachConnection(void (ScopeConnection::*operation)());
    // Runs `work` on the scheduler's thread if the manager still exists then.
    void post(std::function<void(ScopeConnectionsManager&)> work);
    void runAfter(std::uint32_t delayMs, std::uint32_t id, std::function<void(ScopeConnectionsManager&)> work);
    void expireDeferredDisconnect(const std::string& scopeId, const std::function<void()>& completion);
    void scheduleReconnection(const std::string& scopeId, int lowerMs, int upperMs);
    void reconnect(const std::string& scopeId);
    // False, after logging why, when the streamer the scope used last cannot be reached.
    bool reconnectToSameStreamer(ScopeEntry& entry);
    // Connects to the description's streamer, or to its auxiliary endpoint when preferred.
    void connectToStreamer(ScopeEntry& entry) const;
    void reconnected(const std::string& scopeId, ScopeEntry& entry);
    void reconnectFailed(const std::string& scopeId, const std::exception& error);
    void dispatch(PluginEventDispatcher::Event event);
    void track(const std::string& name, const std::map<std::string, std::string>& attributes);

    std::shared_ptr<PluginEventDispatcher> eventDispatcher_;
    std::shared_ptr<ScopeScheduler> scheduler_;
    RandomSource random_;
    std::map<std::string, ScopeEntry> scopes_;
    bool audioEnabled_ = true;
    bool useAuxEndpoint_ = false;
    std::shared_ptr<const netio::TlsIdentity> tlsIdentity_;
    std::map<std::string, std::uint32_t> deferredDisconnects_;
    EventsTracking* eventsTracking_ = nullptr;
};

}  // namespace tlv::logic
