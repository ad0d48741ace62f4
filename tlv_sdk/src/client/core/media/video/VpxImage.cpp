#include "tlv_sdk/src/client/core/media/video/VpxImage.h"

namespace tlv::media::video {

Frame wrapVpxImage(const vpx_image_t& image, std::int64_t timestamp, std::int64_t duration) {
    std::uint8_t* const planes[4] = {image.planes[0], image.planes[1], image.planes[2], nullptr};
    const std::int32_t strides[4] = {image.stride[0], image.stride[1], image.stride[2], 0};
    const auto width = static_cast<std::int32_t>(image.d_w);
    const auto height = static_cast<std::int32_t>(image.d_h);
    return Frame(Frame::I420, planes, strides, width, height, width * height * 3 / 2, timestamp, duration);
}

}  // namespace tlv::media::video
