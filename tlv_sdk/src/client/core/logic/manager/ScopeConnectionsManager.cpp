/*
 * Keeps the scopes by ID and carries each one from registration through use, loss and reconnection
 * to removal. Commands reach a connection through getConnection, which refuses a scope that waits
 * for reconnection. Events of the connections come back to this class, which wraps them in
 * closures for the dispatcher to hand to the listeners. A lost connection makes its entry inactive
 * and sets a timer. When that fires, the known streamer is tried first and then a freshly resolved
 * one, and a failure normally sets the next timer. Waiting tasks hold the manager weakly and do
 * not keep it alive.
 */
#include "tlv_sdk/src/client/core/logic/manager/ScopeConnectionsManager.h"

#include <random>

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/PropertyKey.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

namespace tlv::logic {

namespace {

// Upper bound of the delay when the streamer's error code asks for fixed timing; the lower bound
// is then 0.
constexpr int kFixedTimingReconnectUpperMs = 1000;
constexpr int kReconnectDelayStepMs = 500;
constexpr const char* kSignatureRejected = "RaZ rejected the signature. It is most likely expired";

// The engine sits behind a shared pointer because std::function copies its target. Copies of the
// source thus draw from one sequence and do not repeat each other's numbers.
ScopeConnectionsManager::RandomSource defaultRandom() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine]() { return static_cast<std::uint32_t>((*engine)()); };
}

// A delay between the bounds, rounded down to whole steps of 500 ms.
std::uint32_t reconnectDelayMs(std::uint32_t random, int lowerMs, int upperMs) {
    // The remainder selects a thousandth of the range. For bounds 0 and 1000, a random value of
    // 2750 leaves 750, which gives 750 ms and rounds down to 500. The largest remainder, 999, also
    // ends at 500, so the upper bound itself is not reached. The cast keeps the product signed,
    // and the range has to stay below about two million milliseconds for it to fit in an int.
    const int delay = lowerMs + static_cast<int>(random % 1000) * (upperMs - lowerMs) / 1000;
    return static_cast<std::uint32_t>(delay / kReconnectDelayStepMs * kReconnectDelayStepMs);
}

}  // namespace

ScopeConnectionsManager::ScopeConnectionsManager(std::shared_ptr<PluginEventDispatcher> eventDispatcher,
                                                 std::shared_ptr<ScopeScheduler> scheduler, RandomSource random)
    : eventDispatcher_(std::move(eventDispatcher)),
      scheduler_(std::move(scheduler)),
      random_(random ? std::move(random) : defaultRandom()),
      tlsIdentity_(std::make_shared<netio::TlsIdentity>()) {}

ScopeConnectionsManager::~ScopeConnectionsManager() = default;

// A scope that waits for reconnection still counts, so true does not mean that getConnection will
// succeed.
bool ScopeConnectionsManager::hasScope(const std::string& scopeId) const {
    return scopes_.count(scopeId) != 0;
}

// Throws for an unknown ID and lists the known ones in the message. The returned reference is
// valid until the entry is erased, so it must not be used after removeScope.
ScopeConnectionsManager::ScopeEntry& ScopeConnectionsManager::getEntry(const std::string& scopeId) {
    const auto found = scopes_.find(scopeId);
    if (found == scopes_.end()) {
        std::string existing;
        for (const auto& [id, entry] : scopes_) {
            existing += id + ", ";
        }
        throw LogicException("Scope with given id '" + scopeId + "' doesn't exist. Existing scopes: " + existing,
                             error_code::kInvalidState);
    }
    return found->second;
}

// The gate for the commands on a scope. An unknown scope and one in reconnection both throw with
// kInvalidState, so only the message tells them apart.
ScopeConnection& ScopeConnectionsManager::getConnection(const std::string& scopeId) {
    ScopeEntry& entry = getEntry(scopeId);
    if (!entry.active) {
        throw LogicException("Scope with given id '" + scopeId + "' is in reconnection phase",
                             error_code::kInvalidState);
    }
    return *entry.connection;
}

