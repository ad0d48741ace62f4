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

const Frame& ConvertScale::convertScale(const Frame& source, int width, int height) {
    if (source.width <= 0 || source.height <= 0) {
        return output_;
    }
    output_.reset(Frame::RGBA, std::max(width, 0), std::max(height, 0));
    output_.timestamp = source.timestamp;
    if (output_.size == 0) {
        return output_;
    }
    if (width == source.width && height == source.height) {
        convert(source, output_);
    } else {
        intermediate_.reset(Frame::RGBA, source.width, source.height);
        convert(source, intermediate_);
        cropScale(intermediate_, output_);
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

void ConvertScale::cropScale(const Frame& source, Frame& destination) const {
    const float sw = static_cast<float>(source.width);
    const float sh = static_cast<float>(source.height);
    const float dw = static_cast<float>(destination.width);
    const float dh = static_cast<float>(destination.height);
    const float ratio = sw / sh;
    const float a = std::max(dw, dh * ratio);
    const float b = std::max(dh, dw / ratio);
    const float cropWidth = a - dw > 0 ? sw * (a - dw) / a : 0.0f;
    const float cropHeight = b - dh > 0 ? sh * (b - dh) / b : 0.0f;
    const int x0 = static_cast<int>(std::floor(cropWidth * 0.5f));
    const int y0 = static_cast<int>(std::floor(cropHeight * 0.5f));
    const int windowWidth = source.width - static_cast<int>(std::ceil(cropWidth));
    const int windowHeight = source.height - static_cast<int>(std::ceil(cropHeight));
    libyuv::ARGBScale(source.planes[0] + y0 * source.strides[0] + 4 * x0, source.strides[0], windowWidth, windowHeight,
                      destination.planes[0], destination.strides[0], destination.width, destination.height,
                      bicubic_ ? libyuv::kFilterBox : libyuv::kFilterBilinear);
}

}  // namespace tlv::render
