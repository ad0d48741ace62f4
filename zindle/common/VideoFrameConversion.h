// Turns one frame of the media engine into a 32-bit ARGB picture that the video item draws.
#pragma once

#include "tlv_sdk/include/tlv_api.h"

#include <QImage>

// The packed 4:2:2 layout Y0 U Y1 V also arrives under this second code.
constexpr int32_t kFrameFormatYuy2 = 2;
constexpr int32_t kFrameFormatYuy2Alternate = 6;

// Converts the frame into image, which is reallocated (QImage::Format_ARGB32) only when it is
// null or of another size, so steady video allocates nothing. A format it does not know leaves
// image null and returns false.
bool convertVideoFrame(const TLVVideoFrame &frame, QImage &image);
