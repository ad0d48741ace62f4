#include "tlv_sdk/src/client/core/comm/StdStreamerCommunicator.h"

#include "tlv_sdk/src/client/core/comm/AuthExchange.h"
#include "tlv_sdk/src/client/core/comm/ClientManagementStream.h"
#include "tlv_sdk/src/client/core/comm/ManagementFrames.h"
#include "tlv_sdk/src/client/core/comm/MediaEventConversion.h"
#include "tlv_sdk/src/client/core/comm/OutgoingMessages.h"
#include "tlv_sdk/src/client/core/comm/ReceivedUserEvents.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

namespace tlv::comm {

namespace {

constexpr std::size_t kLocalPasswordLength = 24;

netio::IceCredentials freshLocalCredentials() {
    netio::IceCredentials credentials;
    credentials.localUserFragment = utils::randomString16();
    credentials.localPassword = utils::randomString(kLocalPasswordLength);
    return credentials;
}

int stateNumber(CommunicatorState state) { return static_cast<int>(state); }

}  // namespace

StdStreamerCommunicator::StdStreamerCommunicator(std::shared_ptr<utils::TaskProcessor> taskProcessor,
                                                 StreamFactory streamFactory)
    : streamFactory_(std::move(streamFactory)), taskProcessor_(std::move(taskProcessor)) {
    if (!streamFactory_) {
        streamFactory_ = []() { return std::make_shared<ClientManagementStream>(); };
    }
}

StdStreamerCommunicator::~StdStreamerCommunicator() {
    if (stream_) {
        stream_->close();
    }
}

AuthResult StdStreamerCommunicator::connect(const logic::ConnectionDescription& description,
                                            const logic::StreamerEndpoint& endpoint) {
    // A negative time-out would wrap to weeks of waiting on the logic thread.
    if (description.connectionTimeout <= 0) {
        throw PluginException("Connection timeout must be positive, got " +
                                  std::to_string(description.connectionTimeout) + " ms",
                              error_code::kInvalidArgument);
    }
    if (stream_) {
        stream_->close();
    }
    stream_ = streamFactory_();
    stream_->setProxy(description.transportSettings.proxy);
    // The stream's I/O thread only posts: it never holds the communicator, whose last
    // release there would have the stream wait for its own thread.
    auto processor = taskProcessor_;
    std::weak_ptr<StdStreamerCommunicator> self = weak_from_this();
    stream_->setMessageHandler([processor, self](ServerMessage& message) {
        post(*processor, self, [message](StdStreamerCommunicator& target) { target.onServerMessage(message); });
    });
    stream_->setCloseHandler([processor, self]() {
        post(*processor, self, [](StdStreamerCommunicator& target) { target.onStreamClosed(); });
    });
    stream_->connect(endpoint.host, endpoint.port);

    AuthRequestContents contents;
    contents.scopeId = description.scopeId;
    contents.userId = description.authDetails.userId;
    contents.appId = description.authDetails.appId;
    contents.expires = description.authDetails.expires;
    contents.salt = description.authDetails.salt;
    contents.signature = description.authDetails.signature;
    contents.autopublishAudio = description.autopublishAudio;
    contents.autopublishVideo = description.autopublishVideo;
    contents.version = utils::getClientVersion();
    contents.authRandom = utils::randomString16();
    contents.firstLinkIce = freshLocalCredentials();
    contents.secondLinkIce = freshLocalCredentials();
    contents.fingerprint = tlsIdentity_ ? tlsIdentity_->fingerprint : std::string();
    contents.streamerHost = description.streamerHost;
    contents.streamerPort = description.streamerPort;
    contents.userDevice = description.userDevice;

    const ServerMessage reply = stream_->authenticate(buildAuthRequestMessage(contents),
                                                      static_cast<unsigned>(description.connectionTimeout));
    const AuthResponse& response = checkAuthReply(reply);
    const auto links =
        serverEndpointDescriptions(response, contents.firstLinkIce, contents.secondLinkIce, tlsIdentity_);

    AuthResult result;
    result.ssrcs = {response.audiossrc(), response.videossrc(), response.videolowssrc(), response.screenssrc()};
    result.audioLink = links[0];
    result.videoLink = links[1];
    scopeId_ = description.scopeId;
    ownUserId_ = description.authDetails.userId;
    ownSsrcs_ = result.ssrcs;
    state_ = CommunicatorState::Connected;
    return result;
}

void StdStreamerCommunicator::disconnect() {
    state_ = CommunicatorState::Idle;
    if (stream_) {
        stream_->close();
    }
}

void StdStreamerCommunicator::sendUnlessLost(const ClientMessage& message) {
    if (state_ == CommunicatorState::Lost) {
        TLV_LOG_WARN("Trying to send an media event but the connection is already lost. Skipping");
        return;
    }
    if (!stream_) {
        throw CommunicationException("Cannot process the request as the management link is not connected",
                                     error_code::kManagementProtocolError);
    }
    stream_->sendMessage(message);
}

void StdStreamerCommunicator::sendMediaState(bool audio, bool video, bool screen) {
    sendUnlessLost(mediaStateMessage(ownUserId_, ownSsrcs_, scopeId_, audio, video, screen));
}

void StdStreamerCommunicator::sendMessage(std::optional<std::int64_t> recipient, const std::string& data) {
    const ClientMessage message = textMessage(scopeId_, data, recipient);
    // The scope id and the recipient share the link's limit with the data.
    if (message.ByteSizeLong() > kMaxManagementMessageSize) {
        throw PluginException("Cannot broadcast a message as it is larger then the limit (" +
                                  std::to_string(kMaxManagementMessageSize) + " bytes encoded)",
                              error_code::kInvalidArgument);
    }
    sendUnlessLost(message);
}

void StdStreamerCommunicator::sendMediaEvent(MediaEventInfo event) {
    post([event = std::move(event)](StdStreamerCommunicator& self) {
        if (self.state_ != CommunicatorState::Connected) {
            TLV_LOG_WARN("Trying to send an media event but the connection is in state "
                         << stateNumber(self.state_));
            return;
        }
        const ClientMessage message = mediaEventMessage(event);
        // An event the link would refuse is dropped: losing it must not end the link.
        if (message.ByteSizeLong() > kMaxManagementMessageSize) {
            TLV_LOG_WARN("Dropping a media event of " << message.ByteSizeLong() << " bytes encoded, above the limit of "
                                                      << kMaxManagementMessageSize);
            return;
        }
        self.stream_->sendMessage(message);
    });
}

void StdStreamerCommunicator::announceEndpoint(const boost::asio::ip::udp::endpoint& endpoint, int link) {
    post([endpoint, link](StdStreamerCommunicator& self) {
        if (self.state_ != CommunicatorState::Connected) {
            TLV_LOG_WARN("Trying to send an media event but the connection state is " << stateNumber(self.state_));
            return;
        }
        self.stream_->sendMessage(p2pCandidateMessage(link, endpoint.address(), endpoint.port()));
    });
}

void StdStreamerCommunicator::setEventListener(std::shared_ptr<StreamerEventListener> listener) {
    listener_ = std::move(listener);
}

void StdStreamerCommunicator::setTlsIdentity(std::shared_ptr<const netio::TlsIdentity> identity) {
    tlsIdentity_ = std::move(identity);
}

void StdStreamerCommunicator::post(std::function<void(StdStreamerCommunicator&)> work) {
    post(*taskProcessor_, weak_from_this(), std::move(work));
}

void StdStreamerCommunicator::post(utils::TaskProcessor& processor, std::weak_ptr<StdStreamerCommunicator> self,
                                   std::function<void(StdStreamerCommunicator&)> work) {
    processor.post(
        [self, work = std::move(work)]() {
            if (auto communicator = self.lock()) {
                work(*communicator);
            }
        },
        [self](int code, const std::string& message) {
            if (auto communicator = self.lock()) {
                communicator->reportError(code, message);
            }
        });
}

void StdStreamerCommunicator::onServerMessage(const ServerMessage& message) {
    if (state_ != CommunicatorState::Connected) {
        TLV_LOG_WARN("Not in connected state already. Skipping message.");
        return;
    }
    switch (message.type()) {
    case ServerMessage::AUTH_RESPONSE:
        return;
    case ServerMessage::USER_EVENT:
        dispatchUserEvent(message.userevent());
        return;
    case ServerMessage::MEDIA_EVENT:
        if (listener_) {
            listener_->onMediaEvent(fromProto(message.mediaevent()));
        }
        return;
    }
    TLV_LOG_WARN("Unknown message type " << message.type());
}

void StdStreamerCommunicator::dispatchUserEvent(const UserEvent& event) {
    if (!listener_) {
        return;
    }
    switch (event.type()) {
    case UserEvent::USER_CONNECTION:
        listener_->onUserConnectionChanged(userRecordFromProto(event));
        return;
    case UserEvent::USER_MEDIA_STATE:
        listener_->onUserMediaChanged(userRecordFromProto(event));
        return;
    case UserEvent::P2P_MODE:
        if (event.enablep2p()) {
            enableP2P(event);
        } else {
            listener_->onDisableP2P();
        }
        return;
    case UserEvent::USER_MESSAGE:
        listener_->onMessage(event.userid(), event.data());
        return;
    case UserEvent::SERVER_ERROR:
        reportError(event.errcode(), event.errmessage());
        return;
    case UserEvent::MEDIA_UPLINK_ISSUE:
        listener_->onRemoteMediaFailure({event.userid(), event.isactive(), event.mediatype() != 0 ? 1 : 0});
        return;
    default:
        TLV_LOG_WARN("Got invalid user event. Type: " << event.type());
    }
}

void StdStreamerCommunicator::enableP2P(const UserEvent& event) {
    const auto peers = peerEndpointDescriptions(event, tlsIdentity_);
    listener_->onEnableP2P(peers[0], 0);
    listener_->onEnableP2P(peers[1], 1);
}

void StdStreamerCommunicator::onStreamClosed() {
    if (state_ == CommunicatorState::Connected) {
        reportError(error_code::kStreamerDroppedConnection, "Streamer dropped the connection");
    } else {
        TLV_LOG_WARN("Not in connected state already");
    }
}

void StdStreamerCommunicator::reportError(int code, const std::string& message) {
    TLV_LOG_ERROR("Reporting error (" << code << ": " << message << ")");
    state_ = CommunicatorState::Lost;
    if (listener_) {
        listener_->onConnectionLost(code, message);
    }
}

}  // namespace tlv::comm
