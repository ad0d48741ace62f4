/*
 * Fetches the current pointer image through XFixes and blends it over a captured frame. Without
 * the extension, or when no image comes back, the frame stays as it was.
 */
#include "tlv_sdk/src/client/core/media/screen/PointerPainter.h"

#include <X11/extensions/Xfixes.h>

#include <algorithm>

namespace tlv::media {
namespace {

bool hasCursorImages(Display* display) {
    int eventBase = 0;
    int errorBase = 0;
    return XFixesQueryExtension(display, &eventBase, &errorBase);
}

}  // namespace

PointerPainter::PointerPainter(x11::XConnection& connection)
    : connection_(connection), available_(hasCursorImages(connection.display())) {}

void PointerPainter::paint(video::Frame& frame, std::int32_t screenX, std::int32_t screenY) {
    if (!available_) {
        return;
    }
    // The image comes with the pointer's screen position and hot spot.
    XFixesCursorImage* cursor = XFixesGetCursorImage(connection_.display());
    if (!cursor) {
        return;
    }
    // The hot spot is the image's pixel at the pointer position: pointer at 500, hot spot 4 and
    // frame at 100 put the image's left edge at column 396.
    blendPointer(frame, cursor->pixels, cursor->width, cursor->height, cursor->x - cursor->xhot - screenX,
                 cursor->y - cursor->yhot - screenY);
    XFree(cursor);
}

void blendPointer(video::Frame& frame, const unsigned long* image, std::int32_t width, std::int32_t height,
                  std::int32_t x, std::int32_t y) {
    x = std::max(x, 0);
    y = std::max(y, 0);
    // Clips at the bottom and right edges; an image starting beyond them leaves the loops with
    // nothing to do.
    const std::int32_t lastRow = std::min(y + height, frame.height);
    const std::int32_t lastColumn = std::min(x + width, frame.width);
    for (std::int32_t row = y; row < lastRow; ++row) {
        // Rows are stored bottom-up: in a frame 1080 high, row 0 is stored row 1079.
        std::uint8_t* line = frame.planes[0] + (frame.height - 1 - row) * frame.strides[0];
        for (std::int32_t column = x; column < lastColumn; ++column) {
            // XFixes delivers each pixel in an unsigned long, of which only the low 32 bits count.
            const auto argb = static_cast<std::uint32_t>(image[(row - y) * width + (column - x)]);
            const std::uint32_t keep = 255 - (argb >> 24);
            std::uint8_t* pixel = line + 3 * column;
            for (int channel = 0; channel < 3; ++channel) {
                const std::uint32_t source = (argb >> (8 * channel)) & 0xff;
                // The source is already multiplied by its alpha, so only the frame's part is
                // scaled: alpha 128, source 100 and frame 200 give 100 + 200 * 127 / 255 = 199.
                pixel[channel] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, source + pixel[channel] * keep / 255));
            }
        }
    }
}

}  // namespace tlv::media
