/*
 * Serves ConvertingRenderer::render from a zeroed canvas in memory: the base class asks for its
 * size, clips the picture to it and has blit overwrite just the clipped rectangle, so pixels
 * around it stay from earlier draws.
 */
#include "tlv_sdk/src/client/core/media/render/MemoryRenderer.h"

#include <algorithm>

namespace tlv::render {

MemoryRenderer::MemoryRenderer(std::weak_ptr<VideoSinkRenderer> sink, const std::string& filter, int mirror,
                               int windowMode, std::int32_t canvasWidth, std::int32_t canvasHeight)
    : ConvertingRenderer(std::move(sink), filter, mirror, windowMode),
      canvasWidth_(canvasWidth),
      canvasHeight_(canvasHeight),
      canvas_(static_cast<std::size_t>(canvasWidth) * canvasHeight * 4, 0) {}

std::uint32_t MemoryRenderer::pixel(std::int32_t x, std::int32_t y) const {
    // On a canvas 4 pixels wide, x 1 and y 2 start at byte (2 * 4 + 1) * 4 = 36; bytes 1, 2, 3, 4
    // there give 0x04030201.
    const auto* bytes = canvas_.data() + (static_cast<std::size_t>(y) * canvasWidth_ + x) * 4;
    return std::uint32_t(bytes[3]) << 24 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[1]) << 8 | bytes[0];
}

bool MemoryRenderer::targetSize(DrawTarget, std::int32_t& width, std::int32_t& height) {
    width = canvasWidth_;
    height = canvasHeight_;
    return true;
}

bool MemoryRenderer::blit(DrawTarget, const TargetRect& rect, const media::video::Frame& picture, bool mirror) {
    const std::int32_t stride = canvasWidth_ * 4;
    copyTopDown(picture, rect.right - rect.left, rect.bottom - rect.top, mirror,
                canvas_.data() + rect.top * stride + rect.left * 4, stride);
    return true;
}

}  // namespace tlv::render
