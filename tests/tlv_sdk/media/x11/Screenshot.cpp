/*
 * Converts an X11 image or a captured frame to packed top-down rows of 3 bytes per pixel and
 * stores them as a PNG beside the running test program. The two public overloads only settle pixel
 * layout and row order; encoding, writing and the check for success are shared.
 */
#include "tests/tlv_sdk/media/x11/Screenshot.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tlv_sdk/src/client/core/media/screen/PngEncoder.h"

namespace tlv::test {
namespace {

std::string writePng(const std::string& name, const std::vector<std::uint8_t>& rgb, int width, int height, int stride) {
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "screenshots";
    // The error goes unread because a missing folder also keeps the file from opening, and the
    // final check then returns an empty path.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto png = media::encodePng(rgb.data(), width, height, stride, false);
    const auto path = folder / (name + ".png");
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return !png.empty() && file.good() ? path.string() : std::string();
}

}  // namespace

std::string keepScreenshot(const std::string& name, const std::uint8_t* pixels, int width, int height, int stride) {
    const int rgbStride = width * 3;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(rgbStride) * height);
    // libyuv names formats by their little-endian word, so ARGB has blue first in memory, and
    // RGB24 comes out blue, green, red.
    libyuv::ARGBToRGB24(pixels, stride, rgb.data(), rgbStride, width, height);
    return writePng(name, rgb, width, height, rgbStride);
}

std::string keepScreenshot(const std::string& name, const media::video::Frame& frame) {
    const int rgbStride = frame.width * 3;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(rgbStride) * frame.height);
    // The negative height turns the bottom-up rows over.
    libyuv::CopyPlane(frame.planes[0], frame.strides[0], rgb.data(), rgbStride, rgbStride, -frame.height);
    return writePng(name, rgb, frame.width, frame.height, rgbStride);
}

}  // namespace tlv::test
