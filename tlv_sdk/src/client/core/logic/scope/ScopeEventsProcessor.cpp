/*
 * Applies the streamer's events to a scope connection and tells the application's listener about
 * the outcome. Each handler first locks the weakly held connection, then acts through it. Joins
 * and leaves go through attach and detach, which keep a RemoteUserState per user; later media
 * changes are compared with that record so that only real differences are acted on. The table of
 * media at the top drives all three paths, so audio, video and screen are handled by the same
 * loops.
 */
#include "tlv_sdk/src/client/core/logic/scope/ScopeEventsProcessor.h"

#include "tlv_sdk/src/client/core/logic/scope/BaseScopeConnection.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::logic {

namespace {

// One medium of a remote user: its flag in the record and in the state, how the connection
// attaches and detaches it, and the listener event of a change.
struct Medium {
    // The two flags are compared with each other: `published` is what the streamer says now,
    // `attached` is what this client has already set up.
    bool UserEvent::*published;
    bool RemoteUserState::*attached;
    // Takes the record by non-const reference, so whatever it writes there is also seen by the
    // listener event sent afterwards with the same record.
    void (BaseScopeConnection::*add)(UserEvent&);
    void (BaseScopeConnection::*remove)(const UserEvent&);
    void (ScopeEventsListener::*changed)(const std::string&, const UserEvent&);
};

// In the order their changes are applied and reported.
const Medium kMedia[] = {
    {&UserEvent::audioPublished, &RemoteUserState::audio, &BaseScopeConnection::addRemoteAudio,
     &BaseScopeConnection::removeRemoteAudio, &ScopeEventsListener::onAudioStreamEvent},
    {&UserEvent::videoPublished, &RemoteUserState::video, &BaseScopeConnection::addRemoteCameraSink,
     &BaseScopeConnection::removeRemoteCameraSink, &ScopeEventsListener::onVideoStreamEvent},
    {&UserEvent::screenPublished, &RemoteUserState::screen, &BaseScopeConnection::addRemoteScreenSink,
     &BaseScopeConnection::removeRemoteScreenSink, &ScopeEventsListener::onScreenStreamEvent},
};

// An event about a user who never joined or already left: the streamer and this client
// disagree for a moment, which is no reason to drop the scope.
bool knownOrLogged(const std::shared_ptr<RemoteUserState>& state, std::int64_t userId) {
    if (!state) {
        TLV_LOG_WARN("Ignoring a streaming event for user " << userId << ", who is not connected to this scope");
    }
    return state != nullptr;
}

}  // namespace

ScopeEventsProcessor::ScopeEventsProcessor(std::weak_ptr<BaseScopeConnection> connection)
    : connection_(std::move(connection)) {}

std::shared_ptr<BaseScopeConnection> ScopeEventsProcessor::lockConnection() const {
    // The shared pointer keeps the connection alive until the handler returns, even if its last
    // other owner lets go meanwhile.
    auto connection = connection_.lock();
    if (!connection) {
        throw PluginException("Cannot process event", error_code::kInternal);
    }
    return connection;
}

void ScopeEventsProcessor::onConnectionLost(int errorCode, const std::string& message) {
    auto connection = lockConnection();
    TLV_LOG_WARN("Got connection lost with error code: " << errorCode);
    connection->handleConnectionError(errorCode, message);
}

void ScopeEventsProcessor::onUserConnectionChanged(const logic::UserEvent& user) {
    auto connection = lockConnection();
    if (!connection->isConnected()) {
        TLV_LOG_ERROR("Trying to add user when client is not connected!");
        return;
    }
    // A mutable copy, since attaching needs a non-const record while the event itself is const.
    UserEvent copy = user;
    const auto known = connection->findRemoteUser(user.userId);
    if (copy.isConnected) {
        // A second join replaces the first; what the first attached must not linger.
        if (known) {
            // The listener hears no leave for the replaced join, only the new join below. `known`
            // shares ownership of the record, so the reference passed here stays valid after
            // detach has made the connection forget the user.
            detach(*connection, *known);
        }
        attach(*connection, copy);
    } else {
        if (!knownOrLogged(known, user.userId)) {
            return;
        }
        detach(*connection, *known);
    }
    // Sent last, so the listener learns of a join or leave once the media is already attached or
    // detached. Media present at the join gets no event of its own; its flags travel in this
    // record.
    connection->getEventsListener()->onUserEvent(connection->scopeId(), copy);
}

