#include "tlv_sdk/src/client/core/media/camera/SyntheticPicture.h"

#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tlv::media {
namespace {

constexpr std::uint8_t kBackground = 0x80;
constexpr std::uint8_t kWhite = 0xff;
constexpr std::uint8_t kBlack = 0x00;
constexpr int kCounterBits = 32;
// Digits 0-9 of a 3x5 font, one row of three bits per entry, top row first.
constexpr std::uint8_t kDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
constexpr int kDigitScale = 4;
constexpr int kDigitsTop = kSyntheticCodeRows + 4;
constexpr int kDigitsLeft = 4;
constexpr int kDigitPitch = 4 * kDigitScale;

}  // namespace

SyntheticPicture::SyntheticPicture(int width, int height)
    : width_(width), height_(height), stride_((3 * width + 3) & ~3),
      pixels_(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height), kBackground) {}

void SyntheticPicture::draw(std::uint32_t counter) {
    // The code blocks cover their rows whole each time; the bar and the digits are cleared.
    if (barLeft_ >= 0) {
        fill(barLeft_, 0, kSyntheticBarWidth, height_, kBackground);
    }
    fill(kDigitsLeft, kDigitsTop, digits_ * kDigitPitch, 5 * kDigitScale, kBackground);
    const int barLeft = static_cast<int>((static_cast<std::uint64_t>(counter) * kSyntheticBarStep) % width_);
    fill(barLeft, 0, kSyntheticBarWidth, height_, kWhite);
    barLeft_ = barLeft;
    for (int bit = 0; bit < kCounterBits; ++bit) {
        const bool set = (counter >> (kCounterBits - 1 - bit)) & 1U;
        fill(bit * kSyntheticCodeBlock, 0, kSyntheticCodeBlock, kSyntheticCodeRows, set ? kWhite : kBlack);
    }
    drawNumber(counter);
}

// The counter in decimal under the code, for people looking at the picture.
void SyntheticPicture::drawNumber(std::uint32_t counter) {
    const std::string digits = std::to_string(counter);
    digits_ = static_cast<int>(digits.size());
    for (std::size_t place = 0; place < digits.size(); ++place) {
        const int left = kDigitsLeft + static_cast<int>(place) * kDigitPitch;
        const auto& rows = kDigitRows[digits[place] - '0'];
        for (int row = 0; row < 5; ++row) {
            for (int column = 0; column < 3; ++column) {
                if (rows[row] & (4 >> column)) {
                    fill(left + column * kDigitScale, kDigitsTop + row * kDigitScale, kDigitScale, kDigitScale, kBlack);
                }
            }
        }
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
