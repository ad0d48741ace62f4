#pragma once

#include <json/value.h>

#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/logic/records/UserEvent.h"

namespace tlv::logic {

// The forms in which user details and statistics reach the application.
Json::Value userEventToJson(const UserEvent& user);

// Members depend on the media kind and direction of the sample: 9 for audio
// uplink, 11 for audio downlink, 15 for video downlink, 20 for video uplink.
Json::Value mediaStatsToJson(const media::MediaStats& stats);

}  // namespace tlv::logic