void ScopeConnectionsManager::registerConnection(std::shared_ptr<StreamerResolver> resolver,
                                                 std::shared_ptr<ScopeConnection> connection) {
    // The ID is copied out first because the resolver is moved into the entry further down.
    const std::string scopeId = resolver->description().scopeId;
    const auto previous = scopes_.find(scopeId);
    if (previous != scopes_.end()) {
        // The replaced connection would otherwise stay signed in to the streamer, unowned.
        if (previous->second.active && previous->second.connection != connection) {
            previous->second.connection->disconnect();
        }
        // Also cancels a reconnection timer of the old entry, which would otherwise fire and act
        // on the new one under the same ID.
        removeScope(scopeId);
    }
    ScopeEntry entry;
    entry.resolver = std::move(resolver);
    entry.connection = std::move(connection);
    scopes_.emplace(scopeId, std::move(entry));
}

// Throws for an unknown scope, whereas removeScope ignores one.
void ScopeConnectionsManager::disconnect(const std::string& scopeId) {
    ScopeEntry& entry = getEntry(scopeId);
    // A scope being reconnected has no link to close.
    if (entry.active) {
        entry.connection->disconnect();
    }
    removeScope(scopeId);
}

// Forgets the scope without closing its link, so callers that still have a live connection
// disconnect it first. The pending reconnection is cancelled before the entry that holds its timer
// ID is erased.
void ScopeConnectionsManager::removeScope(const std::string& scopeId) {
    const auto found = scopes_.find(scopeId);
    if (found == scopes_.end()) {
        return;
    }
    if (found->second.pendingReconnect) {
        scheduler_->cancel(*found->second.pendingReconnect);
    }
    scopes_.erase(found);
}

void ScopeConnectionsManager::disconnectAll() {
    // The loop runs over a copy because removeScope erases from the member map, which would
    // invalidate the iterator in use. The copy also keeps the connections alive until the loop
    // ends.
    const std::map<std::string, ScopeEntry> scopes = scopes_;
    for (const auto& [scopeId, entry] : scopes) {
        if (entry.connection) {
            entry.connection->disconnect();
        }
        removeScope(scopeId);
    }
    scopes_.clear();
}

// Disconnects the scope after the delay unless cancelDeferredDisconnect comes first. A second
// request for the same scope replaces the first, whose completion is then never called, and the
// delay starts again.
void ScopeConnectionsManager::deferredDisconnect(const std::string& scopeId, std::uint32_t delayMs,
                                                 std::function<void()> completion) {
    const auto previous = deferredDisconnects_.find(scopeId);
    if (previous != deferredDisconnects_.end()) {
        scheduler_->cancel(previous->second);
        deferredDisconnects_.erase(previous);
    }
    // The ID is drawn before the timer is set so that it can be stored and used to cancel the
    // timer later.
    const std::uint32_t id = scheduler_->newTimerId();
    runAfter(delayMs, id, [scopeId, completion = std::move(completion)](ScopeConnectionsManager& self) {
        self.expireDeferredDisconnect(scopeId, completion);
    });
    deferredDisconnects_[scopeId] = id;
}

void ScopeConnectionsManager::expireDeferredDisconnect(const std::string& scopeId,
                                                       const std::function<void()>& completion) {
    TLV_LOG_NOTE("Deferred disconnect request expired, trying to disconnect");
    // The registration is erased before disconnecting, so a completion may ask for a new deferred
    // disconnect of the same scope without finding the expired one.
    if (deferredDisconnects_.erase(scopeId) == 0) {
        throw LogicException("Deferred disconnect is not registered for scope " + scopeId, error_code::kInvalidState);
    }
    // Throws if the scope has gone in the meantime, and the completion is then not called.
    disconnect(scopeId);
    if (completion) {
        completion();
    }
}

// Throws when nothing is registered, which includes a request that has already expired.
void ScopeConnectionsManager::cancelDeferredDisconnect(const std::string& scopeId) {
    const auto found = deferredDisconnects_.find(scopeId);
    if (found == deferredDisconnects_.end()) {
        throw LogicException("Deferred disconnect is not registered for scope " + scopeId, error_code::kInvalidState);
    }
    scheduler_->cancel(found->second);
    deferredDisconnects_.erase(found);
}

