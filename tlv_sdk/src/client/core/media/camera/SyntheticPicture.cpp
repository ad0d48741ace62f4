#include "tlv_sdk/src/client/core/media/camera/SyntheticPicture.h"

#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"

#include <algorithm>
#include <cstring>

namespace tlv::media {
namespace {

constexpr std::uint8_t kBackground = 0x80;
constexpr std::uint8_t kWhite = 0xff;
constexpr std::uint8_t kBlack = 0x00;
constexpr int kCounterBits = 32;

}  // namespace

SyntheticPicture::SyntheticPicture(int width, int height)
    : width_(width), height_(height), stride_((3 * width + 3) & ~3),
      pixels_(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height)) {}

void SyntheticPicture::draw(std::uint32_t counter) {
    std::memset(pixels_.data(), kBackground, pixels_.size());
    const int barLeft = static_cast<int>((static_cast<std::uint64_t>(counter) * kSyntheticBarStep) % width_);
    fill(barLeft, 0, kSyntheticBarWidth, height_, kWhite);
    for (int bit = 0; bit < kCounterBits; ++bit) {
        const bool set = (counter >> (kCounterBits - 1 - bit)) & 1U;
        fill(bit * kSyntheticCodeBlock, 0, kSyntheticCodeBlock, kSyntheticCodeRows, set ? kWhite : kBlack);
    }
}

// Rectangles are clipped to the picture; `top` counts from the top row.
void SyntheticPicture::fill(int left, int top, int width, int height, std::uint8_t value) {
    const int right = std::min(left + width, width_);
    const int bottom = std::min(top + height, height_);
    if (left >= right) {
        return;
    }
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* row = pixels_.data() + static_cast<std::size_t>(height_ - 1 - y) * stride_;
        std::memset(row + 3 * left, value, static_cast<std::size_t>(3 * (right - left)));
    }
}

}  // namespace tlv::media
