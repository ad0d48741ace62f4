#pragma once

#include <cstdint>

#include "tlv_sdk/src/client/core/media/video/Frame.h"

namespace tlv::render {

// A part of a picture: columns from its left edge, rows from its top edge.
struct PicturePart {
    std::int32_t left;
    std::int32_t top;
    std::int32_t width;
    std::int32_t height;
};

// Turns I420 or bottom-up RGB24 frames into bottom-up 32-bit pictures (bytes blue, green, red,
// alpha) of a requested size, cropping the centre of the frame to the requested aspect ratio
// so that the picture is filled without bars. Only a requested part of the picture is made,
// so a picture far larger than what can be seen costs what the part costs. Buffers are kept
// from one call to the next, each no larger than the last call needed.
class ConvertScale {
public:
    // `bicubic`: scale with box filtering instead of bilinear.
    explicit ConvertScale(bool bicubic);

    // `part` (within width x height) of the picture of `source` at width x height, as a
    // picture of the part's size. A source without pixels leaves the previous picture. Empty
    // (size 0) before anything was converted or for an empty part.
    const media::video::Frame& convertScale(const media::video::Frame& source, std::int32_t width,
                                            std::int32_t height, const PicturePart& part);

    // I420 and RGB24 frames; pictures of other formats are not drawn.
    static bool converts(const media::video::Frame& source);

private:
    static void convert(const media::video::Frame& source, media::video::Frame& destination);
    void cropScale(const media::video::Frame& source, std::int32_t width, std::int32_t height,
                   const PicturePart& part, media::video::Frame& destination) const;

    bool bicubic_;
    media::video::Frame intermediate_;
    media::video::Frame output_;
};

}  // namespace tlv::render
