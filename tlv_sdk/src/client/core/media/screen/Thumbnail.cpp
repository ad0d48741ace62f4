/*
 * Turns a grabbed picture into a Base64-encoded PNG, scaled down to the wanted width but never up.
 * An unusable size or a failed encoding gives an empty SourceImage.
 */
#include "tlv_sdk/src/client/core/media/screen/Thumbnail.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <vector>

#include "tlv_sdk/src/client/core/media/screen/PngEncoder.h"
#include "tlv_sdk/src/common/Utils.h"

namespace tlv::media {

SourceImage makeThumbnail(const GrabbedPicture& picture, std::int32_t nativeWidth) {
    SourceImage thumbnail;
    thumbnail.width = picture.width;
    thumbnail.height = picture.height;
    // Keeps the proportions: 1280x720 with a limit of 320 is scaled by 0.25 to 320x180.
    if (nativeWidth < picture.width) {
        const float scale = static_cast<float>(nativeWidth) / static_cast<float>(picture.width);
        thumbnail.width = nativeWidth;
        thumbnail.height = static_cast<std::int32_t>(static_cast<float>(picture.height) * scale);
    }
    // Very flat pictures can end here: 4000x10 limited to 320 gets a height of 0.8, cut to 0.
    if (thumbnail.width <= 0 || thumbnail.height <= 0) {
        return SourceImage{};
    }
    const std::uint8_t* pixels = picture.pixels;
    std::int32_t stride = picture.stride;
    std::vector<std::uint8_t> scaled;
    // Comparing widths is enough, as the height changes only together with the width.
    if (thumbnail.width != picture.width) {
        stride = thumbnail.width * 4;
        scaled.resize(static_cast<std::size_t>(stride) * thumbnail.height);
        libyuv::ARGBScale(picture.pixels, picture.stride, picture.width, picture.height, scaled.data(), stride,
                          thumbnail.width, thumbnail.height, libyuv::kFilterBilinear);
        pixels = scaled.data();
    }
    // The fourth byte of screen pixels is undefined: leave it out.
    const std::int32_t rgbStride = (thumbnail.width * 3 + 3) & ~3;
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and get a stride of 16.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(rgbStride) * thumbnail.height);
    // libyuv's ARGB is blue, green, red, alpha in memory, and its RGB24 is blue, green, red, the
    // order encodePng expects.
    libyuv::ARGBToRGB24(pixels, stride, rgb.data(), rgbStride, thumbnail.width, thumbnail.height);
    const utils::Bytes png = encodePng(rgb.data(), thumbnail.width, thumbnail.height, rgbStride, false);
    if (png.empty()) {
        return SourceImage{};
    }
    thumbnail.base64 = utils::base64Encode(png);
    return thumbnail;
}

}  // namespace tlv::media
