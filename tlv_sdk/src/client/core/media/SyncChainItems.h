#pragma once

#include <cstdint>
#include <memory>

namespace tlv::media {

// The audio side of one remote user's lip sync: its playout clock as the video side asks it.
class AudioSyncChainItem {
public:
    virtual ~AudioSyncChainItem() = default;
    // What the two values mean is the video lip sync's business.
    virtual std::int64_t syncOffset(std::uint32_t first, std::uint32_t second) = 0;
};

// The video side of one remote user's lip sync.
class VideoSyncChainItem {
public:
    virtual ~VideoSyncChainItem() = default;
    // The user's audio item, or empty when the user's audio went away.
    virtual void setAudioItem(std::shared_ptr<AudioSyncChainItem> audio) = 0;
};

}  // namespace tlv::media
