#pragma once

#include "tlv_sdk/src/client/core/media/AudioSyncChainItem.h"
#include "tlv_sdk/voice/VoEVideoSync.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace tlv::media {

// The audio end of lip sync for one receiving voice-engine channel: the audio playing now
// was captured as long ago as the voice engine holds it (jitter buffer and playout device).
// The network transit before it is not known here and counts as none. Audio further ahead of
// its video than the lag allowed is held back in the voice engine, by an eighth of the excess
// at each question, until the lag is as allowed (150 ms at most); the hold shrinks again as
// the video catches up.
class VoiceChannelSyncItem : public AudioSyncChainItem {
public:
    using Clock = std::function<std::int64_t()>;  // wall clock, µs since 1970

    // `videoSync` must outlive the item.
    VoiceChannelSyncItem(voice::VoEVideoSync& videoSync, int channel, Clock clock = {});

    std::int64_t getPlayoutTime(std::int64_t offset) override;

private:
    void holdBack(std::int64_t videoLag);

    voice::VoEVideoSync& videoSync_;
    const int channel_;
    const Clock clock_;
    std::mutex mutex_;
    std::int64_t holdMicros_ = 0;  // audio held back for the video
};

}  // namespace tlv::media
