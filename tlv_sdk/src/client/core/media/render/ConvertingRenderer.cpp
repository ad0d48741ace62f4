#include "tlv_sdk/src/client/core/media/render/ConvertingRenderer.h"

#include "tlv_sdk/src/client/core/media/render/VideoSinkRenderer.h"

#include <algorithm>
#include <cstring>

namespace tlv::render {

namespace {

bool withinLargestPicture(std::int64_t width, std::int64_t height) {
    return width <= kLargestTargetSide && height <= kLargestTargetSide;
}

}  // namespace

ConvertingRenderer::ConvertingRenderer(std::weak_ptr<VideoSinkRenderer> sink, const std::string& filter, int mirror,
                                       int windowMode)
    : sink_(std::move(sink)), converter_(filter == "bicubic"), mirror_(mirror), windowMode_(windowMode) {}

bool ConvertingRenderer::render(DrawTarget target, std::int32_t c0, std::int32_t c1, std::int32_t c2,
                                std::int32_t c3) {
    TargetRect rect{c0, c1, c2, c3};
    if (!windowMode()) {
        // The host's own rectangle, refused before anything is taken or sized for it.
        const std::int64_t width = std::int64_t{rect.right} - rect.left;
        const std::int64_t height = std::int64_t{rect.bottom} - rect.top;
        if (width <= 0 || height <= 0 || !withinLargestPicture(width, height)) {
            return false;
        }
    }
    const auto sink = sink_.lock();
    if (!sink) {
        return true;
    }
    const auto frame = sink->takeFrame();
    if (!frame) {
        return true;
    }
    if (!ConvertScale::converts(*frame)) {
        // Converting would leave whatever the buffers held before: draw nothing.
        sink->releaseFrame(frame);
        return true;
    }
    if (windowMode()) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        if (!windowSize(target, width, height)) {
            width = height = 0;
        }
        if (!withinLargestPicture(width, height)) {
            sink->releaseFrame(frame);
            return false;
        }
        rect = TargetRect{0, 0, height, width};
    }
    const auto& picture = converter_.convertScale(*frame, rect.right - rect.left, rect.bottom - rect.top);
    sink->releaseFrame(frame);
    if (picture.size == 0) {
        return true;
    }
    // A picture left from an earlier size never covers more than it holds.
    rect.right = rect.left + std::min(rect.right - rect.left, picture.width);
    rect.bottom = rect.top + std::min(rect.bottom - rect.top, picture.height);
    blit(target, rect, picture, mirror_ != 0);
    return true;
}

void copyTopDown(const media::video::Frame& picture, std::int32_t width, std::int32_t rows, bool mirror,
                 std::uint8_t* destination, std::int32_t destinationStride) {
    for (std::int32_t row = 0; row < rows; ++row) {
        const auto* source = picture.planes[0] + (picture.height - 1 - row) * picture.strides[0];
        auto* target = destination + row * destinationStride;
        if (!mirror) {
            std::memcpy(target, source, static_cast<std::size_t>(width) * 4);
            continue;
        }
        for (std::int32_t column = 0; column < width; ++column) {
            std::memcpy(target + 4 * (width - 1 - column), source + 4 * column, 4);
        }
    }
}

}  // namespace tlv::render
