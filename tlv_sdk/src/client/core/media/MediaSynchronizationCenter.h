#pragma once

#include "tlv_sdk/src/client/core/media/AudioSyncChainItem.h"
#include "tlv_sdk/src/client/core/media/VideoSyncChainItem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tlv::media {

// Pairs each remote user's audio item with that user's video items, whichever registers
// first. Video items are held weakly: a stream that goes away leaves nothing behind to call.
class MediaSynchronizationCenter {
public:
    void registerVideoItem(std::int64_t key, const std::shared_ptr<VideoSyncChainItem>& item);
    void registerAudioItem(std::int64_t key, const std::shared_ptr<AudioSyncChainItem>& item);

private:
    struct Pairing {
        std::shared_ptr<AudioSyncChainItem> audio;
        std::vector<std::weak_ptr<VideoSyncChainItem>> videos;
    };

    std::mutex mutex_;
    std::map<std::int64_t, Pairing> pairings_;
};

}  // namespace tlv::media