void ScopeConnectionsManager::publish(const std::string& scopeId, const std::string& mediaType,
                                      const std::map<std::string, std::string>& options) {
    // Like the other commands below, this throws while the scope is being reconnected; the request
    // is neither queued nor repeated later.
    getConnection(scopeId).publish(mediaType, options);
}

void ScopeConnectionsManager::unpublish(const std::string& scopeId, const std::string& mediaType) {
    getConnection(scopeId).unpublish(mediaType);
}

void ScopeConnectionsManager::reconfigureVideo(const std::string& scopeId,
                                               std::shared_ptr<const media::VideoStreamSettings> settings) {
    getConnection(scopeId).reconfigureVideo(std::move(settings));
}

void ScopeConnectionsManager::monitorSpeechActivity(const std::string& scopeId, bool enabled) {
    getConnection(scopeId).monitorSpeechActivity(enabled);
}

void ScopeConnectionsManager::startMeasuringStatistics(const std::string& scopeId, int intervalSeconds) {
    // Seconds become milliseconds, widened to 64 bits before the multiplication. An interval of
    // 3000000 seconds gives 3000000000, which would overflow a 32-bit int.
    getConnection(scopeId).startMeasuringStatistics(std::int64_t{intervalSeconds} * 1000);
}

void ScopeConnectionsManager::stopMeasuringStatistics(const std::string& scopeId) {
    getConnection(scopeId).stopMeasuringStatistics();
}

void ScopeConnectionsManager::sendMessage(const std::string& scopeId, const std::string& message,
                                          std::optional<std::int64_t> recipient) {
    getConnection(scopeId).sendMessage(message, recipient);
}

void ScopeConnectionsManager::setAllowedSenders(const std::string& scopeId, const std::set<std::int64_t>& users,
                                                MediaType mediaType) {
    getConnection(scopeId).setAllowedSenders(users, mediaType);
}

std::string ScopeConnectionsManager::getScopeProperty(const std::string& scopeId, const std::string& key) {
    // The value is asked of the connection, not taken from the remembered properties, so it cannot
    // be read during reconnection.
    return getConnection(scopeId).getCustomValue(propertyKeySections(key));
}

void ScopeConnectionsManager::setScopeProperty(const std::string& scopeId, const std::string& key,
                                               const std::string& value) {
    getConnection(scopeId).setCustomValue(propertyKeySections(key), value);
    // Remembered so that reconnected() can set it again on the new session. This comes after the
    // call to the connection, so a value that was refused with an exception is not repeated.
    scopes_.at(scopeId).properties[key] = value;
}

// Reaches the scopes in reconnection too, since it does not go through getConnection. The
// operation must not add or remove scopes, because the loop runs directly over the map.
void ScopeConnectionsManager::forEachConnection(void (ScopeConnection::*operation)()) {
    for (const auto& [scopeId, entry] : scopes_) {
        (*entry.connection.*operation)();
    }
}

void ScopeConnectionsManager::notifyAudioCaptureDeviceChanged() {
    forEachConnection(&ScopeConnection::audioCaptureDeviceChanged);
}

void ScopeConnectionsManager::notifyAudioOutputDeviceChanged() {
    forEachConnection(&ScopeConnection::audioOutputDeviceChanged);
}

void ScopeConnectionsManager::enableAudio() {
    forEachConnection(&ScopeConnection::enableAudio);
    // Set after the loop, so an exception from one of the connections leaves the flag at its
    // former value.
    audioEnabled_ = true;
}

void ScopeConnectionsManager::disableAudio() {
    forEachConnection(&ScopeConnection::disableAudio);
    audioEnabled_ = false;
}

