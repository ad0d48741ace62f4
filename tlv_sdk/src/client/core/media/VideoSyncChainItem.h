#pragma once

#include "tlv_sdk/src/client/core/media/AudioSyncChainItem.h"

#include <memory>

namespace tlv::media {

// The video end of one remote user's lip sync, which paces its frames against the audio item.
class VideoSyncChainItem {
public:
    virtual void setAudioItem(std::shared_ptr<AudioSyncChainItem> item) = 0;
    virtual ~VideoSyncChainItem() = default;
};

}  // namespace tlv::media
