#pragma once

#include <cstdint>

namespace tlv::media {

// The audio end of one remote user's lip sync: where the audio being played now stands.
class AudioSyncChainItem {
public:
    // Capture time (µs since 1970) of the audio playing now, 0 when unknown. `offset` is how
    // far the video lags behind the audio (the video's smoothed lead over it, negated), µs.
    virtual std::int64_t getPlayoutTime(std::int64_t offset) = 0;
    virtual ~AudioSyncChainItem() = default;
};

}  // namespace tlv::media
