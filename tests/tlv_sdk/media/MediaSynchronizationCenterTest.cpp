// Audio and video items of a user meet whichever registers first; other users' do not.
#include "tlv_sdk/src/client/core/media/MediaSynchronizationCenter.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

class SilentAudio : public AudioSyncChainItem {
public:
    std::int64_t getPlayoutTime(std::int64_t) override { return 0; }
};

class PairedVideo : public VideoSyncChainItem {
public:
    void setAudioItem(std::shared_ptr<AudioSyncChainItem> item) override { audio.push_back(std::move(item)); }
    std::vector<std::shared_ptr<AudioSyncChainItem>> audio;
};

TEST(MediaSynchronizationCenter, PairsTheItemsOfOneKey) {
    MediaSynchronizationCenter center;
    auto early = std::make_shared<PairedVideo>();
    auto other = std::make_shared<PairedVideo>();
    center.registerVideoItem(1, early);
    center.registerVideoItem(2, other);
    EXPECT_TRUE(early->audio.empty());

    auto audio = std::make_shared<SilentAudio>();
    center.registerAudioItem(1, audio);
    EXPECT_EQ(early->audio, (std::vector<std::shared_ptr<AudioSyncChainItem>>{audio}));
    EXPECT_TRUE(other->audio.empty());

    auto late = std::make_shared<PairedVideo>();
    center.registerVideoItem(1, late);
    EXPECT_EQ(late->audio, (std::vector<std::shared_ptr<AudioSyncChainItem>>{audio}));
}

TEST(MediaSynchronizationCenter, HoldsNoVideoItemAlive) {
    MediaSynchronizationCenter center;
    auto video = std::make_shared<PairedVideo>();
    std::weak_ptr<PairedVideo> watch = video;
    center.registerVideoItem(1, video);
    video.reset();
    EXPECT_TRUE(watch.expired());
    center.registerAudioItem(1, std::make_shared<SilentAudio>());  // nothing left to call
}

}  // namespace
}  // namespace tlv::media
