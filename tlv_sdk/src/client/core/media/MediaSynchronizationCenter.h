#pragma once

#include "tlv_sdk/src/client/core/media/AudioSyncChainItem.h"
#include "tlv_sdk/src/client/core/media/VideoSyncChainItem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace tlv::media {

// Where each remote user's audio playout item meets that user's video lip-sync items, in
// whichever order they register. Video items stay registered (and alive) as long as the center.
class MediaSynchronizationCenter {
public:
    // Replaces the user's earlier audio item and hands it to the user's video items.
    void registerAudio(std::int64_t userId, std::shared_ptr<AudioSyncChainItem> audio);
    // Hands the user's current audio item, if any, to the new video item at once.
    void registerVideo(std::int64_t userId, std::shared_ptr<VideoSyncChainItem> video);
    // The user's video items are handed an empty item.
    void unregisterAudio(std::int64_t userId);

private:
    std::mutex mutex_;
    std::map<std::int64_t, std::shared_ptr<AudioSyncChainItem>> audio_;
    std::map<std::int64_t, std::map<VideoSyncChainItem*, std::shared_ptr<VideoSyncChainItem>>> video_;
};

}  // namespace tlv::media
