#pragma once

#include "tlv_sdk/src/client/core/media/AudioSyncChainItem.h"
#include "tlv_sdk/voice/VoEVideoSync.h"

#include <cstdint>
#include <functional>

namespace tlv::media {

// The audio end of lip sync for one receiving voice-engine channel: the audio playing now
// was captured as long ago as the voice engine holds it (jitter buffer and playout device).
// The network transit before it is not known here and counts as none.
class VoiceChannelSyncItem : public AudioSyncChainItem {
public:
    using Clock = std::function<std::int64_t()>;  // wall clock, µs since 1970

    // `videoSync` must outlive the item.
    VoiceChannelSyncItem(voice::VoEVideoSync& videoSync, int channel, Clock clock = {});

    // The voice engine cannot delay its playout for the video, so `offset` changes nothing.
    std::int64_t getPlayoutTime(std::int64_t offset) override;

private:
    voice::VoEVideoSync& videoSync_;
    const int channel_;
    const Clock clock_;
};

}  // namespace tlv::media
