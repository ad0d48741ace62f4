#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tlv_sdk/src/client/core/comm/MediaEventInfo.h"
#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/media/QualityIssueType.h"

namespace tlv::media {

// The statistics a media channel keeps of its streams. Both calls throw PluginException
// while the channel is not ready.
class StatsChannel {
public:
    virtual ~StatsChannel() = default;

    virtual std::vector<MediaStats> uplinkStats() = 0;
    virtual std::vector<MediaStats> downlinkStats(std::int64_t userId) = 0;
};

// What every media channel of a scope connection offers.
class Channel : public StatsChannel {
public:
    // A quality problem of the channel's streams starts (true) or ends (false); called on
    // the channel's own threads.
    using MediaIssueListener =
        std::function<void(bool active, QualityIssueType issue, const std::string& message)>;

    virtual void setMediaIssueListener(MediaIssueListener listener) = 0;
    // A media event from the streamer for this channel's media type.
    virtual void onMediaEvent(const comm::MediaEventInfo& event) = 0;
    // The channel's own settings by dotted key; an unknown key throws LogicException 1002.
    virtual void setCustomValue(const std::string& key, const std::string& value) = 0;
    virtual std::string getCustomValue(const std::string& key) = 0;
};

}  // namespace tlv::media
