/*
 * Drives one remote stream from encoded frame to playout. decode() passes a frame to the decoder,
 * which calls back into onDecodedFrame() with the picture before it returns; a pooled copy then
 * goes to the lip sync. The decoder's status decides whether a key frame is requested.
 */
#include "tlv_sdk/src/client/core/media/video/VideoDownlinkPlayer.h"

namespace tlv::media::video {

std::shared_ptr<VideoDownlinkProcessor> VideoDownlinkPlayer::create(std::int64_t remoteUserId,
                                                                    std::shared_ptr<VideoDecoder> decoder,
                                                                    std::weak_ptr<FrameReceiver> frameListener,
                                                                    std::shared_ptr<ObjectPool<Frame>> framePool,
                                                                    bool errorConcealment) {
    auto lipSync = std::make_shared<LipSync>(remoteUserId, std::move(frameListener));
    std::shared_ptr<VideoDownlinkPlayer> player(
        new VideoDownlinkPlayer(std::move(decoder), std::move(framePool), std::move(lipSync)));
    // A raw pointer, because a shared one would make a cycle: the player owns the decoder, which
    // holds this callback. The destructor clears the callback to match.
    VideoDownlinkPlayer* const self = player.get();
    player->decoder_->setFrameCallback([self](Frame& picture) { self->onDecodedFrame(picture); });
    // Post-processing is always requested; the VP8 decoder drops it when libvpx does not offer it.
    player->decoder_->init(errorConcealment, true);
    player->lipSync_->setFramePool(player->framePool_);
    player->lipSync_->start();
    return player;
}

VideoDownlinkPlayer::VideoDownlinkPlayer(std::shared_ptr<VideoDecoder> decoder,
                                         std::shared_ptr<ObjectPool<Frame>> framePool,
                                         std::shared_ptr<LipSync> lipSync)
    : decoder_(std::move(decoder)), framePool_(std::move(framePool)), lipSync_(std::move(lipSync)) {}

VideoDownlinkPlayer::~VideoDownlinkPlayer() {
    // The decoder is shared and may outlive the player, so it must not keep a callback into it.
    decoder_->setFrameCallback(nullptr);
    lipSync_->stop();
}

void VideoDownlinkPlayer::setKeyFrameRequestHandler(KeyFrameRequestHandler handler) {
    keyFrameRequest_ = std::move(handler);
}

void VideoDownlinkPlayer::setFrameSizeHandler(FrameSizeHandler handler) { frameSize_ = std::move(handler); }

void VideoDownlinkPlayer::registerForSync(MediaSynchronizationCenter& syncCenter, std::int64_t key) {
    syncCenter.registerVideo(key, lipSync_);
}

void VideoDownlinkPlayer::setFrameRate(int fps) { lipSync_->setFrameRate(fps); }

// Flips the sign of the lip sync's offset: 40 there is reported as -40.
std::int64_t VideoDownlinkPlayer::getAvOffset() const { return -lipSync_->getAvOffset(); }

void VideoDownlinkPlayer::reset() {
    decoder_->reinit();
    lipSync_->start();
}

bool VideoDownlinkPlayer::decode(FrameWithPartitions& frame) {
    switch (decoder_->decode(frame)) {
    case DecodeStatus::NoPicture:
        return false;
    // Repeats for each frame refused until a key frame decodes: after picture ids 5 and 7, the gap
    // at 7 asks once and 8 asks again.
    case DecodeStatus::NotDecoded:
        requestKeyFrame();
        return false;
    // The concealed picture has already gone to the lip sync, so this counts as success, yet a key
    // frame is needed to clear the damage.
    case DecodeStatus::DeliveredCorrupted:
        requestKeyFrame();
        return true;
    default:
        return true;
    }
}

void VideoDownlinkPlayer::requestKeyFrame() const {
    if (keyFrameRequest_) {
        keyFrameRequest_();
    }
}

// The decoder reuses the picture's memory: the lip sync gets a pooled copy.
void VideoDownlinkPlayer::onDecodedFrame(Frame& picture) {
    frameSize_(picture.width, picture.height);
    std::shared_ptr<Frame> frame = framePool_->acquire();
    frame->copyFrom(picture);
    lipSync_->push(frame);
}

}  // namespace tlv::media::video