void ScopeConnectionsManager::post(std::function<void(ScopeConnectionsManager&)> work) {
    // The task holds a weak pointer, so work that is still queued when the manager is destroyed
    // does nothing. The manager has to be owned by a shared pointer, since otherwise the weak
    // pointer is empty and the work is silently dropped.
    scheduler_->post([self = weak_from_this(), work = std::move(work)]() {
        if (auto manager = self.lock()) {
            work(*manager);
        }
    });
}

// The timed form of post, with the same weak hold. The ID is the one to give to the scheduler's
// cancel.
void ScopeConnectionsManager::runAfter(std::uint32_t delayMs, std::uint32_t id,
                                       std::function<void(ScopeConnectionsManager&)> work) {
    scheduler_->runAfter(delayMs, id, [self = weak_from_this(), work = std::move(work)]() {
        if (auto manager = self.lock()) {
            work(*manager);
        }
    });
}

void ScopeConnectionsManager::dispatch(PluginEventDispatcher::Event event) {
    eventDispatcher_->dispatch(std::move(event));
}

void ScopeConnectionsManager::track(const std::string& name, const std::map<std::string, std::string>& attributes) {
    // Tracking is optional, and without a tracker the event is dropped.
    if (eventsTracking_) {
        eventsTracking_->trackEvent(name, attributes);
    }
}

void ScopeConnectionsManager::onConnectionLost(const std::string& scopeId, int errorCode,
                                               const std::string& message) {
    // Being replaced by the same user is the one loss that is not retried here, because another
    // connection has taken over that ID.
    const bool willReconnect = errorCode != error_code::kReplacedBySameUser;
    if (willReconnect) {
        TLV_LOG_WARN("Lost connection to scope " << scopeId << ". Trying to reestablish it.");
    } else {
        TLV_LOG_NOTE("New user connected with the same ID. Skipping reconnection");
    }
    // The closure copies its values because the dispatcher may run it on its own thread after the
    // arguments are gone.
    dispatch([scopeId, willReconnect, errorCode, message](const std::shared_ptr<PluginEventListener>& listener) {
        listener->onConnectionLost(scopeId, willReconnect, errorCode, message);
    });
    track("connectionLost", {{"errCode", std::to_string(errorCode)}, {"msg", message}});
    if (!willReconnect) {
        removeScope(scopeId);
    } else if (errorCode == error_code::kStreamerFixedReconnectTiming) {
        // The bounds 0 and 1000 yield a delay of either 0 or 500 ms.
        scheduleReconnection(scopeId, 0, kFixedTimingReconnectUpperMs);
    } else {
        scheduleReconnection(scopeId, kMinReconnectDelayMs, kMaxReconnectDelayMs);
    }
}

void ScopeConnectionsManager::scheduleReconnection(const std::string& scopeId, int lowerMs, int upperMs) {
    const auto found = scopes_.find(scopeId);
    if (found == scopes_.end()) {
        TLV_LOG_ERROR("Cannot reconnect scope " << scopeId << ": it is unknown");
        return;
    }
    ScopeEntry& entry = found->second;
    // From here until reconnected() the commands on this scope throw, and disconnect does not try
    // to close a link.
    entry.active = false;
    // One pending attempt per scope.
    if (entry.pendingReconnect) {
        scheduler_->cancel(*entry.pendingReconnect);
    }
    const std::uint32_t delayMs = reconnectDelayMs(random_(), lowerMs, upperMs);
    const std::uint32_t id = scheduler_->newTimerId();
    entry.pendingReconnect = id;
    // The closure carries the ID and not the entry, since the scope may be removed before the
    // timer fires.
    runAfter(delayMs, id, [scopeId](ScopeConnectionsManager& self) { self.reconnect(scopeId); });
    TLV_LOG_NOTE("Reconnection will occur in " << delayMs << " ms");
}

// The auxiliary address is used only if it is both switched on and present in the description. The
// description is read anew on each call, so a call after a resolve gets the new address.
void ScopeConnectionsManager::connectToStreamer(ScopeEntry& entry) const {
    const ConnectionDescription description = entry.resolver->description();
    const StreamerEndpoint endpoint =
        useAuxEndpoint_ && description.hasAuxiliaryEndpoint
            ? StreamerEndpoint{description.auxiliaryHost, description.auxiliaryPort}
            : StreamerEndpoint{description.streamerHost, description.streamerPort};
    entry.connection->connect(description, endpoint);
}

