/*
 * Encodes with libpng's simplified interface in two passes over the same pixels, one to measure
 * and one to write. A failure in either pass gives an empty result.
 */
#include "tlv_sdk/src/client/core/media/screen/PngEncoder.h"

#include <png.h>

namespace tlv::media {

utils::Bytes encodePng(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t stride,
                       bool withAlpha) {
    // Checked before the casts to unsigned, where a width of -1 would become 4294967295.
    if (width <= 0 || height <= 0) {
        return {};
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = withAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    // The first pass only measures, so the buffer is exactly as large as the file.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, stride, nullptr)) {
        png_image_free(&image);
        return {};
    }
    utils::Bytes file(size);
    if (!png_image_write_to_memory(&image, file.data(), &size, 0, pixels, stride, nullptr)) {
        png_image_free(&image);
        return {};
    }
    // Keeps just the bytes the second pass reports as written.
    file.resize(size);
    return file;
}

}  // namespace tlv::media
