#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "tlv_sdk/src/client/core/media/render/ConvertScale.h"
#include "tlv_sdk/src/client/core/media/render/Renderer.h"

namespace tlv::render {

class VideoSinkRenderer;

// Where a picture goes, in target coordinates: rows top to bottom, columns left to right.
struct TargetRect {
    std::int32_t top;
    std::int32_t left;
    std::int32_t bottom;
    std::int32_t right;
};

// The drawing common to the window renderers: take the sink's newest frame, convert and scale
// the part of it that lands on the target and hand that picture to the target. Subclasses say
// how large a target is and how pixels reach it. Draws on one renderer are serialised, as its
// buffers and its target connection serve one draw at a time; different renderers draw in parallel.
class ConvertingRenderer : public Renderer {
public:
    bool render(DrawTarget target, std::int32_t c0, std::int32_t c1, std::int32_t c2, std::int32_t c3) override;

protected:
    // `filter` "bicubic" (exactly) picks box filtering, anything else bilinear.
    ConvertingRenderer(std::weak_ptr<VideoSinkRenderer> sink, const std::string& filter, int mirror, int windowMode);

    bool windowMode() const { return windowMode_ != 0; }

    // The size of the target's whole drawing area; false when the target does not exist or
    // cannot be drawn into.
    virtual bool targetSize(DrawTarget target, std::int32_t& width, std::int32_t& height) = 0;
    // Shows `picture` (bottom-up, 4 bytes per pixel, at least as large as the rectangle) in
    // `rect`, which lies within the target's size, mirrored left to right when `mirror` is set;
    // false when the target took nothing.
    virtual bool blit(DrawTarget target, const TargetRect& rect, const media::video::Frame& picture, bool mirror) = 0;

private:
    std::mutex drawLock_;
    std::weak_ptr<VideoSinkRenderer> sink_;
    ConvertScale converter_;
    int mirror_;
    int windowMode_;
};

// Copies the rows of a bottom-up 4-byte picture into a top-down buffer of `width` x `rows`
// pixels, reversing each row when `mirror` is set.
void copyTopDown(const media::video::Frame& picture, std::int32_t width, std::int32_t rows, bool mirror,
                 std::uint8_t* destination, std::int32_t destinationStride);

}  // namespace tlv::render
