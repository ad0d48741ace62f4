/*
 * Turns a captured picture into I420 at the configured size. process() asks geometry() for the
 * output size and the centre crop, wraps the kept part of the input in place with window(),
 * converts it when it is not I420 yet, scales it and passes the result to the callback. A picture
 * that already has the target size is converted or copied without scaling. The target size and the
 * intermediate frame are unguarded members, so one instance must not be configured or run from two
 * threads at once.
 */
#include "tlv_sdk/src/client/core/media/video/PreProcessorYuv.h"

#include <libyuv/convert.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstddef>

namespace tlv::media::video {
namespace {

// 373 becomes 376, while 376 stays as it is.
std::int32_t roundUpTo4(std::int32_t value) { return (value + 3) & ~3; }

// libyuv reads and writes (n + 1) / 2 chroma samples where an I420 frame holds n / 2: pictures
// of odd size lose their last column or row instead of running past their chroma planes.
std::int32_t even(std::int32_t value) { return value & ~1; }

// Rounds halves up, which holds for the non-negative values used here.
std::int32_t rounded(long double value) { return static_cast<std::int32_t>(value + 0.5L); }

// Has to match the cases in window() and convert(): a format accepted here but missing there would
// be delivered without having been converted.
bool isConverted(std::uint8_t format) {
    switch (format) {
    case Frame::I420:
    case Frame::I422:
    case Frame::RGB24:
    case Frame::RGBA:
    case Frame::NV12:
    case Frame::YUY2:
    case Frame::BGRA:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Needs a non-zero input height, which process() checks beforehand. Two zero targets mean the
// input's own size without a crop.
PreProcessorYuv::Geometry PreProcessorYuv::geometry(std::int32_t targetWidth, std::int32_t targetHeight,
                                                    std::int32_t inputWidth, std::int32_t inputHeight) {
    Geometry result;
    if (targetWidth == 0 && targetHeight == 0) {
        result.width = inputWidth;
        result.height = inputHeight;
        return result;
    }
    // The aspect ratio is kept in single precision, the arithmetic around it is not.
    const long double aspect = static_cast<float>(inputWidth) / static_cast<float>(inputHeight);
    // Rounding the derived side up to 4 can itself cause a small crop: 1000 x 750 with target
    // width 500 gives height 375, rounded to 376. That height calls for a width of 501, so 4 input
    // columns are cropped.
    if (targetHeight == 0) {
        result.width = targetWidth < inputWidth ? targetWidth : roundUpTo4(inputWidth);
        result.height = roundUpTo4(rounded(result.width / aspect));
    } else if (targetWidth == 0) {
        result.height = targetHeight < inputHeight ? targetHeight : roundUpTo4(inputHeight);
        result.width = roundUpTo4(rounded(result.height * aspect));
    } else {
        result.width = std::min(targetWidth, inputWidth);
        result.height = std::min(targetHeight, inputHeight);
    }
    // The covering size is what the whole input would need to fill the output without distortion;
    // what sticks out is cropped. For 1280 x 720 into 640 x 640 the covering width is 1138. The
    // excess of 498 is scaled back by 1280 / 1138 to 560 input columns, which leaves a 720 x 720
    // window.
    const std::int32_t coveringWidth = std::max(rounded(aspect * result.height), result.width);
    const std::int32_t coveringHeight = std::max(rounded(result.width / aspect), result.height);
    if (coveringWidth != result.width) {
        result.cropWidth = roundUpTo4(rounded((coveringWidth - result.width) *
                                              (static_cast<long double>(inputWidth) / coveringWidth)));
    }
    if (coveringHeight != result.height) {
        result.cropHeight = roundUpTo4(rounded((coveringHeight - result.height) *
                                               (static_cast<long double>(inputHeight) / coveringHeight)));
    }
    return result;
}

PreProcessorYuv::PreProcessorYuv(bool flipPacked) : flipPacked_(flipPacked) {}

void PreProcessorYuv::configure(std::int32_t width, std::int32_t height, bool highQuality) {
    targetWidth_ = width;
    targetHeight_ = height;
    highQuality_ = highQuality;
}

void PreProcessorYuv::setSize(std::int32_t width, std::int32_t height) {
    if ((width == 0 && height == 0) || (width == targetWidth_ && height == targetHeight_)) {
        return;
    }
    targetWidth_ = width;
    targetHeight_ = height;
}

bool PreProcessorYuv::process(const Frame& input, const std::shared_ptr<Frame>& output) {
    // Checked before `output` is touched. A side of at least 2 also stays above 0 when made even.
    if (!isConverted(input.format) || input.width < 2 || input.height < 2) {
        return false;
    }
    Geometry target = geometry(targetWidth_, targetHeight_, input.width, input.height);
    // An odd input therefore never equals its target and takes the scaling path, where its last
    // column or row is left out.
    target.width = even(target.width);
    target.height = even(target.height);
    if (target.width == input.width && target.height == input.height) {
        convert(input, *output);
    } else if (input.format == Frame::I420) {
        scale(window(input, target), target, *output);
    } else {
        // Only what the crop keeps is converted: the margins would be thrown away.
        convert(window(input, target), conversionFrame_);
        scale(conversionFrame_, target, *output);
    }
    // The picture's timing is set here for all three paths, before the callback sees the frame.
    output->timestamp = input.timestamp;
    output->duration = input.duration;
    if (outputCallback_) {
        outputCallback_(output);
    }
    return true;
}

// Crops are multiples of 4, so the window starts on whole chroma samples. Its top and bottom
// margins are equal: in a bottom-up picture it starts at the same offset.
Frame PreProcessorYuv::window(const Frame& input, const Geometry& geometry) {
    const std::int32_t column = geometry.cropWidth / 2;
    const std::int32_t row = geometry.cropHeight / 2;
    std::uint8_t* planes[4] = {input.planes[0], input.planes[1], input.planes[2], input.planes[3]};
    // Moves a plane's start by whole rows and then by bytes within the row. A crop of 560 columns
    // gives column 280: 280 bytes in a luma plane, 140 in a halved chroma plane, 560 in YUY2 and
    // 840 in RGB24.
    const auto shift = [&](int plane, std::int32_t rows, std::int32_t bytes) {
        planes[plane] += static_cast<std::ptrdiff_t>(rows) * input.strides[plane] + bytes;
    };
    switch (input.format) {
    case Frame::I420:
        shift(0, row, column);
        shift(1, row / 2, column / 2);
        shift(2, row / 2, column / 2);
        break;
    // I422 halves chroma across but not down, so its chroma planes move by the full row count.
    case Frame::I422:
        shift(0, row, column);
        shift(1, row, column / 2);
        shift(2, row, column / 2);
        break;
    case Frame::NV12:
        shift(0, row, column);
        // U and V alternate in one plane, one pair for two columns, so the byte offset equals the
        // column.
        shift(1, row / 2, column);
        break;
    case Frame::YUY2:
        shift(0, row, 2 * column);
        break;
    case Frame::RGB24:
        shift(0, row, 3 * column);
        break;
    case Frame::RGBA:
    case Frame::BGRA:
        shift(0, row, 4 * column);
        break;
    default:
        break;
    }
    return Frame(input.format, planes, input.strides, input.width - geometry.cropWidth,
                 input.height - geometry.cropHeight, input.size, input.timestamp, input.duration);
}

void PreProcessorYuv::convert(const Frame& input, Frame& target) const {
    // An I420 picture gets here only when its size equals the evened target, so its sides are
    // even.
    if (input.format == Frame::I420) {
        target.copyFrom(input);
        return;
    }
    const int width = even(input.width);
    const int height = even(input.height);
    target.reset(Frame::I420, width, height);
    std::uint8_t* const y = target.planes[0];
    std::uint8_t* const u = target.planes[1];
    std::uint8_t* const v = target.planes[2];
    const int ys = target.strides[0];
    const int us = target.strides[1];
    const int vs = target.strides[2];
    // Packed RGB from a bottom-up producer: a negative height reads it from the last row up.
    const int packedHeight = flipPacked_ ? -height : height;
    switch (input.format) {
    case Frame::I422:
        libyuv::I422ToI420(input.planes[0], input.strides[0], input.planes[1], input.strides[1], input.planes[2],
                           input.strides[2], y, ys, u, us, v, vs, width, height);
        break;
    case Frame::RGB24:
        libyuv::RGB24ToI420(input.planes[0], input.strides[0], y, ys, u, us, v, vs, width, packedHeight);
        break;
    case Frame::RGBA:
        // libyuv names formats by the word's order: its "ABGR" lies in memory as R, G, B, A.
        libyuv::ABGRToI420(input.planes[0], input.strides[0], y, ys, u, us, v, vs, width, packedHeight);
        break;
    case Frame::NV12:
        libyuv::NV12ToI420(input.planes[0], input.strides[0], input.planes[1], input.strides[1], y, ys, u, us, v,
                           vs, width, height);
        break;
    case Frame::YUY2:
        libyuv::YUY2ToI420(input.planes[0], input.strides[0], y, ys, u, us, v, vs, width, height);
        break;
    case Frame::BGRA:
        // Its "ARGB" lies in memory as B, G, R, A.
        libyuv::ARGBToI420(input.planes[0], input.strides[0], y, ys, u, us, v, vs, width, packedHeight);
        break;
    default:
        break;
    }
}

// Width and height are scaled independently, so the crop must already have given the source the
// output's aspect ratio. The box filter averages the source pixels an output pixel covers, which
// costs more than bilinear sampling but keeps strong reductions smoother.
void PreProcessorYuv::scale(const Frame& source, const Geometry& geometry, Frame& output) const {
    output.reset(Frame::I420, geometry.width, geometry.height);
    libyuv::I420Scale(source.planes[0], source.strides[0], source.planes[1], source.strides[1], source.planes[2],
                      source.strides[2], even(source.width), even(source.height), output.planes[0],
                      output.strides[0], output.planes[1], output.strides[1], output.planes[2], output.strides[2],
                      geometry.width, geometry.height, highQuality_ ? libyuv::kFilterBox : libyuv::kFilterBilinear);
}

}  // namespace tlv::media::video
