#pragma once

#include <cstdint>

#include "tlv_sdk/src/common/Utils.h"

namespace tlv::media {

// The PNG file of a top-down picture with bytes blue, green, red per pixel (plus alpha when
// `withAlpha`); empty when encoding fails. `stride` is the distance between rows in bytes.
utils::Bytes encodePng(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t stride,
                       bool withAlpha);

}  // namespace tlv::media
