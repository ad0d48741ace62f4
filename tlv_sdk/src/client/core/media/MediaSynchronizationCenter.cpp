/*
 * Links each user's audio to that user's videos, whichever is registered first, under one mutex.
 */
#include "tlv_sdk/src/client/core/media/MediaSynchronizationCenter.h"

namespace tlv::media {

void MediaSynchronizationCenter::registerAudio(std::int64_t userId, std::shared_ptr<AudioSyncChainItem> audio) {
    std::lock_guard<std::mutex> lock(mutex_);
    audio_[userId] = audio;
    for (const auto& [key, video] : video_[userId]) {
        video->setAudioItem(audio);
    }
}

void MediaSynchronizationCenter::registerVideo(std::int64_t userId, std::shared_ptr<VideoSyncChainItem> video) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keyed by the object's address, so registering the same video twice keeps one entry.
    video_[userId][video.get()] = video;
    const auto audio = audio_.find(userId);
    if (audio != audio_.end()) {
        video->setAudioItem(audio->second);
    }
}

void MediaSynchronizationCenter::unregisterAudio(std::int64_t userId) {
    std::lock_guard<std::mutex> lock(mutex_);
    audio_.erase(userId);
    for (const auto& [key, video] : video_[userId]) {
        // The videos stay registered, so a later registerAudio() links them to the new audio.
        video->setAudioItem(nullptr);
    }
}

}  // namespace tlv::media
