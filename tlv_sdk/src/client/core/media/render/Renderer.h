#pragma once

#include <cstdint>

namespace tlv::render {

// Where a renderer draws: in window mode a window, otherwise a drawable (window or pixmap)
// with the rectangle given beside it. X11 resource ids; 32 bits wide on the wire.
using DrawTarget = unsigned long;

// No picture the engine makes is larger; a target beyond it is a caller's mistake. Within it,
// a 32-bit picture buffer holds at most 2^30 bytes.
constexpr std::int32_t kLargestTargetSide = 16384;

// Draws the newest picture of one video sink.
class Renderer {
public:
    virtual ~Renderer() = default;

    // (c0, c1, c2, c3) is the rectangle (top, left, bottom, right) outside window mode; a window
    // is painted whole. True unless the renderer cannot draw at all: false for a target that
    // does not exist or cannot be drawn into, for a rectangle with a side of 0 or less and for
    // a rectangle or window with a side above kLargestTargetSide. May be called from several
    // threads.
    virtual bool render(DrawTarget target, std::int32_t c0, std::int32_t c1, std::int32_t c2, std::int32_t c3) = 0;
};

}  // namespace tlv::render
