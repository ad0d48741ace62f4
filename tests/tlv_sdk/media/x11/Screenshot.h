#pragma once

#include <cstdint>
#include <string>

#include "tlv_sdk/src/client/core/media/video/Frame.h"

namespace tlv::test {

// Screenshots go to "<test program's folder>/screenshots/<name>.png"; each returns the path,
// or empty when writing failed.

// Top-down rows of 4 bytes per pixel (blue, green, red, unused), as X11 images hold them.
std::string keepScreenshot(const std::string& name, const std::uint8_t* pixels, int width, int height, int stride);
// A bottom-up RGB24 frame, as screen capture delivers it.
std::string keepScreenshot(const std::string& name, const media::video::Frame& frame);

}  // namespace tlv::test
