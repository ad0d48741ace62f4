#include "tlv_sdk/src/client/core/media/render/ConvertScale.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>

namespace tlv::render {

using media::video::Frame;

ConvertScale::ConvertScale(bool bicubic) : bicubic_(bicubic) {}

bool ConvertScale::converts(const Frame& source) {
    return source.format == Frame::I420 || source.format == Frame::RGB24;
}

const Frame& ConvertScale::convertScale(const Frame& source, std::int32_t width, std::int32_t height,
                                        const PicturePart& part) {
    if (source.width <= 0 || source.height <= 0) {
        return output_;
    }
    output_.reset(Frame::RGBA, std::max(part.width, 0), std::max(part.height, 0));
    output_.timestamp = source.timestamp;
    if (output_.size == 0) {
        return output_;
    }
    const bool partIsWhole = part.left == 0 && part.top == 0 && part.width == width && part.height == height;
    if (partIsWhole && width == source.width && height == source.height) {
        intermediate_.reset(Frame::RGBA, 0, 0);
        convert(source, output_);
    } else {
        intermediate_.reset(Frame::RGBA, source.width, source.height);
        convert(source, intermediate_);
        cropScale(intermediate_, width, height, part, output_);
    }
    return output_;
}

void ConvertScale::convert(const Frame& source, Frame& destination) {
    switch (source.format) {
    case Frame::I420:
        // Decoded pictures are top-down; the negative height turns them bottom-up.
        libyuv::I420ToARGB(source.planes[0], source.strides[0], source.planes[1], source.strides[1], source.planes[2],
                           source.strides[2], destination.planes[0], destination.strides[0], destination.width,
                           -destination.height);
        break;
    case Frame::RGB24:
        libyuv::RGB24ToARGB(source.planes[0], source.strides[0], destination.planes[0], destination.strides[0],
                            destination.width, destination.height);
        break;
    default:
        break;
    }
}

void ConvertScale::cropScale(const Frame& source, std::int32_t width, std::int32_t height, const PicturePart& part,
                             Frame& destination) const {
    const float sw = static_cast<float>(source.width);
    const float sh = static_cast<float>(source.height);
    const float dw = static_cast<float>(width);
    const float dh = static_cast<float>(height);
    const float ratio = sw / sh;
    const float a = std::max(dw, dh * ratio);
    const float b = std::max(dh, dw / ratio);
    const float cropWidth = a - dw > 0 ? sw * (a - dw) / a : 0.0f;
    const float cropHeight = b - dh > 0 ? sh * (b - dh) / b : 0.0f;
    const int x0 = static_cast<int>(std::floor(cropWidth * 0.5f));
    const int y0 = static_cast<int>(std::floor(cropHeight * 0.5f));
    // A target thousands of times wider than high (or the reverse) keeps one source row (or
    // column): none would leave the picture unwritten.
    const int windowWidth = std::max(source.width - static_cast<int>(std::ceil(cropWidth)), 1);
    const int windowHeight = std::max(source.height - static_cast<int>(std::ceil(cropHeight)), 1);
    // The part's rows counted in the bottom-up picture. The scaler writes the clipped part at
    // its place in the whole picture, so it is handed the address where the whole picture
    // would start, rows of the part's stride before the buffer, which holds the part alone.
    const std::int32_t clipRow = height - part.top - part.height;
    const std::size_t partOffset = static_cast<std::size_t>(clipRow) * static_cast<std::size_t>(destination.strides[0]) +
                                   4 * static_cast<std::size_t>(part.left);
    auto* wholePicture =
        reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(destination.planes[0]) - partOffset);
    libyuv::ARGBScaleClip(source.planes[0] + y0 * source.strides[0] + 4 * x0, source.strides[0], windowWidth,
                          windowHeight, wholePicture, destination.strides[0], width, height, part.left, clipRow,
                          part.width, part.height, bicubic_ ? libyuv::kFilterBox : libyuv::kFilterBilinear);
}

}  // namespace tlv::render
