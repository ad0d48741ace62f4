#pragma once

#include <cstdint>

#include "tlv_sdk/src/client/core/media/screen/ScreenCapture.h"
#include "tlv_sdk/src/client/core/media/screen/SourceGrabber.h"

namespace tlv::media {

// The picture as a Base64 PNG thumbnail: scaled down to `nativeWidth` (height in proportion,
// truncated) when wider, otherwise at its own size. Empty base64 when it cannot be made.
SourceImage makeThumbnail(const GrabbedPicture& picture, std::int32_t nativeWidth);

}  // namespace tlv::media
