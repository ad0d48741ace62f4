#pragma once

#include <cstdint>
#include <vector>

#include "tlv_sdk/src/client/core/media/render/ConvertingRenderer.h"

namespace tlv::render {

// A renderer whose target is a canvas in memory, for checking what a window renderer would
// show without a display. The canvas stands for the window in window mode and for the drawing
// surface outside it; the drawing target given to `render` is not used.
class MemoryRenderer : public ConvertingRenderer {
public:
    MemoryRenderer(std::weak_ptr<VideoSinkRenderer> sink, const std::string& filter, int mirror, int windowMode,
                   std::int32_t canvasWidth, std::int32_t canvasHeight);

    std::int32_t canvasWidth() const { return canvasWidth_; }
    std::int32_t canvasHeight() const { return canvasHeight_; }
    // Top-down rows of 4 bytes per pixel (blue, green, red, alpha); zero where nothing was drawn.
    const std::vector<std::uint8_t>& canvas() const { return canvas_; }
    // 0xAARRGGBB of the canvas pixel at column x, row y (row 0 at the top).
    std::uint32_t pixel(std::int32_t x, std::int32_t y) const;

protected:
    bool targetSize(DrawTarget target, std::int32_t& width, std::int32_t& height) override;
    bool blit(DrawTarget target, const TargetRect& rect, const media::video::Frame& picture, bool mirror) override;

private:
    std::int32_t canvasWidth_;
    std::int32_t canvasHeight_;
    std::vector<std::uint8_t> canvas_;
};

}  // namespace tlv::render
