// Audio and video items of a user meet whichever registers first; other users' do not.
#include "tlv_sdk/src/client/core/media/MediaSynchronizationCenter.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

class SilentAudio : public AudioSyncChainItem {
public:
    std::int64_t getPlayoutTime(std::int64_t) override { return 0; }
};

// Keeps each item it is handed, in order and including null, so a test can tell a call with an
// empty item from no call at all.
class PairedVideo : public VideoSyncChainItem {
public:
    void setAudioItem(std::shared_ptr<AudioSyncChainItem> item) override { audio.push_back(std::move(item)); }
    std::vector<std::shared_ptr<AudioSyncChainItem>> audio;
};

TEST(MediaSynchronizationCenter, PairsTheItemsOfOneKey) {
    MediaSynchronizationCenter center;
    auto early = std::make_shared<PairedVideo>();
    auto other = std::make_shared<PairedVideo>();
    center.registerVideo(1, early);
    center.registerVideo(2, other);
    // No audio is registered yet, and the center makes no call with an empty item to say so.
    EXPECT_TRUE(early->audio.empty());

    auto audio = std::make_shared<SilentAudio>();
    center.registerAudio(1, audio);
    EXPECT_EQ(early->audio, (std::vector<std::shared_ptr<AudioSyncChainItem>>{audio}));
    EXPECT_TRUE(other->audio.empty());

    // Registered after the audio, this item is handed it at once, although another video item
    // already uses the same key.
    auto late = std::make_shared<PairedVideo>();
    center.registerVideo(1, late);
    EXPECT_EQ(late->audio, (std::vector<std::shared_ptr<AudioSyncChainItem>>{audio}));
}

TEST(MediaSynchronizationCenter, AudioLeavingHandsTheVideoItemsAnEmptyItem) {
    MediaSynchronizationCenter center;
    auto video = std::make_shared<PairedVideo>();
    auto audio = std::make_shared<SilentAudio>();
    center.registerVideo(1, video);
    center.registerAudio(1, audio);
    center.unregisterAudio(1);
    // The null entry is the call made by unregisterAudio(), which tells the video item to stop
    // using the audio it was given.
    EXPECT_EQ(video->audio, (std::vector<std::shared_ptr<AudioSyncChainItem>>{audio, nullptr}));

    auto late = std::make_shared<PairedVideo>();
    center.registerVideo(1, late);
    // The key has no audio any more, so a newcomer gets neither the old item nor a null.
    EXPECT_TRUE(late->audio.empty());
}

}  // namespace
}  // namespace tlv::media
