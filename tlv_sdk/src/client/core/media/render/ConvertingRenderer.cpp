#include "tlv_sdk/src/client/core/media/render/ConvertingRenderer.h"

#include "tlv_sdk/src/client/core/media/render/VideoSinkRenderer.h"

#include <algorithm>
#include <cstring>

namespace tlv::render {

namespace {

// A rectangle no picture fits is the caller's mistake, refused before anything is sized for it.
bool fitsAPicture(const TargetRect& rect) {
    const std::int64_t width = std::int64_t{rect.right} - rect.left;
    const std::int64_t height = std::int64_t{rect.bottom} - rect.top;
    return width > 0 && height > 0 && width <= kLargestTargetSide && height <= kLargestTargetSide;
}

TargetRect intersection(const TargetRect& rect, std::int32_t width, std::int32_t height) {
    return TargetRect{std::max(rect.top, 0), std::max(rect.left, 0), std::min(rect.bottom, height),
                      std::min(rect.right, width)};
}

}  // namespace

ConvertingRenderer::ConvertingRenderer(std::weak_ptr<VideoSinkRenderer> sink, const std::string& filter, int mirror,
                                       int windowMode)
    : sink_(std::move(sink)), converter_(filter == "bicubic"), mirror_(mirror), windowMode_(windowMode) {}

bool ConvertingRenderer::render(DrawTarget target, std::int32_t c0, std::int32_t c1, std::int32_t c2,
                                std::int32_t c3) {
    std::lock_guard<std::mutex> guard(drawLock_);
    TargetRect rect{c0, c1, c2, c3};
    if (!windowMode() && !fitsAPicture(rect)) {
        return false;
    }
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;
    if (!targetSize(target, targetWidth, targetHeight)) {
        return false;
    }
    if (windowMode()) {
        rect = TargetRect{0, 0, targetHeight, targetWidth};
        if (!fitsAPicture(rect)) {
            return false;
        }
    }
    // Nothing of the picture beyond the target can be seen: only the part on it is made.
    TargetRect shown = intersection(rect, targetWidth, targetHeight);
    if (shown.right <= shown.left || shown.bottom <= shown.top) {
        return true;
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
    // Mirrored, the target's left columns show the picture's right ones.
    const PicturePart part{mirror_ != 0 ? rect.right - shown.right : shown.left - rect.left, shown.top - rect.top,
                           shown.right - shown.left, shown.bottom - shown.top};
    const auto& picture = converter_.convertScale(*frame, rect.right - rect.left, rect.bottom - rect.top, part);
    sink->releaseFrame(frame);
    if (picture.size == 0) {
        return true;
    }
    // A picture left from an earlier size never covers more than it holds.
    shown.right = shown.left + std::min(shown.right - shown.left, picture.width);
    shown.bottom = shown.top + std::min(shown.bottom - shown.top, picture.height);
    return blit(target, shown, picture, mirror_ != 0);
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
