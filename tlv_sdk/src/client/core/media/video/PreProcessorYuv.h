#pragma once

#include "tlv_sdk/src/client/core/media/video/PreProcessor.h"

#include <cstdint>

namespace tlv::media::video {

// Converts captured frames to I420 with libyuv, then centre-crops them to the target's
// aspect ratio and scales them down to it. Never enlarges.
class PreProcessorYuv : public PreProcessor {
public:
    // Where the output comes from in a W x H input: the centre window of
    // (W - cropWidth) x (H - cropHeight) scaled to width x height.
    struct Geometry {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t cropWidth = 0;
        std::int32_t cropHeight = 0;
    };

    // A target dimension of 0 follows the input's aspect ratio.
    static Geometry geometry(std::int32_t targetWidth, std::int32_t targetHeight, std::int32_t inputWidth,
                             std::int32_t inputHeight);

    // With flipPacked set, packed RGB sources are taken as bottom-up and come out upright.
    explicit PreProcessorYuv(bool flipPacked);

    void setOutputCallback(OutputCallback callback) override { outputCallback_ = std::move(callback); }
    void configure(std::int32_t width, std::int32_t height, bool highQuality) override;
    void setSize(std::int32_t width, std::int32_t height) override;
    bool process(const Frame& input, const std::shared_ptr<Frame>& output) override;

private:
    // The part of the input that the crop keeps, wrapped in place.
    static Frame window(const Frame& input, const Geometry& geometry);
    // Converts the whole input into `target`, re-laid out as I420 of the input's size.
    void convert(const Frame& input, Frame& target) const;
    // Scales the whole I420 source to the geometry's size; its crop is already taken.
    void scale(const Frame& source, const Geometry& geometry, Frame& output) const;

    const bool flipPacked_;
    OutputCallback outputCallback_;
    std::int32_t targetWidth_ = 0;
    std::int32_t targetHeight_ = 0;
    bool highQuality_ = false;
    Frame conversionFrame_;
};

}  // namespace tlv::media::video
