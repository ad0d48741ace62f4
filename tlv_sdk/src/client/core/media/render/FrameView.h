#pragma once

#include <cstdint>

#include "tlv_sdk/src/client/core/media/video/Frame.h"

namespace tlv::render {

// What a direct renderer is shown of a delivered frame, laid out as the C API's frame record.
// It points into the frame and is valid only during the callback.
struct FrameView {
    std::int32_t format;
    std::int32_t width;
    std::int32_t height;
    std::int32_t strides[4];
    std::uint8_t* planes[4];
};

FrameView viewOf(const media::video::Frame& frame);

}  // namespace tlv::render
