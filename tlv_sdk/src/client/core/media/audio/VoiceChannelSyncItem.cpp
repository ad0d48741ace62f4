#include "tlv_sdk/src/client/core/media/audio/VoiceChannelSyncItem.h"

#include "tlv_sdk/src/common/Utils.h"

namespace tlv::media {

VoiceChannelSyncItem::VoiceChannelSyncItem(voice::VoEVideoSync& videoSync, int channel, Clock clock)
    : videoSync_(videoSync), channel_(channel), clock_(clock ? std::move(clock) : Clock(&utils::getTimeMicros)) {}

std::int64_t VoiceChannelSyncItem::getPlayoutTime(std::int64_t /*offset*/) {
    int jitterBufferMs = 0;
    int playoutBufferMs = 0;
    if (videoSync_.GetDelayEstimate(channel_, &jitterBufferMs, &playoutBufferMs) != 0) {
        return 0;
    }
    return clock_() - std::int64_t{jitterBufferMs + playoutBufferMs} * 1000;
}

}  // namespace tlv::media
