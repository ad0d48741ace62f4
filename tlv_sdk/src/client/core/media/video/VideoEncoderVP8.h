#pragma once

#include "tlv_sdk/src/client/core/media/video/VideoEncoder.h"

#include <vpx/vpx_encoder.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tlv::media::video {

// VP8 over libvpx in one-pass real-time constant-bitrate mode. Every frame leaves as two
// partitions (modes and motion vectors, then coefficients) that borrow the output buffer.
// The libvpx encoder is created by the first encode and again on every size change; the
// picture id runs on across re-creations. Forced key frames come at most once a second.
class VideoEncoderVP8 : public VideoEncoder {
public:
    using Clock = std::function<std::int64_t()>;  // wall-clock microseconds since 1970

    // The first picture id of an encoder configured at that wall-clock second.
    static std::uint16_t firstPictureId(std::int64_t seconds);

    explicit VideoEncoderVP8(Clock clock = nullptr);
    ~VideoEncoderVP8() override;

    void setFrameCallback(FrameCallback callback) override { frameCallback_ = std::move(callback); }
    void setPreviewCallback(PreviewCallback callback) override { previewCallback_ = std::move(callback); }
    void configure(const VideoEncoderSettings& settings) override;
    void setBitrate(std::uint32_t kbps) override;
    std::uint32_t getBitrate() const override { return config_.rc_target_bitrate; }
    void setCpuUsage(std::uint32_t cpuUsed) override;
    std::uint32_t getCpuUsage() const override { return static_cast<std::uint32_t>(cpuUsed_); }
    void requestKeyFrame() override;
    bool encode(const Frame& frame, const ActiveMap* activeMap = nullptr) override;
    void reset() override;

private:
    struct CodecDeleter {
        void operator()(vpx_codec_ctx_t* codec) const;
    };

    void createCodec(std::int32_t width, std::int32_t height);
    void applyCreationControls();
    void setMaxIntraBitrate(unsigned int percent);
    void setActiveMap(const ActiveMap& activeMap, bool withData);
    bool encodeImage(const vpx_image_t& image, const Frame& frame);
    void deliverPreview();

    std::unique_ptr<vpx_codec_ctx_t, CodecDeleter> codec_;
    vpx_codec_enc_cfg_t config_{};
    FrameWithPartitions currentFrame_;
    std::vector<std::uint8_t> outputBuffer_;
    std::int32_t cpuUsed_ = 0;
    std::uint16_t pictureId_ = 0;
    vpx_enc_frame_flags_t frameFlags_ = 0;
    std::int64_t keyFrameDeadline_ = 0;  // 0 = no key frame requested
    std::int64_t lastForcedKeyFrame_ = 0;
    bool outputPartitions_ = false;
    FrameCallback frameCallback_;
    PreviewCallback previewCallback_;
    Clock clock_;
};

}  // namespace tlv::media::video
