#pragma once

#include <cstdint>

#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/client/core/media/x11/XConnection.h"

namespace tlv::media {

// Draws the display's current pointer image into captured frames.
class PointerPainter {
public:
    explicit PointerPainter(x11::XConnection& connection);

    // Blends the pointer into a bottom-up RGB24 frame whose top-left corner lies at
    // (screenX, screenY) on the screen. A pointer left of or above the frame is drawn at its
    // first column or row.
    void paint(video::Frame& frame, std::int32_t screenX, std::int32_t screenY);

private:
    x11::XConnection& connection_;
    const bool available_;
};

// The blending itself, for any premultiplied 0xAARRGGBB image of width x height whose
// top-left corner goes to (x, y); negative positions count as 0.
void blendPointer(video::Frame& frame, const unsigned long* image, std::int32_t width, std::int32_t height,
                  std::int32_t x, std::int32_t y);

}  // namespace tlv::media
