#include "zindle/common/VideoFrameConversion.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <QtDebug>

bool convertVideoFrame(const TLVVideoFrame &frame, QImage &image)
{
    const QSize size(frame.width, frame.height);
    if (image.isNull() || image.size() != size)
        image = QImage(size, QImage::Format_ARGB32);
    uint8_t *target = image.bits();
    const int targetStride = image.bytesPerLine();
    switch (frame.format) {
    case TLV_FRAME_FORMAT_I420:
        libyuv::I420ToARGB(frame.plane[0], frame.stride[0], frame.plane[1], frame.stride[1], frame.plane[2],
                           frame.stride[2], target, targetStride, frame.width, frame.height);
        return true;
    case kFrameFormatYuy2:
    case kFrameFormatYuy2Alternate:
        libyuv::YUY2ToARGB(frame.plane[0], frame.stride[0], target, targetStride, frame.width, frame.height);
        return true;
    case TLV_FRAME_FORMAT_RGB24:
        // Rows come bottom first: a negative height reads them upward.
        libyuv::RGB24ToARGB(frame.plane[0], frame.stride[0], target, targetStride, frame.width, -frame.height);
        return true;
    case TLV_FRAME_FORMAT_ARGB:
        libyuv::ARGBCopy(frame.plane[0], frame.stride[0], target, targetStride, frame.width, frame.height);
        return true;
    default:
        qWarning().nospace() << "Unsupported frame format: " << frame.format;
        image = QImage();
        return false;
    }
}
