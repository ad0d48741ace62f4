#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tlv_sdk/src/client/core/logic/scope/ScopeEventsListener.h"
#include "tlv_sdk/src/client/core/media/control/AudioChannel.h"

namespace tlv::logic {

// What the statistics publisher and the speech monitor read of a scope connection.
class ScopeMediaChannels {
public:
    virtual ~ScopeMediaChannels() = default;

    virtual const std::string& scopeId() const = 0;
    // Throws PluginException 1006 once the listener is gone.
    virtual std::shared_ptr<ScopeEventsListener> getEventsListener() const = 0;
    // Null while the connection has no such channel.
    virtual std::shared_ptr<media::StatsChannel> audioStatsChannel() = 0;
    virtual std::shared_ptr<media::StatsChannel> videoStatsChannel() = 0;
    virtual std::shared_ptr<media::SpeechChannel> speechChannel() = 0;
    // The users currently in the scope, ascending.
    virtual std::vector<std::int64_t> remoteUserIds() const = 0;
};

}  // namespace tlv::logic
