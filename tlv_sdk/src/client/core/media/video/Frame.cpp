#include "tlv_sdk/src/client/core/media/video/Frame.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace tlv::media::video {
namespace {

// Layout arithmetic is done in size_t and checked, so that a geometry too large for the frame's
// 32-bit fields is refused instead of wrapping round to a small buffer.
[[noreturn]] void tooLarge() { throw std::length_error("Frame geometry does not fit a frame's 32-bit layout"); }

std::size_t product(std::size_t a, std::size_t b) {
    std::size_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) {
        tooLarge();
    }
    return result;
}

std::size_t sum(std::size_t a, std::size_t b) {
    std::size_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) {
        tooLarge();
    }
    return result;
}

std::size_t roundUpTo4(std::size_t value) { return sum(value, 3) & ~std::size_t{3}; }
std::size_t roundUpTo8(std::size_t value) { return sum(value, 7) & ~std::size_t{7}; }

std::int32_t fitting(std::size_t value) {
    if (value > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        tooLarge();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

// The strides the format names (the others keep their values), the bytes of all planes and
// where the planes after the first start.
struct Frame::Layout {
    int strideCount = 0;
    std::int32_t strides[3] = {0, 0, 0};
    std::int32_t size = 0;
    int offsetCount = 0;
    std::size_t offsets[2] = {0, 0};  // of planes[1] and planes[2] from planes[0]
};

Frame::Layout Frame::layoutOf(std::uint8_t format, std::int32_t width, std::int32_t height,
                              std::int32_t explicitSize) {
    if (width < 0 || height < 0) {
        throw std::length_error("Frame geometry has a negative side");
    }
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    Layout layout;
    // One-plane formats: stride and rows.
    const auto onePlane = [&](std::size_t stride) {
        layout.strideCount = 1;
        layout.strides[0] = fitting(stride);
        layout.size = fitting(product(h, stride));
    };
    switch (format) {
    case I420:
    case I422: {
        const std::size_t lumaStride = roundUpTo4(w);
        const std::size_t chromaStride = roundUpTo4(w / 2);
        const std::size_t lumaBytes = product(h, lumaStride);
        // I420 chroma has half the rows.
        const std::size_t chromaBytes =
            format == I420 ? product(h, chromaStride) / 2 : product(h, chromaStride);
        layout.strideCount = 3;
        layout.strides[0] = fitting(lumaStride);
        layout.strides[1] = layout.strides[2] = fitting(chromaStride);
        layout.size = fitting(sum(lumaBytes, product(2, chromaBytes)));
        layout.offsetCount = 2;
        layout.offsets[0] = lumaBytes;
        layout.offsets[1] = lumaBytes + chromaBytes;
        break;
    }
    case NV12: {
        const std::size_t lumaStride = roundUpTo4(w);
        const std::size_t chromaStride = roundUpTo8(w);
        const std::size_t lumaBytes = product(h, lumaStride);
        layout.strideCount = 2;
        layout.strides[0] = fitting(lumaStride);
        layout.strides[1] = fitting(chromaStride);
        layout.size = fitting(sum(lumaBytes, product(h, chromaStride) / 2));
        layout.offsetCount = 1;
        layout.offsets[0] = lumaBytes;
        break;
    }
    case RGB24:
        onePlane(roundUpTo4(product(3, w)));
        break;
    case RGBA:
    case BGRA:
        onePlane(product(4, w));
        break;
    case YUY2:
        onePlane(product(2, w));
        break;
    case Opaque:
        if (explicitSize < 0) {
            throw std::length_error("Frame of a negative size");
        }
        layout.strideCount = 1;
        layout.strides[0] = layout.size = explicitSize;
        break;
    default:
        break;
    }
    return layout;
}

Frame::Frame(std::uint8_t format, std::uint8_t* const planes[4], const std::int32_t strides[4], std::int32_t width,
             std::int32_t height, std::int32_t size, std::int64_t timestamp, std::int64_t duration)
    : format(format), width(width), height(height), size(size), timestamp(timestamp), duration(duration), external(1) {
    for (int i = 0; i < 4; ++i) {
        this->planes[i] = planes[i];
        this->strides[i] = strides[i];
    }
}

Frame::~Frame() {
    if (!external) {
        delete[] planes[0];
    }
}

void Frame::reset(std::uint8_t newFormat, std::int32_t newWidth, std::int32_t newHeight, std::int32_t explicitSize) {
    if (newFormat == format && newWidth == width && newHeight == height) {
        return;
    }
    adopt(newFormat, newWidth, newHeight, explicitSize);
}

void Frame::computePlaneLayout(std::int32_t explicitSize) { apply(layoutOf(format, width, height, explicitSize)); }

void Frame::adopt(std::uint8_t newFormat, std::int32_t newWidth, std::int32_t newHeight, std::int32_t explicitSize) {
    // Worked out and allocated first: a refused geometry leaves the frame as it was.
    apply(layoutOf(newFormat, newWidth, newHeight, explicitSize));
    format = newFormat;
    width = newWidth;
    height = newHeight;
    timestamp = 0;
    duration = 0;
}

void Frame::apply(const Layout& layout) {
    if (layout.size != size) {
        reallocate(layout.size);
    }
    std::copy_n(layout.strides, layout.strideCount, strides);
    for (int plane = 0; plane < layout.offsetCount; ++plane) {
        planes[plane + 1] = planes[0] + layout.offsets[plane];
    }
}

void Frame::reallocate(std::int32_t newSize) {
    // Allocated before the old buffer goes, so a failed allocation leaves the frame intact.
    auto* fresh = new std::uint8_t[static_cast<std::size_t>(newSize) + kAllocationSlack];
    delete[] planes[0];
    planes[0] = fresh;
    size = newSize;
}

void Frame::copyFrom(const Frame& source) {
    if (source.format != format || source.width != width || source.height != height) {
        adopt(source.format, source.width, source.height, source.size);
    }
    timestamp = source.timestamp;
    duration = source.duration;
    // Chroma of odd sizes covers the truncated half: width / 2 bytes, height / 2 rows.
    const auto copyPlane = [&](int plane, std::int32_t rowBytes, std::int32_t rows) {
        libyuv::CopyPlane(source.planes[plane], source.strides[plane], planes[plane], strides[plane], rowBytes, rows);
    };
    switch (format) {
    case I420:
        copyPlane(0, width, height);
        copyPlane(1, width / 2, height / 2);
        copyPlane(2, width / 2, height / 2);
        break;
    case I422:
        copyPlane(0, width, height);
        copyPlane(1, width / 2, height);
        copyPlane(2, width / 2, height);
        break;
    case NV12:
        copyPlane(0, width, height);
        copyPlane(1, width, height / 2);
        break;
    default:
        // One-plane producers lay their rows out with the layout's own stride. An Opaque
        // source may state fewer bytes than this frame holds: never read past them.
        if (const std::int32_t bytes = std::min(size, source.size); bytes > 0) {
            std::memcpy(planes[0], source.planes[0], static_cast<std::size_t>(bytes));
        }
        break;
    }
}

}  // namespace tlv::media::video
