#pragma once

#include <cstdint>
#include <memory>

#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeMediaChannels.h"

namespace tlv::logic {

// Collects a connected scope's statistics on its task processor and publishes them to the
// application and to the streamer, each on its own interval.
class MediaStatsPublisher {
public:
    virtual ~MediaStatsPublisher() = default;

    virtual void setConnection(std::weak_ptr<ScopeMediaChannels> connection) = 0;
    virtual void setCommunicator(std::shared_ptr<comm::StreamerCommunicator> communicator) = 0;
    virtual void setTransportType(MediaType mediaType, MediaTransportType type) = 0;
    virtual void startListenerStats(std::uint32_t intervalMs) = 0;
    virtual void stopListenerStats() = 0;
    virtual void startStreamerStats(std::uint32_t intervalMs) = 0;
    // One report to the streamer now, before a stream stops.
    virtual void pushStatsToStreamer() = 0;
};

}  // namespace tlv::logic
