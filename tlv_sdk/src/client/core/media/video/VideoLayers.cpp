/*
 * Turns a camera stream's requested size and frame rate into the two layers the uplink sends, and
 * gives each layer its bitrate window. Sizes pass through roundDimension on the way, and the
 * bitrate bounds are delegated to VideoQualityController.
 */
#include "tlv_sdk/src/client/core/media/video/VideoLayers.h"

#include "tlv_sdk/src/client/core/media/video/VideoQualityController.h"

#include <algorithm>
#include <cmath>

namespace tlv::media::video {
namespace {

constexpr std::int32_t kMinDimension = 16;

LayerConfig roundedLayer(std::int32_t width, std::int32_t height, std::int32_t fps) {
    return {roundDimension(width), roundDimension(height), fps, true};
}

}  // namespace

std::int32_t roundUpTo8(std::int32_t value) { return (value + 7) & ~7; }

std::int32_t roundDimension(std::int32_t pixels) { return std::max(roundUpTo8(pixels), kMinDimension); }

CameraLayers computeCameraLayers(const VideoStreamSettings& descriptor) {
    CameraLayers layers;
    if (descriptor.useAdaptation) {
        layers.high = roundedLayer(descriptor.maxWidth, descriptor.maxHeight, descriptor.maxFps);
        // Scaling both sides by the root of the pixel ratio keeps the aspect ratio. 1280 x 720
        // gives sqrt(76800 / 921600) = 0.2887, so 369 x 207, rounded up to 376 x 208. The divisor
        // cannot be zero, as each side of the high layer is at least 16.
        const double factor = std::sqrt(static_cast<double>(kLowLayerPixels) /
                                        (static_cast<double>(layers.high.width) * layers.high.height));
        layers.low = roundedLayer(static_cast<std::int32_t>(layers.high.width * factor),
                                  static_cast<std::int32_t>(layers.high.height * factor), kLowLayerFps);
    } else {
        layers.low = roundedLayer(descriptor.maxWidth, descriptor.maxHeight, descriptor.maxFps);
        layers.high = layers.low;
        layers.high.enabled = false;
    }
    return layers;
}

LayerConfig initialScreenLayer() { return {640, 480, 10, true}; }

// The quality controller bounds its estimates by the same window.
std::int32_t minimumBitrate(const LayerConfig& layer) {
    return VideoQualityController::lowerBitrate(layer.width, layer.height, layer.fps);
}

std::int32_t maximumBitrate(const LayerConfig& layer) {
    return VideoQualityController::upperBitrate(layer.width, layer.height, layer.fps);
}

// Setting 0 gives -6, 3 gives -3, and 7 also gives -3.
std::int32_t encoderCpuUsed(std::int32_t complexity) { return std::min(complexity, 3) - 6; }

}  // namespace tlv::media::video
