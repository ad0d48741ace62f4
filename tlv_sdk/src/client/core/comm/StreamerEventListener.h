#pragma once

#include <cstdint>
#include <string>

#include "tlv_sdk/src/client/core/comm/MediaEndpointDescription.h"
#include "tlv_sdk/src/client/core/comm/MediaEventInfo.h"
#include "tlv_sdk/src/client/core/logic/records/UserEvent.h"

namespace tlv::comm {

// A remote user's uplink of one medium failed (active) or works again.
struct RemoteMediaFailure {
    std::int64_t userId = 0;
    bool active = false;
    int mediaType = 0;  // 0 audio, 1 video
};

// Receives what the streamer pushes on the management link, on the scope's task processor.
class StreamerEventListener {
public:
    virtual ~StreamerEventListener() = default;

    virtual void onConnectionLost(int errorCode, const std::string& message) = 0;
    virtual void onUserConnectionChanged(const logic::UserEvent& user) = 0;
    virtual void onUserMediaChanged(const logic::UserEvent& user) = 0;
    // `link` 0 is the audio link, 1 the video link.
    virtual void onEnableP2P(const MediaEndpointDescription& peer, int link) = 0;
    virtual void onDisableP2P() = 0;
    virtual void onMediaEvent(const MediaEventInfo& event) = 0;
    virtual void onMessage(std::int64_t senderUserId, const std::string& data) = 0;
    virtual void onRemoteMediaFailure(const RemoteMediaFailure& failure) = 0;
};

}  // namespace tlv::comm