void ScopeConnectionsManager::reconnect(const std::string& scopeId) {
    const auto found = scopes_.find(scopeId);
    if (found == scopes_.end()) {
        // The scope was removed in the meantime, so there is nothing to reconnect.
        return;
    }
    ScopeEntry& entry = found->second;
    ++entry.reconnectAttempts;
    // The timer has fired and its ID is spent; clearing it keeps removeScope and
    // scheduleReconnection from cancelling it.
    entry.pendingReconnect.reset();
    if (!reconnectToSameStreamer(entry)) {
        try {
            // The known streamer did not take the connection, so the resolver is asked again
            // before the second try.
            entry.resolver->resolve(true);
            connectToStreamer(entry);
        } catch (const std::exception& error) {
            reconnectFailed(scopeId, error);
            // The failure handler may have erased the entry, so the reference must not be touched
            // after it.
            return;
        }
    }
    reconnected(scopeId, entry);
}

// Reports failure as false, whatever standard exception was thrown, so that reconnect goes on to
// the resolver. Even a rejected authentication gets that second chance, and only an error after it
// reaches reconnectFailed.
bool ScopeConnectionsManager::reconnectToSameStreamer(ScopeEntry& entry) {
    try {
        connectToStreamer(entry);
        return true;
    } catch (const LogicException&) {
        TLV_LOG_WARN("Failed to reconnect to the same streamer. Requesting RaZ for a functional one.");
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("Unhandled exception: " << error.what());
    }
    return false;
}

void ScopeConnectionsManager::reconnected(const std::string& scopeId, ScopeEntry& entry) {
    entry.active = true;
    // The new session does not have the properties set earlier, so the remembered ones are set
    // again. One that fails is logged and skipped, as the connection itself is already usable.
    for (const auto& [key, value] : entry.properties) {
        try {
            entry.connection->setCustomValue(propertyKeySections(key), value);
        } catch (const std::exception& error) {
            TLV_LOG_WARN("Failed to set scope property " << key << " again after reconnecting: " << error.what());
        }
    }
    dispatch([scopeId](const std::shared_ptr<PluginEventListener>& listener) {
        listener->onSessionReconnected(scopeId);
    });
    track("reconnected", {{"attempts", std::to_string(entry.reconnectAttempts)}});
    // Reset after the count was tracked, so the next loss counts from zero. A scope that fails
    // twice and then succeeds reports 3 attempts.
    entry.reconnectAttempts = 0;
}

// Decides by the type and code of the exception whether to give up or to try again.
void ScopeConnectionsManager::reconnectFailed(const std::string& scopeId, const std::exception& error) {
    const auto* logicError = dynamic_cast<const LogicException*>(&error);
    // Rejected by the resolver service, or by the streamer itself after a fresh resolve: the
    // signature has expired and no further attempt can succeed.
    const auto* engineError = dynamic_cast<const StratelException*>(&error);
    if (engineError && engineError->code() == error_code::kAuthenticationRejected) {
        dispatch([scopeId](const std::shared_ptr<PluginEventListener>& listener) {
            // The listeners were told earlier that a reconnection would follow, so this second
            // loss with willReconnect false tells them it will not.
            listener->onConnectionLost(scopeId, false, error_code::kAuthenticationRejected, kSignatureRejected);
        });
        removeScope(scopeId);
        return;
    }
    if (logicError) {
        TLV_LOG_WARN("Reconnect attempt failed: (" << logicError->code() << "; " << error.what() << ")");
    } else {
        TLV_LOG_ERROR("Unhandled exception: " << error.what());
    }
    // There is no limit on attempts: they go on until one succeeds, the signature is rejected or
    // the scope is removed. The ordinary bounds apply even if the first attempt had the short
    // fixed timing.
    scheduleReconnection(scopeId, kMinReconnectDelayMs, kMaxReconnectDelayMs);
}

