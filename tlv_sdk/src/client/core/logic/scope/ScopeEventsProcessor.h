#pragma once

#include <memory>

#include "tlv_sdk/src/client/core/comm/StreamerEventListener.h"
#include "tlv_sdk/src/client/core/logic/scope/RemoteUserState.h"

namespace tlv::logic {

class BaseScopeConnection;

// Turns what the streamer pushes into the scope connection's actions and listener events,
// on the scope's task processor: keeps the table of remote users, attaches and detaches
// their media, switches the links to and from peer-to-peer and routes media events.
class ScopeEventsProcessor : public comm::StreamerEventListener {
public:
    explicit ScopeEventsProcessor(std::weak_ptr<BaseScopeConnection> connection);

    void onConnectionLost(int errorCode, const std::string& message) override;
    void onUserConnectionChanged(const logic::UserEvent& user) override;
    void onUserMediaChanged(const logic::UserEvent& user) override;
    void onEnableP2P(const comm::MediaEndpointDescription& peer, int link) override;
    void onDisableP2P() override;
    void onMediaEvent(const comm::MediaEventInfo& event) override;
    void onMessage(std::int64_t senderUserId, const std::string& data) override;
    void onRemoteMediaFailure(const comm::RemoteMediaFailure& failure) override;

private:
    // Throws PluginException 1006 once the connection is gone.
    std::shared_ptr<BaseScopeConnection> lockConnection() const;
    static void attach(BaseScopeConnection& connection, UserEvent& user);
    static void detach(BaseScopeConnection& connection, const RemoteUserState& state);

    std::weak_ptr<BaseScopeConnection> connection_;
};

}  // namespace tlv::logic
