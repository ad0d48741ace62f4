#include "tlv_sdk/src/client/core/media/MediaSynchronizationCenter.h"

#include <algorithm>

namespace tlv::media {

void MediaSynchronizationCenter::registerVideoItem(std::int64_t key, const std::shared_ptr<VideoSyncChainItem>& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    Pairing& pairing = pairings_[key];
    auto& videos = pairing.videos;
    videos.erase(std::remove_if(videos.begin(), videos.end(), [](const auto& video) { return video.expired(); }),
                 videos.end());
    videos.push_back(item);
    if (pairing.audio) {
        item->setAudioItem(pairing.audio);
    }
}

void MediaSynchronizationCenter::registerAudioItem(std::int64_t key, const std::shared_ptr<AudioSyncChainItem>& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    Pairing& pairing = pairings_[key];
    pairing.audio = item;
    for (const auto& video : pairing.videos) {
        if (const auto alive = video.lock()) {
            alive->setAudioItem(item);
        }
    }
}

}  // namespace tlv::media
