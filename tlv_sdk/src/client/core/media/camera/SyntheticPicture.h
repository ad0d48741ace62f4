#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlv::media {

// The test pattern of the synthetic cameras (SyntheticCaptureDriver.h describes it) in
// 24-bit RGB, rows bottom-up and padded to 4 bytes. Each picture is drawn over the last one:
// only what it showed beside the background is painted over, not the whole picture.
class SyntheticPicture {
public:
    SyntheticPicture(int width, int height);

    void draw(std::uint32_t counter);
    const std::uint8_t* data() const { return pixels_.data(); }
    std::size_t length() const { return pixels_.size(); }

private:
    void drawNumber(std::uint32_t counter);
    void fill(int left, int top, int width, int height, std::uint8_t value);

    const int width_;
    const int height_;
    const int stride_;
    std::vector<std::uint8_t> pixels_;
    // What the last picture drew beside the background; no bar before the first.
    int barLeft_ = -1;
    int digits_ = 0;
};

}  // namespace tlv::media