void ScopeConnectionsManager::onMediaStreamFailure(const std::string& scopeId, MediaType mediaType, int errorCode,
                                                   const std::string& message) {
    dispatch([scopeId, mediaType, errorCode, message](const std::shared_ptr<PluginEventListener>& listener) {
        listener->onMediaStreamFailure(scopeId, mediaType, errorCode, message);
    });
}

void ScopeConnectionsManager::onMediaIssue(const std::string& scopeId, MediaType mediaType, bool active,
                                           QualityIssueType issue, const std::string& message,
                                           std::optional<std::int64_t> userId) {
    // Capturing by copy also copies what the reference parameters refer to, so the closure stays
    // valid after this call.
    dispatch([=](const std::shared_ptr<PluginEventListener>& listener) {
        listener->onMediaIssue(scopeId, mediaType, active, issue, message, userId);
    });
}

void ScopeConnectionsManager::onUserEvent(const std::string& scopeId, const UserEvent& user) {
    dispatch([scopeId, user](const std::shared_ptr<PluginEventListener>& listener) {
        listener->onUserEvent(scopeId, user);
    });
}

// The three stream handlers share one listener callback and differ in the media type they pass.
void ScopeConnectionsManager::onVideoStreamEvent(const std::string& scopeId, const UserEvent& user) {
    dispatch([scopeId, user](const std::shared_ptr<PluginEventListener>& listener) {
        listener->onMediaStreamEvent(scopeId, MEDIA_TYPE_VIDEO, user);
    });
}

void ScopeConnectionsManager::onAudioStreamEvent(const std::string& scopeId, const UserEvent& user) {
    dispatch([scopeId, user](const std::shared_ptr<PluginEventListener>& listener) {
        listener->onMediaStreamEvent(scopeId, MEDIA_TYPE_AUDIO, user);
    });
}

void ScopeConnectionsManager::onScreenStreamEvent(const std::string& scopeId, const UserEvent& user) {
    dispatch([scopeId, user](const std::shared_ptr<PluginEventListener>& listener) {
        listener->onMediaStreamEvent(scopeId, MEDIA_TYPE_SCREEN, user);
    });
}

void ScopeConnectionsManager::onMediaStats(const std::string& scopeId, const media::MediaStats& stats) {
    dispatch([scopeId, stats](const std::shared_ptr<PluginEventListener>& listener) {
        listener->onMediaStats(scopeId, stats);
    });
}

void ScopeConnectionsManager::onMediaConnTypeChanged(const std::string& scopeId, const std::string& mediaType,
                                                     const std::string& transportType) {
    // Posted to the scheduler first, so the scope is looked up when the task runs and not during
    // the connection's call. A scope removed by then is logged and its event dropped.
    post([scopeId, mediaType, transportType](ScopeConnectionsManager& self) {
        if (!self.hasScope(scopeId)) {
            TLV_LOG_ERROR("Got media connection type change, but scope with given id is unknown");
            return;
        }
        self.dispatch([scopeId, mediaType, transportType](const std::shared_ptr<PluginEventListener>& listener) {
            listener->onMediaConnTypeChanged(scopeId, mediaType, transportType);
        });
    });
}

void ScopeConnectionsManager::onMessage(const std::string& scopeId, std::int64_t senderUserId,
                                        const std::string& data) {
    // Posted as well but without a scope check, so a message can still be delivered after its
    // scope was removed.
    post([scopeId, senderUserId, data](ScopeConnectionsManager& self) {
        self.dispatch([scopeId, senderUserId, data](const std::shared_ptr<PluginEventListener>& listener) {
            listener->onMessage(scopeId, senderUserId, data);
        });
    });
}

void ScopeConnectionsManager::onSpeechActivity(const std::string& scopeId, const media::ScopeSpeechInfo& speech) {
    dispatch([scopeId, speech](const std::shared_ptr<PluginEventListener>& listener) {
        listener->onSpeechActivity(scopeId, speech);
    });
}

}  // namespace tlv::logic
