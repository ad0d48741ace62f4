#pragma once

#include "tlv_sdk/src/client/core/media/video/Frame.h"

#include <cmath>
#include <cstdint>

namespace tlv::test {

// Paints picture number `index` of a scene that moves a few pixels per picture: diagonal
// luma bands under a bright square, smooth chroma gradients.
inline void paintMovingPicture(media::video::Frame& frame, int index) {
    const int shift = 3 * index;
    for (int y = 0; y < frame.height; ++y) {
        std::uint8_t* row = frame.planes[0] + y * frame.strides[0];
        for (int x = 0; x < frame.width; ++x) {
            const bool inSquare = ((x - shift) & 127) < 48 && ((y + shift / 2) & 127) < 48;
            row[x] = inSquare ? 235 : static_cast<std::uint8_t>(64 + ((x + y + shift) & 63) * 2);
        }
    }
    for (int y = 0; y < frame.height / 2; ++y) {
        for (int x = 0; x < frame.width / 2; ++x) {
            frame.planes[1][y * frame.strides[1] + x] = static_cast<std::uint8_t>(96 + ((x + shift) & 63));
            frame.planes[2][y * frame.strides[2] + x] = static_cast<std::uint8_t>(160 - ((y + shift) & 63));
        }
    }
}

// Peak signal-to-noise ratio over all three I420 planes, in dB (99 for identical pictures).
inline double psnr(const media::video::Frame& a, const media::video::Frame& b) {
    double squaredError = 0;
    long samples = 0;
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? a.width : a.width / 2;
        const int height = plane == 0 ? a.height : a.height / 2;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double d = double(a.planes[plane][y * a.strides[plane] + x]) - b.planes[plane][y * b.strides[plane] + x];
                squaredError += d * d;
            }
        }
        samples += long(width) * height;
    }
    if (squaredError == 0) {
        return 99;
    }
    return 10 * std::log10(255.0 * 255.0 * samples / squaredError);
}

}  // namespace tlv::test
