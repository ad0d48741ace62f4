#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeEventsListener.h"

namespace tlv::logic {

// The statistics a media channel keeps of its streams. Both calls throw PluginException
// while the channel is not ready.
class StatsChannel {
public:
    virtual ~StatsChannel() = default;

    virtual std::vector<media::MediaStats> uplinkStats() = 0;
    virtual std::vector<media::MediaStats> downlinkStats(std::int64_t userId) = 0;
};

struct SpeechLevel {
    int activity = 0;
    bool activeSpeaker = false;
};

// The speech measurement of an audio channel.
class SpeechChannel {
public:
    virtual ~SpeechChannel() = default;

    virtual void measureSpeechActivity(bool enabled) = 0;
    // -1 is the local user.
    virtual SpeechLevel speechLevel(std::int64_t userId) = 0;
};

// What the statistics publisher and the speech monitor read of a scope connection.
class ScopeMediaChannels {
public:
    virtual ~ScopeMediaChannels() = default;

    virtual const std::string& scopeId() const = 0;
    // Throws PluginException 1006 once the listener is gone.
    virtual std::shared_ptr<ScopeEventsListener> getEventsListener() const = 0;
    // Null while the connection has no such channel.
    virtual std::shared_ptr<StatsChannel> audioStatsChannel() = 0;
    virtual std::shared_ptr<StatsChannel> videoStatsChannel() = 0;
    virtual std::shared_ptr<SpeechChannel> speechChannel() = 0;
    // The users currently in the scope, ascending.
    virtual std::vector<std::int64_t> remoteUserIds() const = 0;
};

}  // namespace tlv::logic
