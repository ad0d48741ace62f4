/*
 * Paints the bars as 32-bit pixels, then has libyuv convert them into a new I420 frame's planes.
 */
#include "tests/tlv_sdk/media/render/TestPictures.h"

#include <libyuv/convert_from_argb.h>

#include <vector>

namespace tlv::test {

std::shared_ptr<media::video::Frame> colourBarsFrame(int width, int height) {
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Multiplying first keeps the index within 0 to 7: at width 640, x = 79 gives 0 and x
            // = 639 gives 7.
            argb[static_cast<std::size_t>(y) * width + x] = 0xff000000u | kBarColours[x * 8 / width];
        }
    }
    auto frame = std::make_shared<media::video::Frame>();
    frame->reset(media::video::Frame::I420, width, height);
    // libyuv's ARGB lies in memory as B, G, R, A, which these words match on little-endian
    // machines.
    libyuv::ARGBToI420(reinterpret_cast<const std::uint8_t*>(argb.data()), width * 4, frame->planes[0],
                       frame->strides[0], frame->planes[1], frame->strides[1], frame->planes[2], frame->strides[2],
                       width, height);
    return frame;
}

}  // namespace tlv::test
