#include "tlv_sdk/src/client/core/media/video/Frame.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstring>

namespace tlv::media::video {
namespace {

std::int32_t roundDownTo4(std::int32_t value) { return value & ~3; }
std::int32_t roundDownTo8(std::int32_t value) { return value & ~7; }

}  // namespace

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
    format = newFormat;
    width = newWidth;
    height = newHeight;
    timestamp = 0;
    duration = 0;
    computePlaneLayout(explicitSize);
}

void Frame::computePlaneLayout(std::int32_t explicitSize) {
    std::int32_t required = 0;
    switch (format) {
    case I420:
        strides[0] = roundDownTo4(width + 3);
        strides[1] = strides[2] = roundDownTo4(width / 2 + 3);
        required = height * strides[0] + 2 * ((height * strides[1]) / 2);
        break;
    case I422:
        strides[0] = roundDownTo4(width + 3);
        strides[1] = strides[2] = roundDownTo4(width / 2 + 3);
        required = height * (strides[0] + 2 * strides[1]);
        break;
    case NV12:
        strides[0] = roundDownTo4(width + 3);
        strides[1] = roundDownTo8(width + 7);
        required = height * strides[0] + (height * strides[1]) / 2;
        break;
    case RGB24:
        strides[0] = roundDownTo4(3 * width + 3);
        required = height * strides[0];
        break;
    case RGBA:
    case BGRA:
        strides[0] = 4 * width;
        required = height * strides[0];
        break;
    case YUY2:
        strides[0] = 2 * width;
        required = height * strides[0];
        break;
    case Opaque:
        strides[0] = explicitSize;
        required = explicitSize;
        break;
    default:
        break;
    }
    if (required != size) {
        reallocate(required);
    }
    switch (format) {
    case I420:
        planes[1] = planes[0] + height * strides[0];
        planes[2] = planes[1] + (height * strides[1]) / 2;
        break;
    case I422:
        planes[1] = planes[0] + height * strides[0];
        planes[2] = planes[1] + height * strides[1];
        break;
    case NV12:
        planes[1] = planes[0] + height * strides[0];
        break;
    default:
        break;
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
        format = source.format;
        width = source.width;
        height = source.height;
        timestamp = 0;
        duration = 0;
        computePlaneLayout(source.size);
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
