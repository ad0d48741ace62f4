// The facade's scope lifecycle: connecting with retries and fallbacks, disconnecting now or
// later, and the network test.
#include "tlv_sdk/src/client/core/logic/facade/RStratelServiceFacade.h"

#include "tlv_sdk/src/client/core/logic/records/ConnectionDescriptionHelpers.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::logic {

namespace {

// Replaces the connection timeout given in a network test's description: 15000 ms, or 15 seconds.
constexpr int kNetworkTestTimeoutMs = 15000;

// Only these two codes lead to another attempt in connectWithRetries; other failures end it at
// once.
bool isStreamerUnreachable(const StratelException& error) {
    return error.code() == error_code::kStreamerUnreachable || error.code() == error_code::kManagementConnectTimeout;
}

StreamerEndpoint streamerOf(const ConnectionDescription& description) {
    return {description.streamerHost, description.streamerPort};
}

StreamerEndpoint auxiliaryOf(const ConnectionDescription& description) {
    return {description.auxiliaryHost, description.auxiliaryPort};
}

}  // namespace

// Prepares a resolver, sets up a connection and registers the pair only after connecting. A
// failure on the way throws and leaves the scope unregistered, so the caller may try again.
void RStratelServiceFacade::connect(const ConnectionDescription& description) {
    const bool resolved = description.url.empty();
    auto resolver = std::make_shared<StdStreamerResolver>(config_, description, &eventsTracking_);
    resolver->prepare(proxy_, applicationId_);
    // Checks the id held by the resolver after prepare, not the one in the caller's description.
    if (scopes_->hasScope(resolver->description().scopeId)) {
        TLV_LOG_ERROR("Trying to connect to already connected scope");
        throw LogicException("Already connected to given scope", error_code::kInvalidState);
    }
    const auto connection = connectionFactory_->createScopeConnection(mediaController_, logicThread_);
    connection->setEventsListener(scopes_);
    connection->setFrameResizeListener(weak_from_this());
    connection->setTlsIdentity(scopes_->tlsIdentity());
    connection->setEventsTracking(&eventsTracking_);
    // A new connection has to be told of an earlier switch-off, which was made before it existed.
    if (!scopes_->audioEnabled()) {
        connection->disableAudio();
    }
    connectWithRetries(*connection, *resolver, resolved);
    scopes_->registerConnection(resolver, connection);
    if (scopes_->useAuxEndpoint()) {
        eventsTracking_.trackEvent("connectedViaSignalingProxy", {});
    }
}

// Tries the streamer, then the auxiliary endpoint, then newly resolved ones, without a pause in
// between. With 3 attempts, a resolved streamer and an auxiliary endpoint, all unreachable, it
// tries the streamer, the auxiliary endpoint and a renewed endpoint, then throws the third
// failure.
void RStratelServiceFacade::connectWithRetries(ScopeConnection& connection, StdStreamerResolver& resolver,
                                               bool resolved) {
    const int attempts = config_->connectionAttempts();
    StreamerEndpoint endpoint = streamerOf(resolver.description());
    for (int attempt = 1;; ++attempt) {
        TLV_LOG_NOTE("Trying to connect to the streamer. Attempt " << attempt << "/" << attempts);
        try {
            connection.connect(resolver.description(), endpoint);
            return;
        } catch (const StratelException& error) {
            const ConnectionDescription current = resolver.description();
            // The fallback depends only on this being the first attempt, so it is made even when
            // the limit is 1; a failure of attempt 2 then ends the loop.
            if (isStreamerUnreachable(error) && attempt == 1 && current.hasAuxiliaryEndpoint) {
                endpoint = auxiliaryOf(current);
                scopes_->setUseAuxEndpoint(true);
            } else if (isStreamerUnreachable(error) && resolved && attempt < attempts) {
                // Open only to descriptions that came without a url, since a streamer given by url
                // is not resolved again.
                TLV_LOG_WARN("Failed to connect to streamer returned by RaZ. Retrying");
                resolver.resolve(true);
                const ConnectionDescription renewed = resolver.description();
                // Stays with the auxiliary endpoint once it has been chosen, provided the renewed
                // description has one.
                endpoint = scopes_->useAuxEndpoint() && renewed.hasAuxiliaryEndpoint ? auxiliaryOf(renewed)
                                                                                     : streamerOf(renewed);
            } else {
                if (attempt >= attempts) {
                    TLV_LOG_ERROR("Failed to connect to streamer as retry limit was reached. Reporting an error");
                }
                throw;
            }
        }
    }
}

// If the manager throws, a pending deferred disconnect keeps its entry and is not answered.
void RStratelServiceFacade::disconnect(const std::string& scopeId) {
    scopes_->disconnect(scopeId);
    // What a pending deferred disconnect was to do is done.
    if (const OutcomeCompletion done = takeDeferredDisconnect(scopeId)) {
        // The manager's timer is cancelled before the completion runs, as there is nothing left
        // for it to disconnect.
        scopes_->cancelDeferredDisconnect(scopeId);
        done(Json::Value());
    }
}

