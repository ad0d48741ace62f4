#pragma once

#include "tlv_sdk/src/client/core/media/video/Frame.h"

namespace tlv::render {

// Turns I420 or bottom-up RGB24 frames into bottom-up 32-bit pictures (bytes blue, green, red,
// alpha) of a requested size, cropping the centre of the frame to the requested aspect ratio
// so that the picture is filled without bars. Buffers are kept from one call to the next.
class ConvertScale {
public:
    // `bicubic`: scale with box filtering instead of bilinear.
    explicit ConvertScale(bool bicubic);

    // The picture of `source` at width x height. A source without pixels leaves the previous
    // picture. Empty (size 0) before anything was converted or for an empty size.
    const media::video::Frame& convertScale(const media::video::Frame& source, int width, int height);

    // I420 and RGB24 frames; pictures of other formats are not drawn.
    static bool converts(const media::video::Frame& source);

private:
    static void convert(const media::video::Frame& source, media::video::Frame& destination);
    void cropScale(const media::video::Frame& source, media::video::Frame& destination) const;

    bool bicubic_;
    media::video::Frame intermediate_;
    media::video::Frame output_;
};

}  // namespace tlv::render