// Adds the user first, then the record, then the media; detach undoes the media before it removes
// the user.
void ScopeEventsProcessor::attach(BaseScopeConnection& connection, UserEvent& user) {
    connection.addRemoteUser(user);
    auto state = std::make_shared<RemoteUserState>();
    state->userId = user.userId;
    state->ssrcs = user.ssrcs;
    state->streamerFlag = user.streamerFlag;
    connection.rememberRemoteUser(state);
    for (const Medium& medium : kMedia) {
        (*state).*medium.attached = user.*medium.published;
        // The flag is recorded for each medium, but only published ones are attached. A user
        // joining with audio alone gets audio true, video and screen false, and a single add call.
        if (user.*medium.published) {
            (connection.*medium.add)(user);
        }
    }
}

void ScopeEventsProcessor::detach(BaseScopeConnection& connection, const RemoteUserState& state) {
    // Rebuilt from what was remembered at the join, so the removal uses the ssrcs the user was
    // attached with and not those of a newer event.
    UserEvent attached;
    attached.userId = state.userId;
    attached.ssrcs = state.ssrcs;
    attached.streamerFlag = state.streamerFlag;
    for (const Medium& medium : kMedia) {
        // Media switched off since the join has its flag cleared already and is not removed a
        // second time.
        if (state.*medium.attached) {
            (connection.*medium.remove)(attached);
        }
    }
    connection.removeRemoteUser(attached);
    connection.forgetRemoteUser(state.userId);
}

void ScopeEventsProcessor::onUserMediaChanged(const logic::UserEvent& user) {
    auto connection = lockConnection();
    const auto state = connection->findRemoteUser(user.userId);
    if (!knownOrLogged(state, user.userId)) {
        return;
    }
    UserEvent copy = user;
    // The user is known, hence in the scope; the record handed to the listener says so whatever
    // the event carried.
    copy.isConnected = true;
    // Fetched before the first change, so one listener hears all the changes of this event.
    const auto listener = connection->getEventsListener();
    for (const Medium& medium : kMedia) {
        const bool published = copy.*medium.published;
        // With audio attached, an event publishing only video removes audio and reports it, then
        // adds video and reports that; screen is false on both sides and is skipped. A repeated
        // event therefore changes and reports nothing.
        if (published == (*state).*medium.attached) {
            continue;
        }
        (*state).*medium.attached = published;
        if (published) {
            ((*connection).*medium.add)(copy);
        } else {
            ((*connection).*medium.remove)(copy);
        }
        ((*listener).*medium.changed)(connection->scopeId(), copy);
    }
}

void ScopeEventsProcessor::onEnableP2P(const comm::MediaEndpointDescription& peer, int link) {
    auto connection = lockConnection();
    TLV_LOG_NOTE("Got request to enable P2P mode against endpoint " << peer.endpoint
                                                                    << ". Requesting media transports to do so.");
    // The link arrives as a plain int; only the two known values may be cast to MediaType, and
    // others are ignored.
    if (link != MEDIA_TYPE_AUDIO && link != MEDIA_TYPE_VIDEO) {
        return;
    }
    if (const auto transport = connection->mediaTransport(static_cast<MediaType>(link))) {
        transport->startP2p(peer);
    }
}

void ScopeEventsProcessor::onDisableP2P() {
    auto connection = lockConnection();
    TLV_LOG_NOTE("Got request to disable P2P mode. Requesting media transports to do so.");
    // Unlike enabling, which names one link, this stops both, skipping a link without a transport.
    for (const MediaType link : {MEDIA_TYPE_AUDIO, MEDIA_TYPE_VIDEO}) {
        if (const auto transport = connection->mediaTransport(link)) {
            transport->stopP2p();
        }
    }
}

void ScopeEventsProcessor::onMediaEvent(const comm::MediaEventInfo& event) {
    auto connection = lockConnection();
    std::shared_ptr<media::Channel> channel;
    if (event.mediaType == MEDIA_TYPE_AUDIO) {
        channel = connection->getAudioChannel();
    } else if (event.mediaType == MEDIA_TYPE_VIDEO) {
        channel = connection->getVideoChannel();
    }
    // Stays null for another media type or when the connection has no such channel; the event is
    // then dropped.
    if (channel) {
        channel->onMediaEvent(event);
    }
}

void ScopeEventsProcessor::onMessage(std::int64_t senderUserId, const std::string& data) {
    auto connection = lockConnection();
    connection->getEventsListener()->onMessage(connection->scopeId(), senderUserId, data);
}

void ScopeEventsProcessor::onRemoteMediaFailure(const comm::RemoteMediaFailure& failure) {
    auto connection = lockConnection();
    connection->getEventsListener()->onMediaIssue(connection->scopeId(), static_cast<MediaType>(failure.mediaType),
                                                  failure.active, QualityIssueType::MediaConnection,
                                                  "Remote user media uplink failure", failure.userId);
}

}  // namespace tlv::logic