// Keeps one completion per scope; the map entry decides who may answer it, and whoever takes the
// entry does so.
void RStratelServiceFacade::deferredDisconnect(const std::string& scopeId, std::int32_t delayMs,
                                               OutcomeCompletion done) {
    if (!scopes_->hasScope(scopeId)) {
        scopes_->disconnect(scopeId);  // throws the manager's answer for a scope it does not hold
    }
    // The older request is answered with a failure before the new one takes its place in the map.
    if (const OutcomeCompletion replaced = takeDeferredDisconnect(scopeId)) {
        replaced(LogicException("Deferred disconnect was replaced by a newer request", error_code::kInvalidState));
    }
    deferredDisconnects_[scopeId] = std::move(done);
    // A negative delay counts as 0. Without the clamp, -5 would turn into 4294967291 in the
    // unsigned conversion.
    scopes_->deferredDisconnect(scopeId, static_cast<std::uint32_t>(std::max(delayMs, 0)),
                                [self = weak_from_this(), scopeId]() {
                                    const auto facade = self.lock();
                                    // Nothing is answered if the facade is gone or the entry was
                                    // already taken or cleared.
                                    if (const OutcomeCompletion finished =
                                            facade ? facade->takeDeferredDisconnect(scopeId) : nullptr) {
                                        finished(Json::Value());
                                    }
                                });
}

// Tells the manager first, so if that throws the completion stays pending. With nothing pending no
// one is answered.
void RStratelServiceFacade::cancelDeferredDisconnect(const std::string& scopeId) {
    scopes_->cancelDeferredDisconnect(scopeId);
    if (const OutcomeCompletion cancelled = takeDeferredDisconnect(scopeId)) {
        cancelled(LogicException("Deferred disconnect was cancelled", error_code::kInvalidState));
    }
}

OutcomeCompletion RStratelServiceFacade::takeDeferredDisconnect(const std::string& scopeId) {
    const auto pending = deferredDisconnects_.find(scopeId);
    if (pending == deferredDisconnects_.end()) {
        return nullptr;
    }
    // Moved out and erased before the caller runs it, so a completion that calls back into the
    // facade does not find its own entry.
    OutcomeCompletion done = std::move(pending->second);
    deferredDisconnects_.erase(pending);
    return done;
}

// Connects once, without the retries of connect, and stores the connection only after that
// succeeds, so a failed attempt does not block the next test.
void RStratelServiceFacade::networkTest(const ConnectionDescription& description, NetworkTestCompletion done) {
    if (networkTestConnection_) {
        TLV_LOG_ERROR("Test is already in progress");
        throw LogicException("Test is already in progress", error_code::kInvalidState);
    }
    if (!description.scopeId.empty()) {
        TLV_LOG_ERROR("Got a test connection request to a scope with real id");
        throw LogicException("Id of network test scope must be an empty string", error_code::kInvalidArgument);
    }
    ConnectionDescription test = description;
    test.connectionTimeout = kNetworkTestTimeoutMs;
    test.authDetails.appId = applicationId_;
    test.transportSettings.proxy = proxy_;
    // A url names the streamer directly; without one the resolver has to find it.
    if (!test.url.empty()) {
        const StreamerEndpoint streamer = parseStreamerHostPort(test.url);
        test.streamerHost = streamer.host;
        test.streamerPort = streamer.port;
    } else {
        StdStreamerResolver resolver(config_, test, &eventsTracking_);
        resolver.resolve(false);
        test = resolver.description();
    }
    const auto connection = connectionFactory_->createTestConnection(mediaController_, logicThread_);
    connection->setTlsIdentity(scopes_->tlsIdentity());
    connection->connect(test, streamerOf(test));
    // Stored before runTest, because finishNetworkTest ignores a result when no connection is
    // held.
    networkTestConnection_ = connection;
    networkTestDone_ = std::move(done);
    // Has its own copy of the logic thread pointer, so the result can be posted without touching
    // the facade, which is locked only once the task runs.
    connection->runTest([self = weak_from_this(), logicThread = logicThread_](int quality, int errorCode,
                                                                                 const std::string& errorMessage) {
        logicThread->post([self, quality, errorCode, errorMessage]() {
            if (const auto facade = self.lock()) {
                facade->finishNetworkTest(quality, errorCode, errorMessage);
            }
        });
    });
}

void RStratelServiceFacade::finishNetworkTest(int quality, int errorCode, const std::string& errorMessage) {
    // A test that release stopped reports nothing.
    if (!networkTestConnection_) {
        return;
    }
    // The local keeps the function alive while it runs, even if the completion calls release and
    // networkTestDone_ is cleared.
    const NetworkTestCompletion done = std::move(networkTestDone_);
    done(quality, errorCode, errorMessage);
    stopNetworkTest();
}

// Used both after a finished test and by release. In the second case the completion is dropped
// uncalled.
void RStratelServiceFacade::stopNetworkTest() {
    if (networkTestConnection_) {
        networkTestConnection_->disconnect();
        networkTestConnection_.reset();
    }
    networkTestDone_ = nullptr;
}

}  // namespace tlv::logic
