// Camera pictures in the device's format become bottom-up RGB24 rows padded to 4 bytes;
// short or damaged pictures are refused.
#include "tlv_sdk/src/client/core/media/camera/PictureConverter.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <vector>

namespace tlv::media {
namespace {

constexpr int kWidth = 6;  // rows of 18 bytes, padded to 20
constexpr int kHeight = 4;
constexpr int kStride = 20;

// Y of the top half 235 (white), of the bottom half 16 (black); no colour.
std::vector<std::uint8_t> yuyvPicture(int bytesPerLine) {
    // Bytes past the 12 of the pixels stay 0 in each row, so a converter that took them for pixels
    // would give wrong colours.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(bytesPerLine) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            picture[y * bytesPerLine + 2 * x] = y < kHeight / 2 ? 235 : 16;
            // The odd bytes hold U and V in turn, and 128 is neutral for both.
            picture[y * bytesPerLine + 2 * x + 1] = 128;
        }
    }
    return picture;
}

std::vector<std::uint8_t> nv12Picture() {
    // 24 bytes of Y are followed by 12 of interleaved U and V. The fill of 128 makes the chroma
    // neutral; the loop overwrites only the Y part.
    std::vector<std::uint8_t> picture(kWidth * kHeight + kWidth * kHeight / 2, 128);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            picture[y * kWidth + x] = y < kHeight / 2 ? 235 : 16;
        }
    }
    return picture;
}

// The picture's top rows are white and come last.
void expectWhiteOverBlack(const PictureConverter& converter) {
    ASSERT_EQ(converter.length(), static_cast<std::size_t>(kStride * kHeight));
    for (int row = 0; row < kHeight; ++row) {
        // Memory rows 2 and 3 are the picture's top half, because the rows are stored bottom-up.
        const bool top = row >= kHeight / 2;
        // Only the 18 pixel bytes are compared; the two bytes of padding may hold anything.
        for (int byte = 0; byte < 3 * kWidth; ++byte) {
            const int value = converter.data()[row * kStride + byte];
            // Video range Y of 235 and 16 stands for full white and black, 255 and 0 in RGB; the
            // margins leave room for rounding.
            if (top) {
                EXPECT_GT(value, 240) << "row " << row;
            } else {
                EXPECT_LT(value, 15) << "row " << row;
            }
        }
    }
}

TEST(PictureConverterTest, PackedAndPlanarPicturesBecomeBottomUpRgb) {
    PictureConverter converter;
    converter.setMode(V4L2_PIX_FMT_YUYV, kWidth, kHeight, 2 * kWidth);
    ASSERT_TRUE(converter.convert(yuyvPicture(2 * kWidth).data(), 2 * kWidth * kHeight));
    expectWhiteOverBlack(converter);

    // Rows the device pads are read at its row length.
    converter.setMode(V4L2_PIX_FMT_YUYV, kWidth, kHeight, 16);
    // Each row is 12 bytes of pixels and 4 of padding, 64 bytes in all. The same converter is used
    // again, so the new row length has to replace the one set before.
    ASSERT_TRUE(converter.convert(yuyvPicture(16).data(), 16 * kHeight));
    expectWhiteOverBlack(converter);

    converter.setMode(V4L2_PIX_FMT_NV12, kWidth, kHeight, kWidth);
    const auto nv12 = nv12Picture();
    ASSERT_TRUE(converter.convert(nv12.data(), nv12.size()));
    expectWhiteOverBlack(converter);
}

TEST(PictureConverterTest, ShortAndDamagedPicturesAreRefused) {
    PictureConverter converter;
    converter.setMode(V4L2_PIX_FMT_YUYV, kWidth, kHeight, 2 * kWidth);
    const auto yuyv = yuyvPicture(2 * kWidth);
    // One byte short of the 48 that four rows of 12 need.
    EXPECT_FALSE(converter.convert(yuyv.data(), yuyv.size() - 1));

    converter.setMode(V4L2_PIX_FMT_NV12, kWidth, kHeight, kWidth);
    const auto nv12 = nv12Picture();
    EXPECT_FALSE(converter.convert(nv12.data(), kWidth * kHeight));  // no chroma

    // Compressed pictures have no fixed row length, hence the 0.
    converter.setMode(V4L2_PIX_FMT_MJPEG, kWidth, kHeight, 0);
    // A JPEG begins with the bytes FF D8, so this can't be decoded as one.
    const std::vector<std::uint8_t> notJpeg(64, 0x5a);
    EXPECT_FALSE(converter.convert(notJpeg.data(), notJpeg.size()));
}

TEST(PictureConverterTest, OnlyFormatsLibyuvConvertsAreSupported) {
    EXPECT_TRUE(PictureConverter::supports(V4L2_PIX_FMT_YUYV));
    EXPECT_TRUE(PictureConverter::supports(V4L2_PIX_FMT_MJPEG));
    EXPECT_FALSE(PictureConverter::supports(V4L2_PIX_FMT_H264));
}

}  // namespace
}  // namespace tlv::media
