#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlv::media {

// Converts camera pictures of one mode to 24-bit RGB (bytes blue, green, red), rows
// bottom-up and padded to 4 bytes, through libyuv.
class PictureConverter {
public:
    // False when libyuv has no conversion for the V4L2 pixel format.
    static bool supports(std::uint32_t pixelFormat);

    // `bytesPerLine` is the device's row length (ignored for compressed formats).
    void setMode(std::uint32_t pixelFormat, int width, int height, int bytesPerLine);
    // False when the picture cannot be converted (short, or a damaged compressed picture).
    bool convert(const std::uint8_t* picture, std::size_t length);

    const std::uint8_t* data() const { return rgb_.data(); }
    std::size_t length() const { return rgb_.size(); }

private:
    std::uint32_t fourcc_ = 0;
    int width_ = 0;
    int height_ = 0;
    int sourceWidth_ = 0;  // pixels per device row
    std::size_t minLength_ = 0;  // of an uncompressed picture
    std::vector<std::uint8_t> i420_;
    std::vector<std::uint8_t> rgb_;
};

}  // namespace tlv::media
