#pragma once

#include "tlv_sdk/src/client/core/media/video/CorruptPictureGate.h"
#include "tlv_sdk/src/client/core/media/video/VideoDecoder.h"

#include <vpx/vpx_decoder.h>

#include <cstdint>
#include <memory>

namespace tlv::media::video {

// VP8 over libvpx, fed partition by partition. Inter frames are decoded only while the
// reference state is intact: after a picture-id gap, a decoding error or a dropped corrupted
// picture it waits for the next key frame, and after a decoding error libvpx starts afresh.
// Error concealment and post-processing are used when asked for and this libvpx offers them.
// A key frame claiming a picture wider or taller than kMaxPictureSide is refused before
// libvpx allocates for it.
class VideoDecoderVP8 : public VideoDecoder {
public:
    static constexpr int kMaxPictureSide = 4096;

    VideoDecoderVP8();
    ~VideoDecoderVP8() override;

    void setFrameCallback(FrameCallback callback) override { frameCallback_ = std::move(callback); }
    void init(bool errorConcealment, bool postProcessing) override;
    void reinit() override;
    DecodeStatus decode(FrameWithPartitions& frame) override;

    std::uint64_t oversizedKeyFrames() const { return oversizedKeyFrames_; }

private:
    struct CodecDeleter {
        void operator()(vpx_codec_ctx_t* codec) const;
    };

    static constexpr std::uint16_t kNoPictureId = 0xFFFF;

    // A fresh libvpx decoder; the reference state is left to the caller.
    void open();
    // False (logged, decodable cleared) on a libvpx failure; nullptr data ends the frame.
    bool feed(const FrameWithPartitions& frame, const Partition* partition);
    bool isCorrupted();
    bool claimsOversizedPicture(const FrameWithPartitions& frame) const;
    void deliver(const vpx_image_t& image, const FrameWithPartitions& frame);

    std::unique_ptr<vpx_codec_ctx_t, CodecDeleter> codec_;
    FrameCallback frameCallback_;
    CorruptPictureGate corruptGate_;
    bool errorConcealment_ = false;
    bool postProcessing_ = false;
    bool decodable_ = false;
    std::uint16_t lastPictureId_ = kNoPictureId;
    std::uint64_t oversizedKeyFrames_ = 0;
};

}  // namespace tlv::media::video
