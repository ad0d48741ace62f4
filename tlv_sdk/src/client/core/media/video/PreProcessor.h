#pragma once

#include "tlv_sdk/src/client/core/media/video/Frame.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tlv::media::video {

// Turns captured frames into frames the encoder takes: I420 at the configured size.
class PreProcessor {
public:
    using OutputCallback = std::function<void(const std::shared_ptr<Frame>&)>;

    virtual ~PreProcessor() = default;

    virtual void setOutputCallback(OutputCallback callback) = 0;
    virtual void configure(std::int32_t width, std::int32_t height, bool highQuality) = 0;
    // Ignored when both are 0 or the pair is the current one.
    virtual void setSize(std::int32_t width, std::int32_t height) = 0;
    // Writes `input` into `output` and hands `output` to the callback, on the caller's thread.
    // False when the input's format is not converted: nothing was written or delivered.
    virtual bool process(const Frame& input, const std::shared_ptr<Frame>& output) = 0;
};

}  // namespace tlv::media::video
