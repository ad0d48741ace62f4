#pragma once

#include "tlv_sdk/src/client/core/media/control/FrameReceiver.h"
#include "tlv_sdk/src/client/core/media/video/LipSync.h"
#include "tlv_sdk/src/client/core/media/video/VideoDecoder.h"
#include "tlv_sdk/src/client/core/media/video/VideoDownlinkProcessor.h"

#include <memory>

namespace tlv::media::video {

// Decodes one remote stream's VP8 frames, asks for a key frame when the decoder reports
// damage, and hands a pooled copy of each picture to its lip sync, which plays them out to
// the frame listener. decode() and the handlers run on the owner's thread; frame rate, A/V
// offset and sync registration may come from any thread.
class VideoDownlinkPlayer : public VideoDownlinkProcessor {
public:
    static std::shared_ptr<VideoDownlinkProcessor> create(std::int64_t remoteUserId,
                                                          std::shared_ptr<VideoDecoder> decoder,
                                                          std::weak_ptr<FrameReceiver> frameListener,
                                                          std::shared_ptr<ObjectPool<Frame>> framePool,
                                                          bool errorConcealment);
    ~VideoDownlinkPlayer() override;

    void setKeyFrameRequestHandler(KeyFrameRequestHandler handler) override;
    void setFrameSizeHandler(FrameSizeHandler handler) override;
    void registerForSync(MediaSynchronizationCenter& syncCenter, std::int64_t key) override;
    void setFrameRate(int fps) override;
    std::int64_t getAvOffset() const override;
    void reset() override;
    bool decode(FrameWithPartitions& frame) override;

private:
    VideoDownlinkPlayer(std::shared_ptr<VideoDecoder> decoder, std::shared_ptr<ObjectPool<Frame>> framePool,
                        std::shared_ptr<LipSync> lipSync);
    void onDecodedFrame(Frame& picture);
    void requestKeyFrame() const;

    const std::shared_ptr<VideoDecoder> decoder_;
    const std::shared_ptr<ObjectPool<Frame>> framePool_;
    const std::shared_ptr<LipSync> lipSync_;
    KeyFrameRequestHandler keyFrameRequest_;
    FrameSizeHandler frameSize_;
};

}  // namespace tlv::media::video
