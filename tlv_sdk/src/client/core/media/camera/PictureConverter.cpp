/*
 * Converts in two steps, from the camera's format to I420 and from there to bottom-up RGB24, so
 * that one final step serves every source format. setMode must come first: it sizes both buffers
 * and sets the limits convert relies on. Each successful convert overwrites the picture that
 * data() points to.
 */
#include "tlv_sdk/src/client/core/media/camera/PictureConverter.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/video_common.h>
#include <linux/videodev2.h>

#include <map>

namespace tlv::media {
namespace {

struct SourceFormat {
    std::uint32_t fourcc;
    int bytesPerPixel;  // of the first plane's rows; 0 for compressed pictures
};

const std::map<std::uint32_t, SourceFormat>& sourceFormats() {
    static const std::map<std::uint32_t, SourceFormat> formats = {
        {V4L2_PIX_FMT_YUYV, {libyuv::FOURCC_YUY2, 2}},   {V4L2_PIX_FMT_UYVY, {libyuv::FOURCC_UYVY, 2}},
        {V4L2_PIX_FMT_MJPEG, {libyuv::FOURCC_MJPG, 0}},  {V4L2_PIX_FMT_NV12, {libyuv::FOURCC_NV12, 1}},
        {V4L2_PIX_FMT_NV21, {libyuv::FOURCC_NV21, 1}},   {V4L2_PIX_FMT_YUV420, {libyuv::FOURCC_I420, 1}},
        {V4L2_PIX_FMT_YVU420, {libyuv::FOURCC_YV12, 1}}, {V4L2_PIX_FMT_BGR24, {libyuv::FOURCC_24BG, 3}},
        {V4L2_PIX_FMT_RGB24, {libyuv::FOURCC_RAW, 3}},
    };
    return formats;
}

}  // namespace

bool PictureConverter::supports(std::uint32_t pixelFormat) { return sourceFormats().count(pixelFormat) != 0; }

void PictureConverter::setMode(std::uint32_t pixelFormat, int width, int height, int bytesPerLine) {
    // An unsupported format throws std::out_of_range here, before any member has changed, so
    // callers ask supports first.
    const SourceFormat& format = sourceFormats().at(pixelFormat);
    fourcc_ = format.fourcc;
    width_ = width;
    height_ = height;
    // Device rows can be padded: a 640 pixel YUYV row of 1312 bytes counts as 656 pixels, and
    // convert crops the surplus.
    sourceWidth_ = format.bytesPerPixel > 0 && bytesPerLine > 0 ? bytesPerLine / format.bytesPerPixel : width;
    // 4:2:0 planes add half as many rows of chroma.
    const std::size_t rows = format.bytesPerPixel == 1 ? height + (height + 1) / 2 : height;
    // NV12 at 640x480 has 480 + 240 rows, so at least 460'800 bytes. For MJPEG the factor 0 makes
    // the minimum 0, and libyuv alone judges the data.
    minLength_ = static_cast<std::size_t>(sourceWidth_) * format.bytesPerPixel * rows;
    // Rounded up, so an odd last column or row keeps its chroma sample: width 5 needs 3.
    const std::size_t chromaWidth = (width + 1) / 2;
    const std::size_t chromaHeight = (height + 1) / 2;
    i420_.resize(static_cast<std::size_t>(width) * height + 2 * chromaWidth * chromaHeight);
    // Rounds the row up to a multiple of 4: width 642 takes 1926 bytes, stored as 1928.
    rgb_.resize(static_cast<std::size_t>((3 * width + 3) & ~3) * height);
}

bool PictureConverter::convert(const std::uint8_t* picture, std::size_t length) {
    // libyuv would read past the end of a short uncompressed picture.
    if (length < minLength_) {
        return false;
    }
    const int chromaWidth = (width_ + 1) / 2;
    std::uint8_t* y = i420_.data();
    std::uint8_t* u = y + static_cast<std::size_t>(width_) * height_;
    std::uint8_t* v = u + static_cast<std::size_t>(chromaWidth) * ((height_ + 1) / 2);
    if (libyuv::ConvertToI420(picture, length, y, width_, u, chromaWidth, v, chromaWidth, 0, 0, sourceWidth_,
                              height_, width_, height_, libyuv::kRotate0, fourcc_) != 0) {
        // rgb_ still holds the previous picture here, so data() must not be taken for this one.
        return false;
    }
    // A negative height writes the rows bottom-up.
    return libyuv::I420ToRGB24(y, width_, u, chromaWidth, v, chromaWidth, rgb_.data(), (3 * width_ + 3) & ~3, width_,
                               -height_) == 0;
}

}  // namespace tlv::media
