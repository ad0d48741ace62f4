// The player between the VP8 decoder and the lip sync: what each decoder result leads to,
// real VP8 frames played out to a listener, A/V pairing and the reset.
#include "tlv_sdk/src/client/core/media/video/VideoDecoderVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoDownlinkPlayer.h"

#include "tests/tlv_sdk/media/video/EncodedVideo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tlv::media::video {
namespace {

using namespace test::encoded_video;

constexpr std::int64_t kUser = 42;
constexpr auto kPatience = std::chrono::seconds(20);

// Keeps every frame it is shown (none go back to the pool).
class KeepingListener : public FrameReceiver {
public:
    void onSharedFrame(const std::shared_ptr<Frame>& frame, ReleaseList&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        kept_.push_back(frame);
        changed_.notify_all();
    }
    void onFrame(const Frame&) override {}

    std::vector<std::shared_ptr<Frame>> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return kept_.size() >= count; });
        return kept_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Frame>> kept_;
};

// Answers each decode with the next scripted result, with a 16x16 picture captured one
// interval after the last (or at an unknown time) for the results that carry one.
class ScriptedDecoder : public VideoDecoder {
public:
    void setFrameCallback(FrameCallback callback) override { callback_ = std::move(callback); }
    void init(bool errorConcealment, bool postProcessing) override {
        inits.push_back({errorConcealment, postProcessing});
    }
    void reinit() override { ++reinits; }
    DecodeStatus decode(FrameWithPartitions&) override {
        const DecodeStatus result = next;
        if (result == DecodeStatus::Delivered || result == DecodeStatus::DeliveredCorrupted) {
            Frame picture;
            picture.reset(Frame::I420, 16, 16);
            ++pictures;
            picture.timestamp = unknownCaptureTimes ? 0 : kStart + pictures * kFrameInterval;
            callback_(picture);
        }
        return result;
    }

    DecodeStatus next = DecodeStatus::Delivered;
    bool unknownCaptureTimes = false;
    std::vector<std::pair<bool, bool>> inits;
    int reinits = 0;
    int pictures = 0;

private:
    FrameCallback callback_;
};

class VideoDownlinkPlayerTest : public ::testing::Test {
protected:
    std::shared_ptr<VideoDownlinkProcessor> createPlayer(std::shared_ptr<VideoDecoder> decoder) {
        auto player = VideoDownlinkPlayer::create(kUser, std::move(decoder), listener_, pool_, true);
        player->setKeyFrameRequestHandler([this] { ++keyFrameRequests_; });
        player->setFrameSizeHandler([this](int width, int height) { sizes_.emplace_back(width, height); });
        return player;
    }

    std::shared_ptr<ObjectPool<Frame>> pool_ = std::make_shared<ObjectPool<Frame>>();
    std::shared_ptr<KeepingListener> listener_ = std::make_shared<KeepingListener>();
    int keyFrameRequests_ = 0;
    std::vector<std::pair<int, int>> sizes_;
};

TEST_F(VideoDownlinkPlayerTest, DecoderResultsMapToPicturesAndKeyFrameRequests) {
    auto decoder = std::make_shared<ScriptedDecoder>();
    auto player = createPlayer(decoder);
    ASSERT_EQ(decoder->inits, (std::vector<std::pair<bool, bool>>{{true, true}})) << "concealment, post-processing";
    struct Case {
        DecodeStatus result;
        bool returns;
        int keyFrameRequests;
        std::size_t pictures;
    };
    const std::vector<Case> cases = {
        {DecodeStatus::NoPicture, false, 0, 0},
        {DecodeStatus::NotDecoded, false, 1, 0},
        {DecodeStatus::Delivered, true, 0, 1},
        {DecodeStatus::DeliveredCorrupted, true, 1, 1},
    };
    FrameWithPartitions encoded;
    std::size_t played = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(static_cast<int>(entry.result));
        keyFrameRequests_ = 0;
        sizes_.clear();
        decoder->next = entry.result;
        EXPECT_EQ(player->decode(encoded), entry.returns);
        EXPECT_EQ(keyFrameRequests_, entry.keyFrameRequests);
        EXPECT_EQ(sizes_.size(), entry.pictures);
        played += entry.pictures;
        EXPECT_EQ(listener_->waitFor(played).size(), played) << "the picture reaches the listener";
    }
    // Without a key-frame handler a damaged frame asks nobody.
    player->setKeyFrameRequestHandler(nullptr);
    decoder->next = DecodeStatus::NotDecoded;
    EXPECT_FALSE(player->decode(encoded));
}

TEST_F(VideoDownlinkPlayerTest, RealVp8FramesArePlayedOutWithTheirCaptureTimes) {
    const auto stream = encodeStream(4);
    auto player = createPlayer(std::make_shared<VideoDecoderVP8>());
    EXPECT_FALSE(player->decode(*stream[1])) << "an inter frame before any key frame";
    EXPECT_EQ(keyFrameRequests_, 1);
    for (int i : {0, 1, 2, 3}) {
        EXPECT_TRUE(player->decode(*stream[i]));
    }
    const auto shown = listener_->waitFor(4);
    ASSERT_EQ(shown.size(), 4u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i]->width, 160);
        EXPECT_EQ(shown[i]->height, 120);
        EXPECT_EQ(shown[i]->timestamp, stream[i]->pts);
    }
    EXPECT_EQ(sizes_, (std::vector<std::pair<int, int>>(4, {160, 120})));
}

// Audio paired through the center before or after the player registers: the player reports
// how far the video plays behind it.
TEST_F(VideoDownlinkPlayerTest, AvOffsetComesFromTheAudioPairedUnderTheKey) {
    class AudioAhead : public AudioSyncChainItem {
    public:
        std::int64_t getPlayoutTime(std::int64_t) override { return kStart + 3 * kFrameInterval + 500000; }
    };
    auto decoder = std::make_shared<ScriptedDecoder>();
    auto player = createPlayer(decoder);
    MediaSynchronizationCenter center;
    player->registerForSync(center, kUser);
    EXPECT_EQ(player->getAvOffset(), 0);
    center.registerAudio(kUser, std::make_shared<AudioAhead>());
    FrameWithPartitions encoded;
    for (int i = 0; i < 3; ++i) {
        player->decode(encoded);
    }
    ASSERT_EQ(listener_->waitFor(3).size(), 3u);
    EXPECT_GT(player->getAvOffset(), 200000) << "the video plays about half a second behind the audio";
}

// Frames waiting in the lip sync go back to the pool on a reset, and the decoder starts over.
TEST_F(VideoDownlinkPlayerTest, ResetReturnsQueuedFramesAndRestartsTheDecoder) {
    auto decoder = std::make_shared<ScriptedDecoder>();
    decoder->unknownCaptureTimes = true;  // each shown for about 36 ms: a second for all 30
    auto player = createPlayer(decoder);
    FrameWithPartitions encoded;
    for (int i = 0; i < 30; ++i) {
        player->decode(encoded);
    }
    player->reset();
    EXPECT_EQ(decoder->reinits, 1);
    const std::size_t shown = listener_->waitFor(0).size();
    EXPECT_LT(shown, 30u);
    EXPECT_EQ(shown + pool_->idleCount(), 30u) << "every picture was shown or is back in the pool";

    // Play-out starts afresh with the next frames.
    for (int i = 0; i < 3; ++i) {
        player->decode(encoded);
    }
    EXPECT_EQ(listener_->waitFor(shown + 3).size(), shown + 3);
}

}  // namespace
}  // namespace tlv::media::video
