#pragma once

#include <cstdint>
#include <memory>

#include "tlv_sdk/src/client/core/media/video/Frame.h"

namespace tlv::test {

// A bottom-up RGB24 frame (as capture makes them) whose pixel at column x, row y from the top
// has blue = x & 0xff, green = y & 0xff and red = (x >> 8) << 4 | (y >> 8): every pixel tells where it came from.
inline std::shared_ptr<media::video::Frame> positionCodedFrame(int width, int height, std::int64_t timestamp = 0) {
    auto frame = std::make_shared<media::video::Frame>();
    frame->reset(media::video::Frame::RGB24, width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = frame->planes[0] + (height - 1 - y) * frame->strides[0];
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x & 0xff);
            row[3 * x + 1] = static_cast<std::uint8_t>(y & 0xff);
            row[3 * x + 2] = static_cast<std::uint8_t>((x >> 8) << 4 | (y >> 8));
        }
    }
    frame->timestamp = timestamp;
    return frame;
}

// 0xFFRRGGBB of the position-coded pixel at (x, y), as a renderer shows it.
inline std::uint32_t positionColour(int x, int y) {
    return 0xff000000u | std::uint32_t((x >> 8) << 4 | (y >> 8)) << 16 | std::uint32_t(y & 0xff) << 8 |
           std::uint32_t(x & 0xff);
}

// Vertical colour bars (white, yellow, cyan, green, magenta, red, blue, black) as an I420 frame,
// as a camera's test pattern shows them.
inline constexpr std::uint32_t kBarColours[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                                                 0xff00ff, 0xff0000, 0x0000ff, 0x000000};

std::shared_ptr<media::video::Frame> colourBarsFrame(int width, int height);

}  // namespace tlv::test
