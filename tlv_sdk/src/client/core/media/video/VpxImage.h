#pragma once

#include "tlv_sdk/src/client/core/media/video/Frame.h"

#include <vpx/vpx_image.h>

#include <cstdint>

namespace tlv::media::video {

// A Frame that points into libvpx's I420 picture (displayed size), valid while libvpx keeps it.
Frame wrapVpxImage(const vpx_image_t& image, std::int64_t timestamp, std::int64_t duration);

}  // namespace tlv::media::video
