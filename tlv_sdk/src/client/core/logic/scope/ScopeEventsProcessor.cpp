#include "tlv_sdk/src/client/core/logic/scope/ScopeEventsProcessor.h"

#include "tlv_sdk/src/client/core/logic/scope/BaseScopeConnection.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::logic {

ScopeEventsProcessor::ScopeEventsProcessor(std::weak_ptr<BaseScopeConnection> connection)
    : connection_(std::move(connection)) {}

std::shared_ptr<BaseScopeConnection> ScopeEventsProcessor::lockConnection() const {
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

void ScopeEventsProcessor::onMessage(std::int64_t senderUserId, const std::string& data) {
    auto connection = lockConnection();
    connection->getEventsListener()->onMessage(connection->scopeId(), senderUserId, data);
}

// Remote users, their media and the peer-to-peer switch need the media channels, which
// the base connection does not have.
void ScopeEventsProcessor::onUserConnectionChanged(const logic::UserEvent&) {}
void ScopeEventsProcessor::onUserMediaChanged(const logic::UserEvent&) {}
void ScopeEventsProcessor::onEnableP2P(const comm::MediaEndpointDescription&, int) {}
void ScopeEventsProcessor::onDisableP2P() {}
void ScopeEventsProcessor::onMediaEvent(const comm::MediaEventInfo&) {}
void ScopeEventsProcessor::onRemoteMediaFailure(const comm::RemoteMediaFailure&) {}

}  // namespace tlv::logic
